"""Library memory as numpy views, and the holders that keep it alive."""

import ctypes

import numpy as np

from . import _pypostdata as _m

_CTYPES = {np.float32: ctypes.c_float, np.float64: ctypes.c_double, np.uint32: ctypes.c_uint32}


def view(owner, address, count, dtype, shape=None):
    """A read-only numpy array over count elements of library memory at address.

    The array's base is a buffer over that memory which holds ``owner``: the
    memory stays valid while any view of it is alive."""
    if not address or count <= 0:
        a = np.zeros(shape if shape is not None else (0,), dtype=dtype)
        a.flags.writeable = False
        return a
    buf = (_CTYPES[dtype] * count).from_address(int(address))
    buf._owner = owner
    a = np.frombuffer(buf, dtype=dtype, count=count)
    if shape is not None:
        a = a.reshape(shape)
    a.flags.writeable = False
    return a


def delete(fn, obj):
    try:
        fn(obj)
    except ValueError:
        pass  # already deleted


def text(value):
    """A text of the file as str: the flat layer hands out UTF-8, with the bytes that are
    not UTF-8 kept as surrogates; such texts were written in Windows-1252 (or Latin-1,
    which it contains for every printable byte), so they are decoded as that."""
    if value is None:
        return ""
    try:
        value.encode("utf-8")
        return value
    except UnicodeEncodeError:
        raw = value.encode("utf-8", "surrogateescape")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        pass
    # The five bytes Windows-1252 leaves undefined are the C1 controls of Latin-1.
    return "".join(chr(b) if b in _CP1252_UNDEFINED else bytes((b,)).decode("cp1252") for b in raw)


_CP1252_UNDEFINED = frozenset((0x81, 0x8D, 0x8F, 0x90, 0x9D))


class Native:
    """Owns one loaded result (and, while frames may follow, its loader).

    The result is deleted when the last holder (the Python result object or a
    view) lets go, so a view never outlives the memory it shows."""

    def __init__(self, loader, data):
        self.loader = loader
        self.data = data

    def release_loader(self):
        loader, self.loader = self.loader, None
        if loader is not None:
            delete(_m.delete_CFLFileLoader, loader)

    def __del__(self):
        try:
            self.release_loader()
            data, self.data = self.data, None
            if data is not None:
                delete(_m.delete_CDGenericData, data)
        except Exception:  # interpreter shutdown
            pass


class FrameHold:
    """Keeps one stored frame of a streaming animation (and the result) while a view of
    it is alive: the frame is released only once its last view is gone."""

    def __init__(self, native, anim, index):
        self.native = native
        self.anim = anim
        self.index = index
        _m._view_hold_frame(anim, index, True)

    def __del__(self):
        try:
            if self.native.data is not None:
                _m._view_hold_frame(self.anim, self.index, False)
        except Exception:  # interpreter shutdown
            pass


class Node:
    """A library object inside an open result: refused once the result is closed."""

    def __init__(self, result, proxy):
        self._result = result
        self._proxy = proxy

    def _p(self):
        self._result._data()
        return self._proxy
