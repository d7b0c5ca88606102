"""Writing output files without losing anyone's data: a file is made in full under a
temporary name beside its place, then put there; an existing file is never replaced
unless the caller forces it, and an input file never."""

import errno
import os


class ExportError(Exception):
    """An export that cannot be done: nothing to export, a frame that does not exist,
    or a file it would write over."""


def check_targets(paths, inputs=(), force=False):
    """Refuses the export before any work when a target is an input file, or exists and
    the export is not forced. Two targets naming one file are refused as well."""
    seen = set()
    for path in paths:
        real = os.path.realpath(path)
        if real in seen:
            raise ExportError("%s: the export would write this file twice" % path)
        seen.add(real)
        if not os.path.exists(path):
            continue
        for source in inputs:
            if os.path.exists(source) and os.path.samefile(path, source):
                raise ExportError("%s: the export would overwrite the input file; name the output otherwise"
                                  % path)
        if not force:
            raise ExportError("%s exists and was not written by this export; choose another name or "
                              "pass --force to replace it" % path)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def create(path, write, force=False):
    """Runs write(temporary path) and moves the finished file to path: next to nothing
    is left behind when write fails, and an existing file is replaced only when forced
    (the check and the move are one step: a file that appears meanwhile is kept)."""
    folder = os.path.dirname(os.path.abspath(path))
    import tempfile

    fd, temporary = tempfile.mkstemp(prefix=".%s." % os.path.basename(path), dir=folder)
    os.close(fd)
    try:
        os.chmod(temporary, 0o666 & ~_umask())
        write(temporary)
        if force:
            os.replace(temporary, path)
            return
        try:
            os.link(temporary, path)
        except FileExistsError:
            raise ExportError("%s exists and was not written by this export; choose another name or "
                              "pass --force to replace it" % path) from None
        except OSError as error:
            if error.errno not in (errno.EPERM, errno.ENOTSUP, errno.EXDEV, errno.EMLINK):
                raise
            # A file system without hard links: the check and the move are two steps.
            if os.path.exists(path):
                raise ExportError("%s exists and was not written by this export; choose another "
                                  "name or pass --force to replace it" % path) from None
            os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
