"""Design studies: extraction functions mapped over many result files with Dask.

    from pypostdata import batch
    df = batch.run("runs/*/result.h5", [batch.peaks("Head*"),
                                        batch.rating(reference="test.chn", map={"HEAD_AX": "11HEAD0000H3ACXP"})])
    batch.to_csv(df, "study.csv")

:func:`run` makes one task per file and answers one row per file: its ``path``,
every value the extractors return, and ``error`` (``None`` for a file that
loaded and was extracted; else the loader's error number, reader and message,
or the extractor that failed and why). A file that fails or is missing never
ends the run. An extractor is any callable ``f(result) -> dict`` of a result
of :func:`pypostdata.open`; :func:`peaks`, :func:`criteria`,
:func:`contour_range` and :func:`rating` ship with the module.

By default the files go to a local cluster of worker processes, one thread
each, started for the run and shut down after it; ``scheduler="tcp://host:8786"``
uses a running scheduler (``dask-scheduler`` / ``dask-worker`` on machines that
see the result files under the same paths) and ``client=`` an existing
``distributed.Client``. A worker that dies while it holds a file is replaced
and the file given to another worker; a file on which a worker died twice is
reported in its row.
"""

import contextlib
import glob as _glob
import math
import os
import sys
import time

import numpy as np

import pypostdata as _package

__all__ = ["run", "local_cluster", "extract_file", "peaks", "criteria", "contour_range", "rating",
           "to_csv", "to_hdf", "plot"]

# Deaths of a worker holding a file before the file is reported (the local cluster's
# setting; a scheduler of one's own keeps its configuration).
_ALLOWED_WORKER_DEATHS = 1


# ---------------------------------------------------------------- files

def _has_magic(text):
    return any(ch in text for ch in "*?[")


def _expand(paths_or_glob):
    """The files of a run, in order: a pattern's matches sorted, given paths as they come
    (a path that does not exist stays, so that its row reports it)."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        items = [paths_or_glob]
    else:
        items = list(paths_or_glob)
    files = []
    for item in items:
        text = os.fsdecode(os.fspath(item))
        if _has_magic(text) and not os.path.exists(text):
            matches = sorted(_glob.glob(text, recursive=True))
            if not matches:
                raise ValueError("no file matches %r" % text)
            files.extend(m for m in matches if not os.path.isdir(m))
        else:
            files.append(text)
    return files


def _extractors(extract):
    if callable(extract):
        return [extract]
    extract = list(extract)
    for f in extract:
        if not callable(f):
            raise TypeError("an extractor must be callable, not %r" % (f,))
    if not extract:
        raise ValueError("no extractor given")
    return extract


def _name_of(extractor):
    return getattr(extractor, "name", None) or getattr(extractor, "__name__", None) or type(extractor).__name__


def _load_error_text(error):
    text = "error %d" % error.errno
    if error.reader:
        text += ", reader %s" % error.reader
    return "%s: %s" % (text, error.message)


def extract_file(path, extract):
    """extract_file(path, extract) -> dict

    The row of one file as :func:`run` makes it, in this process: ``path``, the
    extractors' values in their order, ``error``."""
    extractors = _extractors(extract)
    row = {"path": os.fsdecode(os.fspath(path))}
    error = None
    try:
        result = _package.open(path)
    except FileNotFoundError:
        error = "error %d: no such file" % _package.ERR_CANNOT_LOAD
    except _package.LoadError as e:
        error = _load_error_text(e)
    except OSError as e:
        error = "error %d: %s" % (_package.ERR_CANNOT_LOAD, e.strerror or e)
    except Exception as e:  # anything else the load raised is this file's error too
        error = "not loaded: %s: %s" % (type(e).__name__, e)
    else:
        with result:
            for f in extractors:
                try:
                    values = f(result)
                    if values is None:
                        values = {}
                    if not isinstance(values, dict):
                        raise TypeError("answered %s, not a dict" % type(values).__name__)
                    for key, value in values.items():
                        row[str(key)] = value
                except Exception as e:  # one extractor failing is this file's error
                    error = "extractor %s: %s: %s" % (_name_of(f), type(e).__name__, e)
                    break
    row["error"] = error
    return row


