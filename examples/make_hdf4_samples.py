#!/usr/bin/python3
"""Writes a small HDF4 curve file into examples/data/hdf4/ (or the folder given as the
first argument), through pyhdf (Debian's python3-hdf4):

  sled_test.hdf  five one-dimensional 32-bit float data sets, each a curve with the
                 character attributes CHANNEL_NAME, SUB_LOCATION_NAME,
                 ENGINEERING_UNITS and FP_SAMPLE_RATE: head accelerations X, Y, Z in
                 "G" and a neck moment in "IN-LBS" (shown as "inlbf"), all at
                 10000 samples per second, and a chest deflection in "INCHES" (shown
                 as "inch") at 5000; between them a 16-bit integer data set of sensor
                 codes, which is not a curve and is skipped

Every curve is a damped sine of 200 samples.

With "--seeds FOLDER" it writes instead the seed files of the HDF4 fuzz target: the
sample, a file with a compressed curve, one with a 2-D float set, one with only
integer sets and one whose attributes are numbers, all small.
"""

import math
import os
import sys

import numpy as np
from pyhdf.SD import SD, SDC

SAMPLES = 200

CURVES = [
    # data set name, sub-location, channel, unit, samples per second, amplitude
    ("head_x", "HEAD", "ACX", "G", "10000", 42.0),
    ("head_y", "HEAD", "ACY", "G", "10000", 12.5),
    ("head_z", "HEAD", "ACZ", "G", "10000", 30.0),
    ("neck_my", "NECK UPPER", "MOY", "IN-LBS", "10000", 350.0),
    ("chest_dx", "CHEST", "DSX", "INCHES", "5000", 1.8),
]


def wave(amplitude, rate, phase):
    t = np.arange(SAMPLES, dtype=np.float64) / float(rate)
    return (amplitude * np.sin(2 * math.pi * 80 * t + phase) * np.exp(-t * 30)).astype(
        np.float32)


def write_curve(sd, name, location, channel, unit, rate, values):
    sds = sd.create(name, SDC.FLOAT32, (len(values),))
    sds[:] = values
    for key, text in (("CHANNEL_NAME", channel), ("SUB_LOCATION_NAME", location),
                      ("ENGINEERING_UNITS", unit), ("FP_SAMPLE_RATE", rate)):
        attribute = sds.attr(key)
        attribute.set(SDC.CHAR8, text)
    sds.endaccess()


def new_file(folder, name):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)
    return path, SD(path, SDC.WRITE | SDC.CREATE)


def write_seeds(folder):
    path, sd = new_file(folder, "compressed")
    sds = sd.create("packed", SDC.FLOAT32, (64,))
    sds.setcompress(SDC.COMP_DEFLATE, 6)
    sds[:] = wave(5.0, "1000", 0.0)[:64]
    for key, text in (("CHANNEL_NAME", "X"), ("SUB_LOCATION_NAME", "A"),
                      ("ENGINEERING_UNITS", "G-S"), ("FP_SAMPLE_RATE", "1000")):
        sds.attr(key).set(SDC.CHAR8, text)
    sds.endaccess()
    sd.end()

    path, sd = new_file(folder, "rank2")
    write_curve(sd, "line", "A", "X", "g", "100", wave(1.0, "100", 0.0)[:8])
    grid = sd.create("grid", SDC.FLOAT32, (4, 3))
    grid[:] = np.arange(12, dtype=np.float32).reshape(4, 3)
    grid.endaccess()
    sd.end()

    path, sd = new_file(folder, "integers")
    codes = sd.create("codes", SDC.INT16, (5,))
    codes[:] = np.arange(5, dtype=np.int16)
    codes.endaccess()
    sd.end()

    path, sd = new_file(folder, "number_attributes")
    sds = sd.create("line", SDC.FLOAT32, (6,))
    sds[:] = np.arange(6, dtype=np.float32)
    sds.attr("CHANNEL_NAME").set(SDC.FLOAT32, 1.5)
    sds.attr("SUB_LOCATION_NAME").set(SDC.CHAR8, "  ")
    sds.attr("FP_SAMPLE_RATE").set(SDC.CHAR8, "0")
    sds.endaccess()
    sd.end()

    write_sample(folder, "sample")


def write_sample(folder, name):
    path, sd = new_file(folder, name)
    for i, (name, location, channel, unit, rate, amplitude) in enumerate(CURVES):
        write_curve(sd, name, location, channel, unit, rate, wave(amplitude, rate, 0.4 * i))
        if i == 2:
            codes = sd.create("sensor_codes", SDC.INT16, (3,))
            codes[:] = np.array([11, 12, 13], dtype=np.int16)
            codes.endaccess()
    sd.end()
    return path


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
        return
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "data", "hdf4")
    print("wrote", write_sample(folder, "sled_test.hdf"))


if __name__ == "__main__":
    main()
