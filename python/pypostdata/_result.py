"""What every loaded result shares: its holder, path, data type and closing."""

import os


class Result:
    """A loaded result. Close it (or use ``with``) to release it early; views
    taken from it keep its memory until they are dropped."""

    def __init__(self, native, path):
        self._native = native
        self.path = os.fsdecode(path)

    def _data(self):
        if self._native is None:
            raise ValueError("the result is closed")
        return self._native.data

    @property
    def data_type(self):
        """Data-type code: 4097 animation, 4098 gas flow, 24577 plot, 24578 energy."""
        return self._data().fnGetDataType()

    @property
    def raw(self):
        """The result's proxy object of the module (borrowed: valid while this result is open)."""
        return self._data()

    def close(self):
        """Releases the loader and the result (the memory once no view holds it)."""
        native, self._native = self._native, None
        if native is not None:
            native.release_loader()

    @property
    def closed(self):
        return self._native is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<%s %r (%s)>" % (type(self).__name__, self.path, state)
