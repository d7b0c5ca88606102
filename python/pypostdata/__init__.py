"""Loaded simulation results and test curves for Python scripts.

The classes come from the generated proxy module; the flat functions they call
live in the extension module, reachable as pypostdata._pypostdata.
"""

from . import _pypostdata
from .pypostdata import *  # noqa: F401,F403
