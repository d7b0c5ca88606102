"""Loaded simulation results and test curves for Python scripts.

Start with :func:`open`::

    import pypostdata
    with pypostdata.open("run.kn3") as anim:      # or a curve file
        print(anim.entity("Body1").values)

``open`` answers an :class:`Animation` (entity tree, frames, numpy views of
node coordinates, contours and topology) or :class:`Curves` (groups, signals,
curves with numpy views of x and y, ``to_pandas()``), and raises
:class:`LoadError` with the loader's error number, reader name and message.
Gas-flow results add :class:`GasflowMesh` (the mesh generated per frame, with
views per frame), :class:`RootCell` and :class:`AirbagChamber`.

The flat functions of the extension module are reachable as
``pypostdata._pypostdata`` and the generated proxy classes as
``pypostdata.CDAnimationData`` and the others; that layer follows the library's
pointer rules (a child read from a result is valid only while the result is).
The objects of :func:`open` keep what they show alive and are the layer to use.
"""

try:
    from . import _pypostdata
    from .pypostdata import *  # noqa: F401,F403
except ImportError as error:  # pragma: no cover - depends on the build
    raise ImportError(
        "pypostdata: the extension module _pypostdata or its proxy module is missing "
        "from %s; build them (cmake --build build --target _pypostdata) and put "
        "build/python on PYTHONPATH, or install the package (cmake --install build)"
        % __path__[0]) from error

from . import pypostdata as _proxies


def _disown(self):
    """Releases the proxy's ownership of the library object (the container that
    receives it deletes it; the fnAdd... operations do this themselves)."""
    self.this.disown()


for _name in dir(_proxies):
    _cls = getattr(_proxies, _name)
    if isinstance(_cls, type) and hasattr(_cls, "thisown") and not hasattr(_cls, "disown"):
        _cls.disown = _disown
del _name, _cls

from ._results import (  # noqa: E402
    ERR_CAD_CONVERSION,
    ERR_CANNOT_LOAD,
    ERR_CNTANI_WITHOUT_KN3,
    ERR_FAI_WITHOUT_KN3,
    ERR_NONE,
    ERR_WRONG_FORMAT,
    ERROR_TEXTS,
    Animation,
    Curve,
    Curves,
    Entity,
    FeModel,
    FePart,
    Frame,
    Group,
    LoadError,
    Result,
    Signal,
    open,
)
from ._gasflow import AirbagChamber, GasflowMesh, RootCell  # noqa: E402,F401