# ---------------------------------------------------------------- running

class _Bar:
    """Files done out of all, on standard error."""

    def __init__(self, total, enabled, stream=None):
        self.total = total
        self.enabled = enabled
        self.stream = stream or sys.stderr
        self.done = 0
        self.failed = 0
        self.start = time.monotonic()
        self.last = 0.0

    def step(self, failed):
        self.done += 1
        self.failed += bool(failed)
        now = time.monotonic()
        if self.enabled and (now - self.last >= 0.1 or self.done == self.total):
            self.last = now
            width = 30
            filled = int(width * self.done / max(self.total, 1))
            self.stream.write("\rfiles %d/%d [%s%s] %d failed, %.1f s" % (
                self.done, self.total, "#" * filled, " " * (width - filled), self.failed,
                now - self.start))
            self.stream.flush()

    def close(self):
        if self.enabled and self.done:
            self.stream.write("\n")
            self.stream.flush()


def _local_client(workers):
    import logging

    import dask
    from distributed import Client, LocalCluster

    n = workers or os.cpu_count() or 1
    # Dask's nanny sets MALLOC_TRIM_THRESHOLD_ for its workers, and any such setting turns
    # off the C library's adaptive mmap threshold: every frame array of a load then comes
    # from fresh pages and a load takes about twice as long. The workers of this cluster
    # keep the C library's default.
    environ = {k: v for k, v in dask.config.get("distributed.nanny.pre-spawn-environ", {}).items()
               if k != "MALLOC_TRIM_THRESHOLD_"}
    # Files are sent to the workers ahead of time: with the scheduler's default queuing a
    # worker waits for a round trip to the scheduler after every file (about 3 ms, more
    # than many a file's extraction).
    settings = {"distributed.scheduler.allowed-failures": _ALLOWED_WORKER_DEATHS,
                "distributed.scheduler.worker-saturation": float("inf"),
                "distributed.nanny.pre-spawn-environ": environ}
    with dask.config.set(settings):
        cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                               dashboard_address=None, silence_logs=logging.ERROR)
        try:
            client = Client(cluster)
        except BaseException:
            cluster.close()
            raise
    return client, cluster


@contextlib.contextmanager
def local_cluster(workers=None):
    """with local_cluster(workers=None) as client: ...

    The local cluster :func:`run` starts by itself (``workers`` processes of one thread,
    one per core by default), kept for several runs (``run(..., client=client)``) and
    shut down at the end of the ``with``."""
    client, cluster = _local_client(workers)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


def run(paths_or_glob, extract, client=None, scheduler=None, workers=None, progress=True):
    """run(paths_or_glob, extract, client=None, scheduler=None, workers=None, progress=True) -> pandas.DataFrame

    Maps the extractors over the files, one Dask task per file, and answers one
    row per file in the order of the files (a pattern's matches sorted).

    ``paths_or_glob``: a glob pattern ("runs/*/result.h5", ``**`` included), a
    path, or a list of them. ``extract``: an extractor or a list of them.
    ``client``: a ``distributed.Client`` to use (left open); ``scheduler``: the
    address of a running scheduler ("tcp://host:8786"); neither: a local
    cluster of ``workers`` processes (default: one per core) for this run.
    ``progress``: a bar on standard error.
    The frame's ``attrs["wall_time"]`` holds the run's wall time in seconds."""
    from distributed import Client, as_completed

    files = _expand(paths_or_glob)
    extractors = _extractors(extract)
    start = time.monotonic()
    own_client = own_cluster = None
    if client is None:
        if scheduler is not None:
            client = own_client = Client(scheduler)
        else:
            client, own_cluster = _local_client(workers)
            own_client = client
    bar = _Bar(len(files), progress)
    rows = [None] * len(files)
    try:
        # Each file is its own task, even when a path repeats.
        futures = client.map(extract_file, files, extract=extractors, pure=False)
        index = {f.key: i for i, f in enumerate(futures)}
        # Rows come back as they complete, in batches: one round trip per row would cost
        # more than many a file's extraction.
        done = as_completed(futures, with_results=True, raise_errors=False)
        for batch_ in done.batches():
            for future, row in batch_:
                i = index[future.key]
                if future.status == "error" or not isinstance(row, dict):
                    # The worker died with the file (twice): the row says so.
                    error = future.exception()
                    row = {"path": files[i],
                           "error": "not extracted: %s: %s" % (type(error).__name__, error)}
                rows[i] = row
                bar.step(row.get("error"))
                future.release()
    finally:
        bar.close()
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
    df = _table(rows)
    df.attrs["wall_time"] = time.monotonic() - start
    return df


