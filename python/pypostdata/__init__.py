"""Loaded simulation results and test curves for Python scripts.

Start with :func:`open`::

    import pypostdata
    with pypostdata.open("run.kn3") as anim:      # or a curve file
        print(anim.entity("Body1").values)

``open`` answers an :class:`Animation` (entity tree, frames, numpy views of
node coordinates, contours and topology, contour ranges) or :class:`Curves`
(groups, signals, curves with numpy views of x and y, ``to_pandas()``), and
raises :class:`LoadError` with the loader's error number, reader name and
message; a file that loads with a report (channel files a list names but the
folder lacks) issues a :class:`LoadWarning`. Gas-flow results add
:class:`GasflowMesh` (the mesh generated per frame, with views per frame),
:class:`RootCell` and :class:`AirbagChamber`.
:func:`export_mesh` writes FE and gas-flow meshes for ParaView.

The flat functions of the extension module are reachable as
``pypostdata._pypostdata`` and the generated proxy classes as
``pypostdata.CDAnimationData`` and the others; that layer follows the library's
pointer rules (a child read from a result is valid only while the result is).
The objects of :func:`open` keep what they show alive and are the layer to use.

``from pypostdata import *`` brings the names of ``__all__``: the classes and
the error numbers, not ``open`` (which would hide the built-in one).
"""

try:
    from . import _pypostdata
    from . import pypostdata as _proxies
except ImportError as error:  # pragma: no cover - depends on the build
    raise ImportError(
        "pypostdata: the extension module _pypostdata or its proxy module is missing "
        "from %s; build them (cmake --build build --target _pypostdata) and put "
        "build/python on PYTHONPATH, or install the package (pip install . or "
        "cmake --install build)" % __path__[0]) from error

# The generated proxy classes of the library's classes.
from .pypostdata import (  # noqa: E402
    CADEntityCollection,
    CADEntityData,
    CADFeGasflowColl,
    CADFeModelColl,
    CADFePartColl,
    CADFeRootCell,
    CADGeneric,
    CADGeometryED,
    CDAnimationData,
    CDGenericData,
    CDPlotCurve,
    CDPlotData,
    CDPlotGroup,
    CDPlotSignal,
    CFLFileLoader,
    CFLGeneralLoader,
    CFLHdf5Loader,
    CFLKn3Loader,
    CFLThLoader,
    MinMaxCompare_t,
    MinMaxInfo_t,
    MinMaxValueInfo_t,
    SwigPyIterator,
    TimhisKn3,
    TotalsKn3,
    doubleArray,
    floatArray,
    sizeArray,
)

__version__ = _pypostdata._package_version()

from ._curves import Curve, Curves, Group, Signal  # noqa: E402
from ._errors import (  # noqa: E402
    ERR_CAD_CONVERSION,
    ERR_CANNOT_LOAD,
    ERR_CNTANI_WITHOUT_KN3,
    ERR_FAI_WITHOUT_KN3,
    ERR_NONE,
    ERR_WRONG_FORMAT,
    ERROR_TEXTS,
    FILE_DATATYPE_ANIMATION,
    FILE_DATATYPE_ENERGY,
    FILE_DATATYPE_GASFLOW,
    FILE_DATATYPE_PLOT,
    LoadError,
    LoadWarning,
)
from ._open import open  # noqa: E402,F401  (not in __all__: it would hide the built-in)
from ._result import Result  # noqa: E402

# Imported on first use: a command or script that reads curves needs no animation layer.
_LAZY = {
    "Animation": "_animation", "Frame": "_animation",
    "ContourRange": "_entities", "Entity": "_entities", "FeModel": "_entities", "FePart": "_entities",
    "AirbagChamber": "_gasflow", "GasflowMesh": "_gasflow", "RootCell": "_gasflow",
    "ExportError": "_mesh", "export_mesh": "_mesh",
}


def __getattr__(name):
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError("module %r has no attribute %r" % (__name__, name))
    import importlib

    value = getattr(importlib.import_module("." + module, __name__), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LAZY))


__all__ = [
    "AirbagChamber", "Animation", "ContourRange", "Curve", "Curves", "Entity", "ExportError", "FeModel",
    "FePart", "Frame", "GasflowMesh", "Group", "LoadError", "LoadWarning", "Result", "RootCell", "Signal",
    "export_mesh",
    "ERR_CAD_CONVERSION", "ERR_CANNOT_LOAD", "ERR_CNTANI_WITHOUT_KN3", "ERR_FAI_WITHOUT_KN3", "ERR_NONE",
    "ERR_WRONG_FORMAT", "ERROR_TEXTS", "FILE_DATATYPE_ANIMATION", "FILE_DATATYPE_ENERGY",
    "FILE_DATATYPE_GASFLOW", "FILE_DATATYPE_PLOT",
    # The generated proxy classes.
    "CADEntityCollection", "CADEntityData", "CADFeGasflowColl", "CADFeModelColl", "CADFePartColl",
    "CADFeRootCell", "CADGeneric", "CADGeometryED", "CDAnimationData", "CDGenericData", "CDPlotCurve",
    "CDPlotData", "CDPlotGroup", "CDPlotSignal", "CFLFileLoader", "CFLGeneralLoader", "CFLHdf5Loader",
    "CFLKn3Loader", "CFLThLoader", "MinMaxCompare_t", "MinMaxInfo_t", "MinMaxValueInfo_t",
    "SwigPyIterator", "TimhisKn3", "TotalsKn3", "doubleArray", "floatArray", "sizeArray",
]

# The names of __all__ that are generated proxy classes.
PROXY_CLASSES = tuple(n for n in __all__ if isinstance(getattr(_proxies, n, None), type))


def _disown(self):
    """Releases the proxy's ownership of the library object (the container that
    receives it deletes it; the fnAdd... operations do this themselves)."""
    self.this.disown()


for _name in PROXY_CLASSES:
    _cls = getattr(_proxies, _name)
    if hasattr(_cls, "thisown") and not hasattr(_cls, "disown"):
        _cls.disown = _disown
del _name, _cls
