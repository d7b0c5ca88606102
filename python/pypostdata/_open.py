"""pypostdata.open: any file the library reads, through the general loader."""

import errno as _errno
import os
import warnings

from . import pypostdata as _proxies
from ._curves import Curves
from ._errors import FILE_DATATYPE_ANIMATION, FILE_DATATYPE_GASFLOW, LoadError, LoadWarning
from ._native import Native


def open(path, frames="lazy", progress=None, conforming_mesh=False):
    """open(path, frames="lazy", progress=None, conforming_mesh=False) -> Animation | Curves

    Loads a result file. ``path`` is a str, bytes or os.PathLike.
    ``frames``: "lazy" loads animation frames on demand (iteration, indexing),
    "all" loads every frame now, "stream" loads them on demand for one walk
    forward: reading a frame releases the earlier frames no view still holds
    (their memory is reused for the next frame), so memory stays at about one
    frame plus the frames whose views are kept; a released frame can no longer
    be selected. ``progress``: a callable(frames_read, frames_announced) called
    after each frame read by "all".
    ``conforming_mesh``: gas-flow meshes whose blocks meet without hanging faces
    or doubled nodes (cells at block corners and edge middles subdivided too);
    by default the solver's own mesh, with its element and node counts.
    Answers an :class:`Animation` for animation results, :class:`Curves` for
    curve (plot and energy) results. Raises :class:`LoadError` when the file
    does not load, FileNotFoundError when it does not exist, IsADirectoryError
    for a folder. A file that loads with a report of what the result lacks (a
    channel list whose channel files are partly missing) issues a
    :class:`LoadWarning` with the reader name and message; the result keeps it
    as ``load_report``.

    Use it as a context manager to release the loader and the result at the end.
    """
    if frames not in ("lazy", "all", "stream"):
        raise ValueError("frames must be 'lazy', 'all' or 'stream'")
    fspath = os.fspath(path)
    if not os.path.exists(fspath):
        raise FileNotFoundError(_errno.ENOENT, "No such file", os.fsdecode(fspath))
    if os.path.isdir(fspath):
        raise IsADirectoryError(_errno.EISDIR, "Is a folder, not a result file", os.fsdecode(fspath))
    # The general loader picks the file's loader and then delivers its frames.
    loader = _proxies.CFLGeneralLoader()
    data = loader.fnLoadModel(fspath)
    if data is None:
        raise LoadError(fspath, loader.fnGetErrorNum(), loader.readerName(), loader.errorMessage())
    # A result can come with the loader's report of what it lacks.
    message = loader.errorMessage()
    report = LoadWarning(fspath, loader.readerName(), message) if message else None
    native = Native(loader, data)
    if data.fnGetDataType() in (FILE_DATATYPE_ANIMATION, FILE_DATATYPE_GASFLOW):
        # The animation layer is imported by the first animation opened.
        from ._animation import Animation
        from ._gasflow import GasflowMesh

        result = Animation(native, fspath, stream=frames == "stream")
        if conforming_mesh:
            for e in result.walk():
                if isinstance(e, GasflowMesh):
                    e._p().setConformingMesh(True)
        if frames == "all":
            result.load_frames(progress)
    else:
        native.release_loader()
        result = Curves(native, fspath)
    result.load_report = report
    if report is not None:
        warnings.warn(report, stacklevel=2)
    return result


def open_telling(path, tell, **options):
    """open(path, **options) for a program that tells the load's report its own way:
    no LoadWarning; tell(report) is called with it when there is one."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LoadWarning)
        result = open(path, **options)
    if result.load_report is not None:
        tell(result.load_report)
    return result
