#!/usr/bin/python3
"""Writes small CSV curve files into examples/data/csv/ (or the folder given as the first
argument):

  sled_run.csv   the simulation program's own dialect: four preamble lines, one header
                 line "Time [s],Head - Ax [g],...", values separated by ','; one header
                 name is quoted and holds a comma
  dummy_ms.csv   the same dialect with the time in ms and the header names spread over
                 two lines
  logger.txt     any delimited numeric text: two title lines, then values separated by ';'
  scope.tsv      any delimited numeric text: values separated by tabs, CRLF line ends

Every channel is a damped sine of 200 samples at 0.1 ms.
"""

import math
import os
import sys

SAMPLES = 200
STEP = 0.0001


def wave(k, amplitude, phase):
    t = k * STEP
    return amplitude * math.sin(2 * math.pi * 80 * t + phase) * math.exp(-t * 30)


def rows(amplitudes, time_scale=1.0, separator=",", line_end="\n"):
    out = []
    for k in range(SAMPLES):
        fields = ["%.6g" % (k * STEP * time_scale)]
        fields += ["%.6E" % wave(k, a, 0.4 * i) for i, a in enumerate(amplitudes)]
        out.append(separator.join(fields) + line_end)
    return "".join(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "data", "csv")
    os.makedirs(folder, exist_ok=True)

    files = {
        "sled_run.csv":
            "Sled test 17\nsimulation output\n2024-03-01\nunits in brackets\n"
            'Time [s],Head - Ax [g],Head - Ay [g],Chest - Ax [g],"Belt, upper - Force [kN]"\n'
            + rows([80.0, 20.0, 45.0, 6.5]),
        "dummy_ms.csv":
            "Dummy run 3\nsimulation output\n2024-03-02\n\n"
            "Time [ms],Pelvis - Fx [N]\n"
            "Pelvis - Fz [N],Femur left - Fz [kN]\n"
            + rows([3000.0, 1500.0, 4.2], time_scale=1000.0),
        "logger.txt":
            "Data logger export\nchannel order: time, a1, a2\n"
            + rows([9.81, 4.0], separator=";"),
        "scope.tsv": rows([1.0, 0.5, 0.25], separator="\t", line_end="\r\n"),
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