def _table(rows):
    import pandas as pd

    columns = ["path"]
    for row in rows:
        for key in row:
            if key not in ("path", "error") and key not in columns:
                columns.append(key)
    columns.append("error")
    return pd.DataFrame.from_records(rows, columns=columns)


# ---------------------------------------------------------------- extractors

def _finite_extremes(x, y):
    """(max, time of max, min, time of min), NaN samples left out; NaNs for no sample."""
    y = np.asarray(y, dtype=np.float64)
    ok = ~np.isnan(y)
    if not ok.any():
        nan = float("nan")
        return nan, nan, nan, nan
    idx = np.flatnonzero(ok)
    imax = idx[np.argmax(y[ok])]
    imin = idx[np.argmin(y[ok])]
    return float(y[imax]), float(x[imax]), float(y[imin]), float(x[imin])


def _curve_labels(curves):
    """A label per curve: its name, or "signal/name" where names repeat."""
    names = [c.name.strip() for c in curves]
    out = []
    seen = {}
    for c, n in zip(curves, names):
        if names.count(n) > 1:
            n = "%s/%s" % (c.signal.id.strip(), n)
        k = seen.get(n, 0)
        seen[n] = k + 1
        out.append(n if not k else "%s_%d" % (n, k + 1))
    return out


class peaks:
    """peaks(pattern): the maximum and minimum of every curve whose name, ISO code or
    group/signal/curve path matches the shell pattern, with their times:
    "<curve> max", "<curve> t_max", "<curve> min", "<curve> t_min" (time in the
    curve's time unit). Results without curves give nothing."""

    def __init__(self, pattern):
        self.pattern = pattern
        self.name = "peaks(%r)" % pattern

    def __call__(self, result):
        if not isinstance(result, _package.Curves):
            return {}
        curves = result.find(self.pattern)
        row = {}
        for label, c in zip(_curve_labels(curves), curves):
            vmax, tmax, vmin, tmin = _finite_extremes(c.x, c.y)
            row["%s max" % label] = vmax
            row["%s t_max" % label] = tmax
            row["%s min" % label] = vmin
            row["%s t_min" % label] = tmin
        return row


