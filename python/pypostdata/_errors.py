"""The loaders' error numbers and the data-type codes of results, as the library
defines them, and LoadError."""

import os

from . import _pypostdata as _m
from ._native import text as _text

# Read from the library, so the package never retypes a number.
ERROR_NUMBERS = _m._package_error_numbers()
DATA_TYPES = _m._package_data_types()

ERR_NONE = ERROR_NUMBERS["ERR_NONE"]
ERR_CANNOT_LOAD = ERROR_NUMBERS["ERR_CANNOT_LOAD"]
ERR_WRONG_FORMAT = ERROR_NUMBERS["ERR_WRONG_FORMAT"]
ERR_CNTANI_WITHOUT_KN3 = ERROR_NUMBERS["ERR_CNTANI_WITHOUT_KN3"]
ERR_FAI_WITHOUT_KN3 = ERROR_NUMBERS["ERR_FAI_WITHOUT_KN3"]
ERR_CAD_CONVERSION = ERROR_NUMBERS["ERR_CAD_CONVERSION"]

FILE_DATATYPE_ANIMATION = DATA_TYPES["FILE_DATATYPE_ANIMATION"]
FILE_DATATYPE_GASFLOW = DATA_TYPES["FILE_DATATYPE_GASFLOW"]
FILE_DATATYPE_PLOT = DATA_TYPES["FILE_DATATYPE_PLOT"]
FILE_DATATYPE_ENERGY = DATA_TYPES["FILE_DATATYPE_ENERGY"]

# What a failure means where the loader leaves no message of its own (the kn3 and HDF5
# loaders never do).
ERROR_TEXTS = {
    ERR_CANNOT_LOAD: "the file cannot be opened, or no loader could read it",
    ERR_WRONG_FORMAT: "the file's content does not match its format",
    ERR_CNTANI_WITHOUT_KN3: "a contact contour file (.cntani) needs its kn3 file next to it",
    ERR_FAI_WITHOUT_KN3: "an FE contour file (.fai) needs its kn3 file next to it",
    ERR_CAD_CONVERSION: "the geometry converted from the CAD file cannot be loaded",
}


class LoadError(Exception):
    """A file did not load.

    Attributes: ``errno`` (the loader's error number: 1105 cannot open / nothing
    read it, 1107 content does not match the format, 1108 / 1109 contact or FE
    contour companion without its kn3 file, 1113 converted CAD geometry does not
    load), ``reader`` (the curve reader's name, may be empty), ``message`` (the
    reader's message, or the text for the error number where it left none) and
    ``path``.
    """

    def __init__(self, path, errno, reader="", message=""):
        self.path = os.fspath(path) if not isinstance(path, bytes) else os.fsdecode(path)
        self.errno = errno
        self.reader = _text(reader)
        self.message = _text(message) or ERROR_TEXTS.get(errno, "the file could not be loaded")
        text = "%s: %s (error %d" % (self.path, self.message, errno)
        text += ", reader %s)" % self.reader if self.reader else ")"
        super().__init__(text)


class InputError(Exception):
    """Input a command cannot work on (said on standard error, exit 1)."""


class UsageError(Exception):
    """A command line that asks for nothing sensible (exit 2, as argparse's own)."""
