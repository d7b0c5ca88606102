#!/usr/bin/python3
"""Contour min/max: postdata's first, uncached fnGetMinMaxValues against numpy.

Usage: /usr/bin/python3 bench/run_minmax.py path/to/bench_minmax [items] [frames] [rounds]
           [--before path/to/other/bench_minmax] [--fresh]

The benchmark program holds an FE part and an FE model of the same values (float32,
frames x items per contour) and serves rounds on stdin. Each round times every case once
by postdata (on a fresh copy, so nothing comes from the cache) and once by numpy over the
same values (min() and max() of the frames x items array; the resultant through
sqrt(x*x + y*y + z*z)), one after the other, the order turning each round; with --before
a second build (for instance the one before a change) takes its turn in the same round.
numpy's huge pages are on. Nothing is pinned. Checks that every answer agrees bit for bit
with numpy and prints min, median and max of the per-round ratios ours/numpy (goal for
the scalar cases: median at most 0.5).

--fresh first runs the same rounds with a fresh bench_minmax process per round (its first
answer) against a fresh numpy process per round (making the arrays, then asking once).
"""

import os
import statistics
import subprocess
import sys
import time

import numpy as np

try:  # numpy's own switch; on by default where the kernel offers huge pages
    np.core.multiarray._set_madvise_hugepage(True)
except AttributeError:
    pass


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


def ask(server):
    server.stdin.write("time\n")
    server.stdin.flush()
    return dict(field.split("=", 1) for field in server.stdout.readline().split())


def timed(work):
    start = time.perf_counter()
    result = work()
    return result, time.perf_counter() - start


NUMPY_FRESH = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import run_minmax as r
x, y, z = (r.values(c, int(sys.argv[2]), int(sys.argv[3])) for c in range(3))
t = time.perf_counter(); smin, smax = x.min(), x.max(); t_scalar = time.perf_counter() - t
t = time.perf_counter(); q = r.np.sqrt(x * x + y * y + z * z); rmin, rmax = q.min(), q.max()
t_resultant = time.perf_counter() - t
print("scalar_s=%.9f resultant_s=%.9f scalar_bits=%s,%s resultant_bits=%s,%s" % (
    t_scalar, t_resultant, r.bits(smin), r.bits(smax), r.bits(rmin), r.bits(rmax)))
"""


def fresh_rounds(program, items, frames, rounds):
    """Each round a fresh bench_minmax process (its first, uncached answer) and a fresh
    Python process making the same arrays and asking numpy once, the order turning."""
    here = os.path.dirname(os.path.abspath(__file__))
    ratios = {}
    ok = True
    for r in range(rounds):
        got = {}
        for side in (("ours", "numpy") if r % 2 == 0 else ("numpy", "ours")):
            if side == "ours":
                server = subprocess.Popen([program, "serve", str(items), str(frames)],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          text=True)
                got[side] = ask(server)
                server.stdin.close()
                server.wait()
            else:
                out = subprocess.run([sys.executable, "-c", NUMPY_FRESH, here, str(items),
                                      str(frames)], check=True, capture_output=True,
                                     text=True).stdout
                got[side] = dict(field.split("=", 1) for field in out.split())
        for owner in ("part", "model"):
            for kind in ("scalar", "resultant"):
                key = "%s_%s" % (owner, kind)
                if got["ours"][key + "_bits"] != got["numpy"][kind + "_bits"]:
                    ok = False
                ratios.setdefault(key, []).append(float(got["ours"][key + "_s"]) /
                                                  float(got["numpy"][kind + "_s"]))
    print("fresh processes (headline): each round a new bench_minmax and a new numpy process,"
          " the first answer of each, %d rounds" % rounds)
    for key, v in ratios.items():
        print("  ours    %-16s %6.3f  %6.3f  %6.3f" % (key, min(v), statistics.median(v), max(v)))
    print("answers agree with numpy bit for bit: %s\n" % ("yes" if ok else "NO"))
    return ok


def main():
    args = sys.argv[1:]
    fresh = "--fresh" in args
    args = [a for a in args if a != "--fresh"]
    before = None
    if "--before" in args:
        at = args.index("--before")
        before = args[at + 1]
        del args[at:at + 2]
    if not args:
        print(__doc__)
        return 2
    program = args[0]
    items = int(args[1]) if len(args) > 1 else 1000000
    frames = int(args[2]) if len(args) > 2 else 20
    rounds = int(args[3]) if len(args) > 3 else 11

    if fresh and not fresh_rounds(program, items, frames, rounds):
        return 1

    x, y, z = (values(c, items, frames) for c in range(3))

    def numpy_round():
        (smin, smax), t_scalar = timed(lambda: (x.min(), x.max()))

        def resultant():
            r = np.sqrt(x * x + y * y + z * z)
            return r.min(), r.max()

        (rmin, rmax), t_resultant = timed(resultant)
        return {"scalar": (t_scalar, bits(smin) + "," + bits(smax)),
                "resultant": (t_resultant, bits(rmin) + "," + bits(rmax))}

    sides = [("ours", program)] + ([("before", before)] if before else [])
    servers = {name: subprocess.Popen([path, "serve", str(items), str(frames)],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
               for name, path in sides}
    for server in servers.values():
        ask(server)  # the first round of each side is not counted
    numpy_round()

    cases = ["%s_%s" % (owner, kind) for owner in ("part", "model")
             for kind in ("scalar", "resultant")]
    ratios = {(name, key): [] for name, _ in sides for key in cases}
    ok = True
    order = [name for name, _ in sides] + ["numpy"]
    for r in range(rounds):
        got = {}
        for name in order[r % len(order):] + order[:r % len(order)]:
            got[name] = numpy_round() if name == "numpy" else ask(servers[name])
        line = []
        for name, _ in sides:
            for key in cases:
                t_np, expected = got["numpy"][key.split("_", 1)[1]]
                if got[name][key + "_bits"] != expected:
                    print("MISMATCH round %d %s %s: %s, numpy %s" %
                          (r + 1, name, key, got[name][key + "_bits"], expected))
                    ok = False
                ratios[(name, key)].append(float(got[name][key + "_s"]) / t_np)
            line.append("%s scalar %.3f/%.3f" % (name, ratios[(name, "part_scalar")][-1],
                                                 ratios[(name, "model_scalar")][-1]))
        print("round %2d: numpy scalar %.4f s, resultant %.4f s; ratios part/model: %s" %
              (r + 1, got["numpy"]["scalar"][0], got["numpy"]["resultant"][0],
               ", ".join(line)))
    for server in servers.values():
        server.stdin.close()
        server.wait()

    print("contour min/max over %d frames x %d items (float32, %.0f MB per contour), %d rounds"
          % (frames, items, frames * items * 4 / 1e6, rounds))
    print("ratio of times to numpy's, min / median / max over the rounds "
          "(goal for scalar: median <= 0.5):")
    for name, _ in sides:
        for key in cases:
            v = ratios[(name, key)]
            print("  %-7s %-16s %6.3f  %6.3f  %6.3f" % (name, key, min(v), statistics.median(v),
                                                        max(v)))
    print("answers agree with numpy bit for bit: %s" % ("yes" if ok else "NO"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
