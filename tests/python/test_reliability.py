"""A script that deletes its result and goes on asking the loader for frames: the loader
answers -1 and None instead of writing into freed memory. The script runs in a process
of its own, so that heap corruption shows as its crash rather than this run's."""

import os
import subprocess
import sys
import textwrap

from test_kn3 import KN3

SCRIPT = textwrap.dedent("""
    import sys
    from pypostdata import _pypostdata as m

    loader = m.new_CFLKn3Loader()
    result = m.CFLKn3Loader_fnLoadModel(loader, sys.argv[1])
    anim = m.CDGenericData_asAnimationData(result)
    m.CDAnimationData_fnUpdateOffset(anim)
    first = m.CFLKn3Loader_fnLoadNextFrame(loader)
    m.delete_CDGenericData(result)
    answers = [m.CFLKn3Loader_fnLoadNextFrame(loader) for _ in range(3)]
    print(first, answers, m.CFLFileLoader_fnGetDataFile(loader))
    # A second file loads as usual with the same loader.
    again = m.CFLKn3Loader_fnLoadModel(loader, sys.argv[1])
    print(m.CFLFileLoader_fnGetDataFile(loader) is not None)
    m.delete_CDGenericData(again)
    m.delete_CFLKn3Loader(loader)
""")


def test_frames_after_the_result_was_deleted(tmp_path):
    model = tmp_path / "model.kn3"
    # Many frames, so that a write into freed memory would land in reused blocks.
    frames = "".join(" %d.0\n 1 2 3 4 5 6 7\n 0 0 0\n 1 0 0\n 0 1 0\n" % (5 * f)
                     for f in range(3, 40))
    model.write_text(KN3 + frames)
    done = subprocess.run([sys.executable, "-c", SCRIPT, str(model)], capture_output=True,
                          text=True, timeout=60, env=dict(os.environ, MALLOC_CHECK_="3"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["1 [-1, -1, -1] None", "True"]
