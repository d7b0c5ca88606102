"""Loading and dropping results many times does not grow the process."""

import gc
import os
import subprocess
import sys

from conftest import DATA

SCRIPT = """
import gc, sys, pypostdata

def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

def cycle(n):
    for _ in range(n):
        with pypostdata.open(%(kn3)r, frames="all") as a:
            a.fe_models[0].nodes(3).sum()
        c = pypostdata.open(%(curves)r)
        c.curves[0].y.sum()
        del c
        # Dropped with frames still unread: the loader goes with the result.
        lazy = pypostdata.open(%(kn3)r)
        lazy.frame(2)
        del lazy
    gc.collect()

cycle(100)           # warm-up: allocator pools, registries
before = rss_kib()
cycle(1000)
after = rss_kib()
print(before, after)
"""


def test_a_thousand_loads_do_not_grow_the_process():
    script = SCRIPT % {"kn3": str(DATA / "kn3" / "sled.fai"), "curves": str(DATA / "th" / "sled.frc")}
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=dict(os.environ), timeout=600)
    assert result.returncode == 0, result.stderr
    before, after = map(int, result.stdout.split())
    # One kn3 result of this file holds about 80 KiB: a leak per load would add 80 MiB.
    assert after - before < 4 * 1024, (before, after)


def test_a_closed_or_dropped_result_is_freed_at_once():
    # The next load writes into the arrays a freed result held only if it is freed by then,
    # not at a later garbage collection.
    import weakref

    import pypostdata

    gc.disable()
    try:
        for path, options in ((DATA / "th" / "sled.frc", {}), (DATA / "kn3" / "sled.fai", {"frames": "all"})):
            result = pypostdata.open(path, **options)
            owner = weakref.ref(result._native)
            result.close()
            assert owner() is None, path
            result = pypostdata.open(path, **options)
            owner = weakref.ref(result._native)
            del result
            assert owner() is None, path
    finally:
        gc.enable()
