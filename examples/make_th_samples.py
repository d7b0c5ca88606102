#!/usr/bin/python3
"""Writes small time-history files of the simulation program into examples/data/th/
(or the folder given as the first argument):

  sled.lac       generic ASCII layout, linear accelerations: 3 bodies x 3 components
                 (unit in the body names), 150 time steps in ms, several values per line
  sled.frc       generic ASCII layout, belt forces: 2 belts x 2 components with units in
                 the component names, CRLF line ends, an "Inf" value at the peak
  contact.energy energy output: master and slave lines of two contacts and a total line,
                 regrouped on loading into master and slave groups with links
  contact.enggrp energy group file: pair lines "... from master (SEAT) to slave (DUMMY)",
                 a kinetic-energy line of an independent object, and a slave line

Every curve is a damped sine; the layout is two title lines, a line with the signal and
component counts, one line per signal name, one per component name, then per time step
the time followed by all values, signal after signal.
"""

import math
import os
import sys

STEPS = 150
STEP_MS = 0.5


def wave(k, amplitude, phase):
    t = k * STEP_MS / 1000.0
    return amplitude * math.sin(2 * math.pi * 40 * t + phase) * math.exp(-t * 20)


def generic(titles, signals, components, values_per_line, line_end="\n", special=None):
    out = [titles[0], titles[1], "%d %d" % (len(signals), len(components))]
    out += signals + components
    for k in range(STEPS):
        numbers = ["%.4f" % (k * STEP_MS)]
        for s in range(len(signals)):
            for c in range(len(components)):
                amplitude = 10.0 * (s + 1) * (c + 1)
                text = "%.6E" % wave(k, amplitude, 0.3 * s + 0.7 * c)
                if special and special(k, s, c):
                    text = "Inf"
                numbers.append(text)
        for i in range(0, len(numbers), values_per_line):
            out.append(" ".join(numbers[i:i + values_per_line]))
    return line_end.join(out) + line_end


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "data", "th")
    os.makedirs(folder, exist_ok=True)
    files = {
        "sled.lac": generic(
            ("Linear accelerations", "sled test run 12"),
            ["Head [m/s2]", "Chest [m/s2]", "Pelvis [m/s2]"], ["Ax", "Ay", "Az"], 5),
        "sled.frc": generic(
            ("Belt and restraint forces", "sled test run 12"),
            ["Shoulder belt", "Lap belt"], ["Force (N)", "Elongation (mm)"], 5,
            line_end="\r\n", special=lambda k, s, c: k == 60 and s == 1 and c == 0),
        "contact.energy": generic(
            ("Energy output", "sled test run 12"),
            ["Contact energy master (SEAT)", "Contact energy slave (DUMMY)",
             "Friction energy master (FLOOR)", "Friction energy slave (FEET)", "Total energy"],
            ["Energy (J)"], 6),
        "contact.enggrp": generic(
            ("Group energy output", "sled test run 12"),
            ["C1 from master (SEAT) to slave (DUMMY)", "C2 to slave (FEET) from master (FLOOR)",
             "Kinetic energy [BELT]", "Internal energy (DUMMY) slave"],
            ["Energy (J)", "Work (J)"], 6),
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
