#!/usr/bin/python3
"""Writes small measurement channel files of every kind the library reads into
examples/data/iso/ (or the folder given as the first argument):

  sled.iso, sled.001, sled.002        channel list, channel files with "/Key :value" lines
  dummy.chn, dummy.001 ... dummy.003  instrumentation list, channel files with "Key :value"
                                      lines (two channels share a name, one has errors)
  fixed.iso, fixed.001, fixed.002     fixed-layout main and channel files
  run4130.iso, run4130.001, .002      ISO 4130 main file with its channel files
  belt.c01                            one channel file read on its own
  rig.dat, rig.001, rig.002           DAT channel list with its channel files

Every channel is a damped sine of 200 samples at 0.1 ms, starting at -2 ms.
"""

import math
import os
import sys

SAMPLES = 200
STEP = 0.0001
FIRST = -0.002


def values(amplitude, phase):
    out = []
    for k in range(SAMPLES):
        t = k * STEP
        out.append(amplitude * math.sin(2 * math.pi * 80 * t + phase) * math.exp(-t * 30))
    return "".join("%.6E\n" % v for v in out)


def slash_channel(name, unit, amplitude, customer=False):
    head = "/Customer                :Sample lab\n" if customer else ""
    return (head +
            "/Name of the channel     :%s\n" % name +
            "/Unit                    :%s\n" % unit +
            "/Sampling rate           :%g\n" % STEP +
            "/Time of first sample    :%g\n" % FIRST +
            "/Number of samples       :%d\n" % SAMPLES +
            values(amplitude, 0.3))


def plain_channel(name, unit, amplitude, errors="no"):
    return ("Test object number          :1\n"
            "Name of the channel         :%s\n" % name +
            "Channel code                :11%-14s\n" % name.upper().replace(" ", "")[:14] +
            "Sampling interval           :%g\n" % STEP +
            "Unit                        :%s\n" % unit +
            "Time of first sample        :%g\n" % FIRST +
            "Number of samples           :%d\n" % SAMPLES +
            "Errors occurred             :%s\n" % errors +
            values(amplitude, 1.1))


def fixed_channel(name, unit, amplitude):
    # Each value line begins with one character that the reader skips.
    lines = ["/Fixed-layout channel", "/Sample data", "/" + name, "/-", "/-", "/-", "/-",
             "/-", "/%E" % STEP, "/" + unit, "/Rem generated example", "/%E" % FIRST,
             "/%d" % SAMPLES]
    return "\n".join(lines) + "\n" + values(amplitude, 0.7)


def write(folder, name, text):
    with open(os.path.join(folder, name), "w", newline="\n") as f:
        f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data", "iso")
    os.makedirs(folder, exist_ok=True)

    write(folder, "sled.iso", "Name of the test         :Sled example\n"
                              "Name of Channel 001      :SLED ACC X\n"
                              "Name of Channel 002      :SLED VEL X\n")
    write(folder, "sled.001", slash_channel("Sled acceleration X", "g", 20.0))
    write(folder, "sled.002", slash_channel("Sled velocity X", "m/s", 14.0))

    write(folder, "dummy.chn", "Instrumentation standard    :example\n"
                               "Number of channels          :3\n"
                               "Name of channel 001         :HEAD ACC X\n"
                               "Name of channel 002         :HEAD ACC X\n"
                               "Name of channel 003         :CHEST DEFL\n")
    write(folder, "dummy.001", plain_channel("Head acceleration", "g", 60.0))
    write(folder, "dummy.002", plain_channel("Head acceleration", "g", 58.0, errors="yes"))
    write(folder, "dummy.003", plain_channel("Chest deflection", "mm", 35.0))

    header = ["Fixed-layout main file", "Sample data"] + ["-"] * 7
    body = ["Rem channels follow"] + ["-"] * 7
    write(folder, "fixed.iso", "\n".join(header + body) + "\n2\n")
    write(folder, "fixed.001", fixed_channel("Femur force left", "kN", 4.0))
    write(folder, "fixed.002", fixed_channel("Femur force right", "kN", 3.5))

    main_4130 = ["Main file line %d" % i for i in range(1, 20)]
    main_4130 += ["ISO 4130 channel list", "2", "channel 1", "channel 2"]
    write(folder, "run4130.iso", "\n".join(main_4130) + "\n")
    write(folder, "run4130.001", slash_channel("Pelvis acceleration Y", "g", 40.0, True))
    write(folder, "run4130.002", plain_channel("Pelvis acceleration Z", "g", 25.0))

    write(folder, "belt.c01", plain_channel("Belt force", "kN", 6.0))

    write(folder, "rig.dat", "Rig example\n#BEGINGLOBALHEADER\n#ENDGLOBALHEADER\n"
                             "#BEGINCHANNELHEADER\n#ENDCHANNELHEADER\n"
                             "#BEGINCHANNELHEADER\n#ENDCHANNELHEADER\n")
    write(folder, "rig.001", slash_channel("Rig force", "kN", 12.0))
    write(folder, "rig.002", slash_channel("Rig travel", "mm", 80.0))


if __name__ == "__main__":
    main()
