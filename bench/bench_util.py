"""Helpers shared by the benchmark drivers: rounds that interleave the readers, and the
min, median and max of the per-round ratios."""

import os
import statistics
import subprocess
import sys
import time


def fresh_first(argv, rows, build=None):
    """With --fresh among argv: runs run_fresh.py's rows (each load in a fresh process per
    side, round by round, fresh and warm figures side by side) before the driver's own
    figures, which are those of loads in one long-lived process. Answers argv without
    --fresh and its --fresh-rounds N (default 7). build: the build folder, else found
    from a bench program's path among argv."""
    if "--fresh" not in argv:
        return argv
    argv = [a for a in argv if a != "--fresh"]
    rounds = "7"
    if "--fresh-rounds" in argv:
        k = argv.index("--fresh-rounds")
        rounds = argv[k + 1]
        del argv[k:k + 2]
    if build is None:
        for a in argv[1:]:
            if os.path.isfile(a) and os.path.basename(a).startswith("bench_"):
                build = os.path.dirname(os.path.dirname(os.path.abspath(a)))
            elif os.path.isdir(os.path.join(a, "bench")):
                build = os.path.abspath(a)
    here = os.path.dirname(os.path.abspath(__file__))
    build = build or os.path.join(here, "..", "build")
    print("fresh processes (headline; warm: the second load in the same process):")
    sys.stdout.flush()
    subprocess.run([sys.executable, os.path.join(here, "run_fresh.py"), build, "--only",
                    ",".join(rows), "--rounds", rounds], check=True)
    print("\nloads in one long-lived process (warm):")
    sys.stdout.flush()
    return argv


def best(repeats, work):
    """Runs work() repeats times; returns its last result and the best time in seconds."""
    result, seconds = None, float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        seconds = min(seconds, time.perf_counter() - start)
    return result, seconds


def timed(work):
    """Runs work() once; returns its result and its time in seconds."""
    start = time.perf_counter()
    result = work()
    return result, time.perf_counter() - start


def interleaved(rounds, works):
    """Runs the works round by round, each once a round, the first of them turning with
    the round. Each work answers {name: seconds} for what it timed (a program may time
    two readers); returns {name: [seconds of each round]}."""
    times = {}
    for r in range(rounds):
        k = r % len(works)
        for work in works[k:] + works[:k]:
            for name, seconds in work(r).items():
                times.setdefault(name, []).append(seconds)
    return times


def ratios(times, top, bottom):
    """Per-round ratios times[top] / times[bottom]."""
    return [a / b for a, b in zip(times[top], times[bottom])]


def print_ratio(label, values, goal=""):
    """One line: the median, min and max of per-round ratios."""
    print("  %-36s median %6.3f  (min %.3f, max %.3f)%s" %
          (label, statistics.median(values), min(values), max(values),
           "  goal " + goal if goal else ""))


def print_times(megabytes, times):
    """The median seconds and MB/s of every reader."""
    for name, values in times.items():
        seconds = statistics.median(values)
        print("  %-36s %8.3f s  %8.1f MB/s  (median of %d rounds)" %
              (name, seconds, megabytes / seconds, len(values)))


def key_values(cmd):
    """Runs a benchmark program; answers its key=value output as a dict."""
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return dict(item.split("=", 1) for item in out.split())


def same_numbers(ours, pandas_count, pandas_sum, tolerance):
    """True when the library, the bare loop (their key=value output) and pandas saw the
    same count of numbers with sums equal within tolerance (relative); prints why not."""
    counts = {int(ours["ours_count"]), int(ours["bare_count"]), pandas_count}
    sums = [float(ours["ours_checksum"]), float(ours["bare_checksum"]), pandas_sum]
    if len(counts) != 1 or max(sums) - min(sums) > tolerance * max(1.0, abs(sums[0])):
        print("MISMATCH: counts %s, sums %s" % (sorted(counts), sums))
        return False
    return True


def compare_threads(program, path, rounds, repeats, threads):
    """Times the load of path on one thread against the split load on threads threads,
    round by round (the program alternates which goes first within a round); prints the
    min, median and max of the per-round speed-ups. 1 when the loads differ."""
    times = {}
    usage = {}
    bare = []
    megabytes = os.path.getsize(path) / 1e6
    for r in range(rounds):
        out = key_values([program, "threads", path, str(repeats), str(r), str(threads)])
        if out["one_count"] != out["many_count"] or out["one_checksum"] != out["many_checksum"]:
            print("MISMATCH between the loads on 1 and %d threads: %s" % (threads, out))
            return 1
        times.setdefault("1 thread", []).append(float(out["one_seconds"]))
        times.setdefault("%d threads" % threads, []).append(float(out["many_seconds"]))
        bare.append(float(out["bare_one_seconds"]) / float(out["bare_many_seconds"]))
        for side, name in (("one", "1 thread"), ("many", "%d threads" % threads)):
            usage.setdefault(name, []).append((float(out[side + "_cpu"]), int(out[side + "_faults"])))
    print("input: %.1f MB, %d rounds of best of %d" % (megabytes, rounds, repeats))
    print_times(megabytes, times)
    for name, values in usage.items():
        print("  %-36s %8.3f s CPU  %8d page faults  (medians, the best load of each round)" %
              (name, statistics.median(v[0] for v in values),
               statistics.median(v[1] for v in values)))
    print_ratio("%d threads speed over 1 thread" % threads,
                ratios(times, "1 thread", "%d threads" % threads), ">= 3.0")
    print_ratio("bare loop, %d threads over 1" % threads, bare)
    return 0