class contour_range:
    """contour_range(part, contour): for an FE part (element contour), FE model (node
    contour) or gas-flow mesh of an animation, the minimum and maximum of the contour over
    all frames, with the element or node ID and the frame time (s) where each first
    occurs (the entity's ``contour_range``): "<part>.<contour> min", "... min id",
    "... min time", and the same for max. A tuple of three contour names is the range of
    their resultant. Curve results give nothing; an animation without the part or the
    contour is an error."""

    def __init__(self, part, contour):
        self.part = part
        self.contour = contour
        label = "/".join(contour) if isinstance(contour, (tuple, list)) else contour
        self.key = "%s.%s" % (part, label)
        self.name = "contour_range(%r, %r)" % (part, contour)

    def __call__(self, result):
        if not isinstance(result, _package.Animation):
            return {}
        entity = result.entity(self.part)
        if not hasattr(entity, "contour_range"):
            raise ValueError("%r has no contours (not an FE part, FE model or gas-flow mesh)" % self.part)
        r = entity.contour_range(self.contour)
        times = result.times
        row = {}
        for which, value, where, frame in (("min", r.min, r.min_id, r.min_frame),
                                           ("max", r.max, r.max_id, r.max_frame)):
            row["%s %s" % (self.key, which)] = float(value)
            row["%s %s id" % (self.key, which)] = int(where) if where is not None else -1
            row["%s %s time" % (self.key, which)] = float(times[frame]) if frame is not None else math.nan
        return row


def _analysis():
    try:
        from . import analysis
    except ImportError as e:  # pragma: no cover - depends on the build
        raise RuntimeError("pypostdata.analysis is not part of this build (%s)" % e) from None
    return analysis


# The filter class an ISO channel code's last character says the channel was recorded with.
_RECORDED_CLASS = {"A": 1000, "B": 600, "C": 180, "D": 60}


# ISO channel codes: test object and position (2), main location (4), fine locations
# (2 + 2), dummy (2), physical dimension (2), direction (1), filter class (1).
def _iso_parts(code):
    if len(code) != 16:
        return None
    return {"object": code[0:2], "location": code[2:6], "fine1": code[6:8], "fine2": code[8:10],
            "dimension": code[12:14], "direction": code[14], "filter": code[15]}


