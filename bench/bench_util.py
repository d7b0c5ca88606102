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
