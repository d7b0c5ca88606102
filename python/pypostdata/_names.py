"""Names as scripts type them: trailing blanks ignored, close names suggested."""

import difflib


def clean(name):
    """The name without the blanks the files pad names with."""
    return (name or "").rstrip()


def not_found(what, name, candidates):
    """A KeyError for name that lists the close candidates, if any."""
    close = difflib.get_close_matches(clean(str(name)), sorted(set(candidates)), n=5, cutoff=0.6)
    text = "no %s %r" % (what, name)
    if close:
        text += "; close names: %s" % ", ".join(repr(c) for c in close)
    return KeyError(text)


class Numbering:
    """Makes names unique in the order they come: the first keeps its name, later equal
    names get "#2", "#3", ... (a few dictionary look-ups per name, so linear overall)."""

    def __init__(self):
        self._next = {}
        self._taken = set()

    def __call__(self, name):
        unique = name
        if unique in self._taken:
            k = self._next.get(name, 2)
            while "%s#%d" % (name, k) in self._taken:
                k += 1
            self._next[name] = k + 1
            unique = "%s#%d" % (name, k)
        self._taken.add(unique)
        return unique