class criteria:
    """criteria(dummy="H3-50M", map=None): the injury criteria of the channels the result
    has, recognised by their ISO channel code (``map`` names a curve for a code where the
    result's own curves carry none: ``{"11HEAD0000H3ACXP": "HEAD_ACC_X"}``), each on the
    curves filtered with its usual class (not again where the code's last character says the
    channel was recorded with it): HIC15 and HIC36 and the head 3 ms level from the head
    acceleration x, y, z or resultant (CFC 1000), the chest 3 ms level (CFC 180), Nij from
    the upper neck Fx, Fz, My (CFC 600), the chest deflection peak and VC (CFC 180), the
    tibia index per tibia (CFC 600), BrIC from the head angular velocity (CFC 60). Keys are prefixed with the test object and position
    ("11 HIC15") where the result holds more than one."""

    def __init__(self, dummy="H3-50M", map=None):
        self.dummy = dummy
        self.map = dict(map or {})
        self.name = "criteria(dummy=%r)" % dummy

    def _channels(self, result):
        """{(object, location, fine1, fine2, dimension, direction): curve}."""
        out = {}
        if not isinstance(result, _package.Curves):
            return out
        curves = result.curves
        named = {}
        for code, curve_name in self.map.items():
            for c in curves:
                if curve_name in (c.name, c.code, c.path):
                    named[code] = c
                    break
        pairs = [(c.code, c) for c in curves if c.code] + list(named.items())
        for code, c in pairs:
            p = _iso_parts(code)
            if p is None:
                continue
            key = (p["object"], p["location"], p["fine1"], p["fine2"], p["dimension"], p["direction"])
            out.setdefault(key, c)
        return out

    def __call__(self, result):
        a = _analysis()
        channels = self._channels(result)
        objects = sorted({k[0] for k in channels})
        row = {}

        def prefix(obj, name):
            return "%s %s" % (obj, name) if len(objects) > 1 else name

        def series(curve, unit, cls):
            t = a.convert(np.asarray(curve.x, dtype=np.float64), curve.time_unit or "s", "s")
            y = a.convert(np.asarray(curve.y, dtype=np.float64), curve.units, unit)
            # A channel recorded with the class it needs is not filtered again.
            if _RECORDED_CLASS.get(curve.code[15:16] if len(curve.code) == 16 else "") == cls:
                return t, y
            dt = float(t[1] - t[0]) if len(t) > 1 else 0.0
            return t, a.cfc(y, dt, cls)

        def get(obj, location, fine1, fine2, dimension, direction):
            return channels.get((obj, location, fine1, fine2, dimension, direction))

        def resultant_of(obj, location, cls):
            """The resultant acceleration (g) of a location: of its x, y, z or its R channel."""
            xyz = [get(obj, location, "00", "00", "AC", d) for d in "XYZ"]
            if all(xyz):
                parts = [series(c, "g", cls) for c in xyz]
                return parts[0][0], a.resultant(*[p[1] for p in parts])
            r = get(obj, location, "00", "00", "AC", "R")
            if r is not None:
                t, y = series(r, "g", cls)
                return t, np.abs(y)
            return None, None

        for obj in objects:
            t, ar = resultant_of(obj, "HEAD", 1000)
            if ar is not None:
                for window, label in ((0.015, "HIC15"), (0.036, "HIC36")):
                    h = a.hic(t, ar, window=window)
                    row[prefix(obj, label)] = float(h.value)
                    row[prefix(obj, label + " t1")] = float(h.t1)
                    row[prefix(obj, label + " t2")] = float(h.t2)
                row[prefix(obj, "head a3ms [g]")] = float(a.a3ms(t, ar))
            t, ar = resultant_of(obj, "CHST", 180)
            if ar is not None:
                row[prefix(obj, "chest a3ms [g]")] = float(a.a3ms(t, ar))
            neck = [get(obj, "NECK", "UP", "00", dim, d) for dim, d in (("FO", "X"), ("FO", "Z"), ("MO", "Y"))]
            if all(neck):
                (t, fx), (_, fz), (_, my) = (series(neck[0], "N", 600), series(neck[1], "N", 600),
                                             series(neck[2], "Nm", 600))
                n = a.nij(t, fx, fz, my, dummy=self.dummy)
                row[prefix(obj, "Nij")] = float(n.value)
                row[prefix(obj, "Nij kind")] = n.kind
                row[prefix(obj, "Nij time")] = float(n.time)
            chest = get(obj, "CHST", "00", "00", "DS", "X")
            if chest is not None:
                t, d = series(chest, "m", 180)
                row[prefix(obj, "chest deflection [mm]")] = float(np.nanmax(np.abs(d)) * 1000.0)
                value, when = a.vc(t, np.abs(d), dummy=self.dummy)
                row[prefix(obj, "VC [m/s]")] = float(value)
                row[prefix(obj, "VC time")] = float(when)
            for side in ("LE", "RI"):
                for level in ("UP", "LO"):
                    tib = [get(obj, "TIBI", side, level, dim, d) for dim, d in (("MO", "X"), ("MO", "Y"), ("FO", "Z"))]
                    if all(tib):
                        (_, mx), (_, my), (_, fz) = (series(tib[0], "Nm", 600), series(tib[1], "Nm", 600),
                                                     series(tib[2], "N", 600))
                        row[prefix(obj, "tibia index %s %s" % (side, level))] = float(
                            a.tibia_index(mx, my, fz, dummy=self.dummy))
            rate = [get(obj, "HEAD", "00", "00", "AV", d) for d in "XYZ"]
            if all(rate):
                w = [series(c, "rad/s", 60)[1] for c in rate]
                row[prefix(obj, "BrIC")] = float(a.bric(*w))
        return row


# The reference of rating(), loaded once per process (per worker) and kept.
_REFERENCES = {}


def _reference(path):
    key = os.path.abspath(os.fsdecode(os.fspath(path)))
    stamp = os.stat(key).st_mtime_ns
    kept = _REFERENCES.get(key)
    if kept is None or kept[0] != stamp:
        result = _package.open(key)
        if not isinstance(result, _package.Curves):
            raise ValueError("the reference %s holds no curves" % key)
        kept = (stamp, result)
        _REFERENCES[key] = kept
    return kept[1]


