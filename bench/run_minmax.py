#!/usr/bin/python3
"""Contour min/max: postdata's first, uncached fnGetMinMaxValues against numpy.

Usage: /usr/bin/python3 bench/run_minmax.py path/to/bench_minmax [items] [frames] [repeats]

Runs the benchmark program, then computes the same minima and maxima with numpy over the
same values (float32, shape frames x items), checks that both agree bit for bit and prints
the times and the ratio ours/numpy (below 1.0: we are faster). Times are the best of the
repeats on both sides.
"""

import subprocess
import sys

import numpy as np

from bench_util import best


def values(component, items, frames):
    """The bench program's value(c, f, i) for one component, as a frames x items array."""
    base = np.uint64(component * frames * items)
    pos = (np.arange(frames * items, dtype=np.uint64) + base).astype(np.uint32)
    with np.errstate(over="ignore"):
        h = pos * np.uint32(2654435761)
        h ^= h >> np.uint32(15)
        h *= np.uint32(2246822519)
        h ^= h >> np.uint32(13)
    signed = h.view(np.int32) >> np.int32(8)
    out = signed.astype(np.float32) * np.float32(1.0 / 65536.0)
    return out.reshape(frames, items)


def bits(value):
    return "%08x" % np.float32(value).view(np.uint32)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 3

    out = subprocess.run([program, str(items), str(frames), str(repeats)], check=True,
                         capture_output=True, text=True).stdout
    ours = dict(line.split("=", 1) for line in out.split())

    x, y, z = (values(c, items, frames) for c in range(3))
    (smin, smax), t_scalar = best(repeats, lambda: (x.min(), x.max()))

    def resultant():
        r = np.sqrt(x * x + y * y + z * z)
        return r.min(), r.max()

    (rmin, rmax), t_resultant = best(repeats, resultant)
    numpy_figures = {"scalar": (t_scalar, smin, smax), "resultant": (t_resultant, rmin, rmax)}

    print("contour min/max over %d frames x %d items (float32, %.0f MB per contour)"
          % (frames, items, frames * items * 4 / 1e6))
    print("%-16s %12s %12s %8s  %s" % ("case", "ours [s]", "numpy [s]", "ratio", "same result"))
    ok = True
    for owner in ("part", "model"):
        for kind in ("scalar", "resultant"):
            key = "%s_%s" % (owner, kind)
            t_np, mn, mx = numpy_figures[kind]
            t_ours = float(ours[key + "_s"])
            same = ours[key + "_bits"] == "%s,%s" % (bits(mn), bits(mx))
            ok = ok and same
            print("%-16s %12.6f %12.6f %8.3f  %s" % (key, t_ours, t_np, t_ours / t_np,
                                                    "yes" if same else "NO"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
