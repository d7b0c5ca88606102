#!/usr/bin/python3
"""Writes a small DIAdem data set into examples/data/diadem/ (or the folder given as the
first argument):

  sled.dat   the header (first line "DIAEXTENDED  {@:ENGLISH", CRLF line ends) with
             six channels:
               Time         IMPLICIT, 200 values from 0 in steps of 0.1 ms
               Head Ax      REAL32 values in sled.001, one channel after the other
               Chest Ax     INT16 counts in sled.002, stored as a block of two
               Pelvis Ax    channels per row, scaled by field 241 (0.01 g a count)
               Belt Force   text values in sled.003: two columns separated by ';',
               Belt Payout  comma as the decimal character, 'E' exponents
  sled.001   200 little-endian REAL32 values
  sled.002   200 rows of two little-endian INT16 values
  sled.003   200 lines of two text values

The data files have numeric extensions, so a folder walk (tools/demo) reads them only
through their header. Every channel is a damped sine.
"""

import math
import os
import struct
import sys

SAMPLES = 200
STEP_MS = 0.1


def wave(k, amplitude, phase):
    t = k * STEP_MS / 1000.0
    return amplitude * math.sin(2 * math.pi * 80 * t + phase) * math.exp(-t * 30)


def section(kind, entries):
    lines = ["#BEGIN%sHEADER" % kind]
    lines += ["%d,%s" % (key, value) for key, value in entries]
    lines.append("#END%sHEADER" % kind)
    return lines


def explicit(name, unit, data_file, data_type, storage, offset, extra=()):
    return section("CHANNEL", [(200, name), (201, ""), (202, unit), (210, "EXPLICIT"),
                               (211, data_file), (213, storage), (214, data_type),
                               (220, SAMPLES), (221, offset)] + list(extra) +
                   [(260, "Numeric")])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "data", "diadem")
    os.makedirs(folder, exist_ok=True)

    with open(os.path.join(folder, "sled.001"), "wb") as f:
        f.write(struct.pack("<%df" % SAMPLES, *[wave(k, 45.0, 0.0) for k in range(SAMPLES)]))
    with open(os.path.join(folder, "sled.002"), "wb") as f:
        for k in range(SAMPLES):
            f.write(struct.pack("<hh", round(wave(k, 38.0, 0.3) * 100),
                                round(wave(k, 30.0, 0.6) * 100)))
    with open(os.path.join(folder, "sled.003"), "w", newline="") as f:
        for k in range(SAMPLES):
            force = "%.5E" % (wave(k, 4200.0, 0.9) + 4200.0)
            payout = "%.4f" % (k * 0.05)
            f.write("%s;%s\r\n" % (force.replace(".", ","), payout.replace(".", ",")))

    lines = ["DIAEXTENDED  {@:ENGLISH", ""]
    lines += section("GLOBAL", [(1, "postdata sample"), (101, "Sled test, generated"),
                                (104, "01.02.2026"), (111, "9.9E+300"),
                                (112, "High -> Low")])
    lines += section("CHANNEL", [(200, "Time"), (202, "ms"), (210, "IMPLICIT"),
                                 (213, "BLOCK"), (214, "REAL64"), (220, SAMPLES),
                                 (240, 0), (241, STEP_MS), (260, "Numeric")])
    lines += explicit("Head Ax", "g", "sled.001", "REAL32", "CHANNEL", 1)
    lines += explicit("Chest Ax", "g", "sled.002", "INT16", "BLOCK", 1, [(241, 0.01)])
    lines += explicit("Pelvis Ax", "g", "sled.002", "INT16", "BLOCK", 2, [(241, 0.01)])
    text = [(230, 59), (231, 44), (232, "E")]
    lines += explicit("Belt Force", "N", "sled.003", "ASCII", "BLOCK", 1, text)
    lines += explicit("Belt Payout", "mm", "sled.003", "ASCII", "BLOCK", 2, text)
    with open(os.path.join(folder, "sled.dat"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
