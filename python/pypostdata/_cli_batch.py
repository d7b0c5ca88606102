"""pypostdata batch: a design study over many result files (see pypostdata.batch).

    pypostdata batch 'runs/*/result.h5' --peaks 'Head*' --rate-against test.chn \\
        --map SIM=TEST -o study.csv [--scheduler tcp://host:8786] [--workers N]

Prints a summary (files, failed, wall time) on standard error and exits with 1
when any file failed.
"""

import os
import sys


def _pair(text):
    import argparse

    name, sep, other = text.partition("=")
    if not sep or not name or not other:
        raise argparse.ArgumentTypeError("a SIM=TEST pair, not %r" % text)
    return name, other


def _part_contour(text):
    import argparse

    part, sep, contour = text.rpartition(":")
    if not sep or not part or not contour:
        raise argparse.ArgumentTypeError("a PART:CONTOUR pair, not %r" % text)
    return part, contour


def batch_arguments(p):
    """The options of pypostdata batch."""
    p.description = ("Maps extractors over many result files with Dask and writes one row per "
                     "file (path, values, error).")
    p.add_argument("files", nargs="+", metavar="PATTERN",
                   help="result files or glob patterns (quote them: 'runs/*/result.h5')")
    p.add_argument("--peaks", action="append", default=[], metavar="PATTERN",
                   help="maximum and minimum, with their times, of the curves matching PATTERN")
    p.add_argument("--criteria", action="store_true",
                   help="injury criteria of the channels recognised by ISO code (or --map CODE=CURVE)")
    p.add_argument("--dummy", default="H3-50M", help="dummy of --criteria (default H3-50M)")
    p.add_argument("--contour", action="append", default=[], type=_part_contour, metavar="PART:CONTOUR",
                   help="minimum and maximum of an FE contour over all frames, with where and when")
    p.add_argument("--rate-against", metavar="TEST", help="curve file to rate against (ISO/TS 18571)")
    p.add_argument("--map", action="append", default=[], type=_pair, metavar="SIM=TEST",
                   help="a result curve and its reference curve for --rate-against (names, ISO codes "
                        "or patterns); with --criteria alone CODE=CURVE")
    p.add_argument("-o", "--output", metavar="OUT.csv|OUT.h5",
                   help="the table as CSV, or HDF5 (.h5/.hdf5); printed when absent")
    p.add_argument("--scheduler", metavar="tcp://HOST:8786", help="a running Dask scheduler")
    p.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster")
    p.add_argument("--no-progress", action="store_true", help="no progress bar")


def cmd_batch(args, out):
    from . import batch
    from ._errors import InputError, UsageError

    extract = [batch.peaks(pattern) for pattern in args.peaks]
    extract += [batch.contour_range(part, contour) for part, contour in args.contour]
    if args.rate_against:
        if not os.path.exists(args.rate_against):
            raise InputError("%s: no such file" % args.rate_against)
        if not args.map:
            raise UsageError("--rate-against needs at least one --map SIM=TEST")
        extract.append(batch.rating(reference=args.rate_against, map=dict(args.map)))
    if args.criteria:
        extract.append(batch.criteria(dummy=args.dummy, map=None if args.rate_against else dict(args.map)))
    if not extract:
        raise UsageError("nothing to extract: give --peaks, --criteria, --contour or --rate-against")
    if args.workers is not None and args.workers < 1:
        raise UsageError("--workers must be at least 1")
    try:
        df = batch.run(args.files, extract, scheduler=args.scheduler, workers=args.workers,
                       progress=not args.no_progress and sys.stderr.isatty())
    except ValueError as error:  # a pattern without a match
        raise InputError(str(error)) from error
    if args.output:
        if args.output.lower().endswith((".h5", ".hdf5", ".hdf")):
            batch.to_hdf(df, args.output)
        else:
            batch.to_csv(df, args.output)
    else:
        out.write(df.to_csv(index=False))
    failed = df[df["error"].notna()]
    for path, error in zip(failed["path"], failed["error"]):
        sys.stderr.write("pypostdata batch: %s: %s\n" % (path, error))
    sys.stderr.write("files %d, failed %d, wall time %.2f s\n" % (len(df), len(failed), df.attrs["wall_time"]))
    return 1 if len(failed) else 0