def _find_curve(curves, name):
    """A curve by name, ISO code or path, else the first one the shell pattern matches."""
    try:
        return curves.curve(name)
    except KeyError as error:
        matches = curves.find(name)
        if matches:
            return matches[0]
        raise error from None


class rating:
    """rating(reference=TEST, map={SIM: TEST}): the ISO/TS 18571 rating of each result
    curve SIM against the curve TEST of the reference curve file (names, ISO codes,
    group/signal/curve paths or shell patterns; read once per worker):
    "<SIM> rating" (overall), "<SIM> grade", and the corridor, phase, magnitude and
    slope scores. Results without curves give nothing; a missing curve is an error."""

    def __init__(self, reference, map):
        if not map:
            raise ValueError("rating needs at least one SIM=TEST pair")
        self.reference = os.fsdecode(os.fspath(reference))
        self.map = dict(map)
        self.name = "rating(%r)" % os.path.basename(self.reference)

    def __call__(self, result):
        a = _analysis()
        if not isinstance(result, _package.Curves):
            return {}
        reference = _reference(self.reference)
        row = {}
        for sim, test in self.map.items():
            r = a.iso18571(_find_curve(reference, test), _find_curve(result, sim))
            row["%s rating" % sim] = float(r.overall)
            row["%s grade" % sim] = r.grade
            for score in ("corridor", "phase", "magnitude", "slope"):
                row["%s %s" % (sim, score)] = float(getattr(r, score))
        return row


# ---------------------------------------------------------------- output

def to_csv(df, path):
    """Writes the study table as CSV (no index column); answers path."""
    df.to_csv(path, index=False)
    return path


def to_hdf(df, path, key="study"):
    """Writes the study table into the HDF5 file path under key (PyTables); answers path.
    Text columns hold "" where a value is missing."""
    out = df.copy()
    for column in out.columns:
        if out[column].dtype == object:
            out[column] = out[column].map(lambda v: "" if v is None or (isinstance(v, float) and math.isnan(v))
                                          else str(v))
    out.to_hdf(path, key=key, mode="w", format="table")
    return path


def plot(df, x, y, path=None, ax=None, label=None):
    """plot(df, x=..., y=..., path=None, ax=None, label=None) -> matplotlib Figure

    One point per variant of y over x (columns of the study table), the failed files
    listed beside the plot; ``label`` names a column to write next to each point.
    Saved to ``path`` when given."""
    import matplotlib

    if ax is None:
        matplotlib.use("Agg", force=False)
    import matplotlib.pyplot as plt

    for column in (x, y):
        if column not in df.columns:
            raise KeyError("the study has no column %r" % column)
    failed = df[df["error"].notna()] if "error" in df.columns else df.iloc[:0]
    good = df.drop(failed.index)
    if ax is None:
        fig, ax = plt.subplots(figsize=(8, 5))
    else:
        fig = ax.figure
    ax.plot(good[x], good[y], "o")
    if label is not None:
        for _, r in good.iterrows():
            ax.annotate(str(r[label]), (r[x], r[y]), fontsize=7, xytext=(3, 3), textcoords="offset points")
    ax.set_xlabel(x)
    ax.set_ylabel(y)
    ax.set_title("%d variants, %d failed" % (len(good), len(failed)))
    if len(failed):
        lines = ["failed:"] + ["%s: %s" % (os.path.basename(str(p)), e) for p, e in
                               zip(failed["path"], failed["error"])][:20]
        if len(failed) > 20:
            lines.append("... and %d more" % (len(failed) - 20))
        fig.subplots_adjust(bottom=0.12 + 0.03 * len(lines))
        fig.text(0.01, 0.01, "\n".join(lines), fontsize=7, va="bottom", family="monospace")
    if path is not None:
        fig.savefig(path)
    return fig
