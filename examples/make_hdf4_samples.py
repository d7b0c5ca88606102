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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "data", "hdf4")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "sled_test.hdf")
    if os.path.exists(path):
        os.remove(path)
    sd = SD(path, SDC.WRITE | SDC.CREATE)
    for i, (name, location, channel, unit, rate, amplitude) in enumerate(CURVES):
        write_curve(sd, name, location, channel, unit, rate, wave(amplitude, rate, 0.4 * i))
        if i == 2:
            codes = sd.create("sensor_codes", SDC.INT16, (3,))
            codes[:] = np.array([11, 12, 13], dtype=np.int16)
            codes.endaccess()
    sd.end()
    print("wrote", path)


if __name__ == "__main__":
    main()
