"""Helpers shared by the benchmark drivers."""

import time


def best(repeats, work):
    """Runs work() repeats times; returns its last result and the best time in seconds."""
    result, seconds = None, float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        seconds = min(seconds, time.perf_counter() - start)
    return result, seconds


def report_curve_load(title, megabytes, t_ours, t_pandas, t_bare):
    """Prints the three readers' times and MB/s and the two ratios the curve goals use."""
    print(title)
    for name, seconds in (("postdata (fnLoadModel)", t_ours), ("pandas.read_csv", t_pandas),
                          ("bare from_chars loop", t_bare)):
        print("%-24s %8.3f s  %8.1f MB/s" % (name, seconds, megabytes / seconds))
    print("ours/pandas time:  %.3f  (goal <= 0.3)" % (t_ours / t_pandas))
    print("ours/bare speed:   %.3f  (goal >= 0.7)" % (t_bare / t_ours))


def same_numbers(ours, pandas_count, pandas_sum, tolerance):
    """True when the library, the bare loop (their key=value output) and pandas saw the
    same count of numbers with sums equal within tolerance (relative); prints why not."""
    counts = {int(ours["ours_count"]), int(ours["bare_count"]), pandas_count}
    sums = [float(ours["ours_checksum"]), float(ours["bare_checksum"]), pandas_sum]
    if len(counts) != 1 or max(sums) - min(sums) > tolerance * max(1.0, abs(sums[0])):
        print("MISMATCH: counts %s, sums %s" % (sorted(counts), sums))
        return False
    return True
