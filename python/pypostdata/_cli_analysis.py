"""The analysis commands of the pypostdata command line.

    pypostdata criteria FILE [--dummy H3-50M] [--map ROLE=CURVE[:UNIT] ...]
    pypostdata rate SIM TEST --map SIMCURVE=TESTCURVE ... [--cfc CLS] [-o report.png]

``criteria`` finds the channels by ISO channel code (head acceleration, neck forces and
moments, chest acceleration and deflection, tibia moments and force, head angular rate);
curves without codes, such as the program's own time histories, are named with --map
(ROLE one of ROLES below, CURVE a curve name, ISO code or group/signal/curve path, UNIT
the unit where the file gives none). Each criterion is computed after filtering its
channels with the class it prescribes, and printed with that class.
"""

import os
import sys

import numpy as np

import functools

from . import analysis as A
from ._curves import Curves
from ._errors import InputError
from ._open import open_telling

# role -> (ISO code pattern: main location, fine location, dimension, direction), as
# regular parts of the 16 characters: position 2-5 main location, 6-9 fine locations,
# 10-11 dummy, 12-13 physical dimension, 14 direction.
ROLES = {
    "head_ax": ("HEAD", "0000", "AC", "X"), "head_ay": ("HEAD", "0000", "AC", "Y"),
    "head_az": ("HEAD", "0000", "AC", "Z"), "head_ar": ("HEAD", "0000", "AC", "R"),
    "head_wx": ("HEAD", "0000", "AV", "X"), "head_wy": ("HEAD", "0000", "AV", "Y"),
    "head_wz": ("HEAD", "0000", "AV", "Z"),
    "neck_fx": ("NECK", "UP00", "FO", "X"), "neck_fz": ("NECK", "UP00", "FO", "Z"),
    "neck_my": ("NECK", "UP00", "MO", "Y"),
    "chest_ax": ("CHST", "0000", "AC", "X"), "chest_ay": ("CHST", "0000", "AC", "Y"),
    "chest_az": ("CHST", "0000", "AC", "Z"), "chest_ar": ("CHST", "0000", "AC", "R"),
    "chest_d": ("CHST", "0000", "DS", "X"),
}
# Tibia channels come per side and height: TIBI + (LE|RI) + (UP|LO).
TIBIA = {"MO": ("X", "Y"), "FO": ("Z",)}

# ISO channel-code filter letters for the four classes.
_CLASS_LETTER = {1000: "A", 600: "B", 180: "C", 60: "D"}


def _input_errors(command):
    """The analysis answers bad values with ValueError; on the command line that is bad
    input (exit 1 with the message), like the package's own errors."""
    @functools.wraps(command)
    def run(args, out):
        try:
            return command(args, out)
        except ValueError as error:
            raise InputError(str(error)) from error
    return run


def criteria_arguments(crit):
    crit.add_argument("file", metavar="FILE")
    crit.add_argument("--dummy", default=None, choices=A.DUMMIES,
                      help="dummy of the criteria's constants (default H3-50M)")
    crit.add_argument("--map", action="append", default=[], metavar="ROLE=CURVE[:UNIT]",
                      help="use CURVE for ROLE (%s; tibia_<left|right>_<upper|lower>_<mx|my|fz>)"
                           % ", ".join(ROLES))


def rate_arguments(rate):
    rate.add_argument("sim", metavar="SIM")
    rate.add_argument("test", metavar="TEST")
    rate.add_argument("--map", action="append", default=[], required=True, metavar="SIMCURVE=TESTCURVE",
                      help="a pair to rate: a curve of SIM against one of TEST (name, ISO code or path)")
    rate.add_argument("--cfc", type=int, default=None, choices=A.CFC_CLASSES,
                      help="filter both curves of each pair with this class first")
    rate.add_argument("-o", "--output", metavar="OUT.png", help="draw the pairs with their ratings")


# ---------------------------------------------------------------- criteria

def _say_warning(report):
    sys.stderr.write("pypostdata: warning: %s\n" % report)


def _curves_of(path):
    r = open_telling(path, _say_warning)
    if not isinstance(r, Curves):
        r.close()
        raise ValueError("%s: an animation, not curves" % path)
    return r


def _find(result, name, path):
    try:
        return result.curve(name)
    except KeyError:
        pass
    found = result.find(name)
    if not found:
        raise ValueError("%s: no curve named %r" % (path, name))
    return found[0]


class _Channel:
    """A curve chosen for a role: the curve, its unit and the class it was recorded with."""

    def __init__(self, curve, units=None):
        self.curve = curve
        self.units = units if units is not None else curve.units
        code = getattr(curve, "code", "") or ""
        self.recorded = {v: k for k, v in _CLASS_LETTER.items()}.get(code[15:16]) if len(code) == 16 else None
        self.label = code or curve.name

    def filtered(self, cls):
        """(curve data filtered with cls, or as recorded when the code says cls, label)."""
        data = A.CurveData(self.curve.x, self.curve.y, self.units, self.curve.time_unit or "s",
                           self.curve.name, getattr(self.curve, "code", ""))
        if self.recorded == cls:
            return data, "CFC %d (as recorded)" % cls
        return A.cfc(data, cls), "CFC %d" % cls


def _by_code(result):
    """role -> channel for the curves with ISO codes (the first of each role)."""
    found = {}
    for c in result.curves:
        code = (c.code or "").upper()
        if len(code) != 16:
            continue
        main, fine, dim, direction = code[2:6], code[6:10], code[12:14], code[14]
        for role, (m, f, d, x) in ROLES.items():
            if (m, f, d, x) == (main, fine, dim, direction) and role not in found:
                found[role] = _Channel(c)
        if main == "TIBI" and fine[:2] in ("LE", "RI") and fine[2:] in ("UP", "LO") and dim in TIBIA \
                and direction in TIBIA[dim]:
            role = "tibia_%s_%s_%s" % ({"LE": "left", "RI": "right"}[fine[:2]],
                                       {"UP": "upper", "LO": "lower"}[fine[2:]],
                                       {"MO": "m", "FO": "f"}[dim] + direction.lower())
            found.setdefault(role, _Channel(c))
    return found


def _parse_map(items):
    out = {}
    for item in items:
        role, sep, rest = item.partition("=")
        if not sep or not role or not rest:
            raise ValueError("--map %r is not ROLE=CURVE[:UNIT]" % item)
        name, _, unit = rest.rpartition(":") if ":" in rest else (rest, "", "")
        if role not in ROLES and not role.startswith("tibia_"):
            raise ValueError("--map: unknown role %r" % role)
        out[role] = (name, unit or None)
    return out


def _has_constants(criterion, dummy):
    return any(r[0] == criterion and r[1] == dummy for r in A.DUMMY_CONSTANTS)


def _criteria_rows(channels, dummy):
    """(criterion, channels, filter, value) rows of what the channels allow."""
    rows = []
    missing = "no constants for %s" % dummy

    def get(*roles):
        return [channels.get(r) for r in roles]

    def head_resultant(cls):
        ax, ay, az, ar = get("head_ax", "head_ay", "head_az", "head_ar")
        if ax and ay and az:
            parts = [c.filtered(cls) for c in (ax, ay, az)]
            return A.resultant(*[p[0] for p in parts]), parts[0][1], "head a x/y/z"
        if ar:
            data, f = ar.filtered(cls)
            return data, f, ar.label
        return None

    head = head_resultant(1000)
    if head:
        a, f, label = head
        h15 = A.hic(a, window=0.015)
        h36 = A.hic(a, window=0.036)
        unit = a.time_unit
        rows.append(("HIC15", label, f, "%.1f (%g to %g %s)" % (h15.value, h15.t1, h15.t2, unit)))
        rows.append(("HIC36", label, f, "%.1f (%g to %g %s)" % (h36.value, h36.t1, h36.t2, unit)))
        rows.append(("head 3 ms", label, f, "%.2f g" % A.a3ms(A.CurveData(a.x, A.convert(a.y, a.units, "g"),
                                                                         "g", a.time_unit))))
    cx, cy, cz, cr = get("chest_ax", "chest_ay", "chest_az", "chest_ar")
    if cx and cy and cz or cr:
        if cx and cy and cz:
            parts = [c.filtered(180) for c in (cx, cy, cz)]
            chest, f, label = A.resultant(*[p[0] for p in parts]), parts[0][1], "chest a x/y/z"
        else:
            (chest, f), label = cr.filtered(180), cr.label
        g = A.convert(chest.y, chest.units, "g")
        rows.append(("chest 3 ms", label, f, "%.2f g" % A.a3ms(A.CurveData(chest.x, g, "g", chest.time_unit))))
    fx, fz, my = get("neck_fx", "neck_fz", "neck_my")
    if fx and fz and my:
        parts = [c.filtered(600) for c in (fx, fz, my)]
        if _has_constants("nij", dummy):
            r = A.nij(*[p[0] for p in parts], dummy=dummy)
            text = "%.3f %s at %g %s" % (r.value, r.kind, r.time, parts[0][0].time_unit)
        else:
            text = missing
        rows.append(("Nij", "upper neck Fx/Fz/My", parts[0][1], text))
    d = channels.get("chest_d")
    if d:
        data, f = d.filtered(180)
        if _has_constants("vc", dummy):
            r = A.vc(data, dummy=dummy)
            text = "%.3f m/s at %g %s" % (r.value, r.time, data.time_unit)
        else:
            text = missing
        rows.append(("VC", d.label, f, text))
        peak, f600 = d.filtered(600)
        defl = A.convert(peak.y, peak.units, "mm")
        rows.append(("chest deflection", d.label, f600, "%.1f mm" % np.max(np.abs(defl))))
    for side in ("left", "right"):
        for height in ("upper", "lower"):
            mx, myy, fzz = (channels.get("tibia_%s_%s_%s" % (side, height, k)) for k in ("mx", "my", "fz"))
            if mx and myy and fzz:
                parts = [c.filtered(600) for c in (mx, myy, fzz)]
                text = missing
                if _has_constants("tibia_index", dummy):
                    text = "%.3f" % A.tibia_index(*[p[0] for p in parts], dummy=dummy)
                rows.append(("tibia index %s %s" % (side, height), "tibia Mx/My/Fz", parts[0][1], text))
    wx, wy, wz = get("head_wx", "head_wy", "head_wz")
    if wx and wy and wz:
        parts = [c.filtered(60) for c in (wx, wy, wz)]
        rows.append(("BrIC", "head w x/y/z", parts[0][1], "%.3f" % A.bric(*[p[0] for p in parts])))
    return rows


@_input_errors
def cmd_criteria(args, out):
    result = _curves_of(args.file)
    try:
        channels = _by_code(result)
        for role, (name, unit) in _parse_map(args.map).items():
            channels[role] = _Channel(_find(result, name, args.file), unit)
        dummy = args.dummy or "H3-50M"
        rows = _criteria_rows(channels, dummy)
        if not rows:
            raise ValueError("%s: no channel of a criterion recognised (name them with --map ROLE=CURVE)"
                             % args.file)
        out.write("%s, dummy %s\n" % (os.path.basename(args.file), dummy))
        widths = [max(len(r[k]) for r in rows) for k in range(3)]
        for r in rows:
            out.write("%-*s  %-*s  %-*s  %s\n" % (widths[0], r[0], widths[1], r[1], widths[2], r[2], r[3]))
    finally:
        result.close()


# ---------------------------------------------------------------- rate

def _pairs(items):
    pairs = []
    for item in items:
        sim, sep, test = item.partition("=")
        if not sep or not sim or not test:
            raise ValueError("--map %r is not SIMCURVE=TESTCURVE" % item)
        pairs.append((sim, test))
    return pairs


@_input_errors
def cmd_rate(args, out):
    pairs = _pairs(args.map)
    sim, test = _curves_of(args.sim), None
    try:
        test = _curves_of(args.test)
        rated = []
        for s_name, t_name in pairs:
            s, t = _find(sim, s_name, args.sim), _find(test, t_name, args.test)
            sd = A.CurveData(s.x, s.y, s.units, s.time_unit or "s", s.name)
            td = A.CurveData(t.x, t.y, t.units, t.time_unit or "s", t.name)
            if args.cfc:
                sd, td = A.cfc(sd, args.cfc), A.cfc(td, args.cfc)
            r = A.iso18571(td, sd)
            rated.append((s_name, t_name, sd, td, r))
            out.write("%s = %s: corridor %.3f  phase %.3f  magnitude %.3f  slope %.3f  overall %.3f  %s\n"
                      % (s_name, t_name, r.corridor, r.phase, r.magnitude, r.slope, r.overall, r.grade))
        if args.output:
            _draw(rated, args.output)
    finally:
        sim.close()
        if test is not None:
            test.close()


def _draw(rated, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(rated), 1, figsize=(8, 3 * len(rated)), squeeze=False)
    for ax, (s_name, t_name, sd, td, r) in zip(axes[:, 0], rated):
        ts = A._time_factor(td.time_unit)
        ss = A._time_factor(sd.time_unit)
        y = sd.y
        if td.units and sd.units and td.units.strip() != sd.units.strip():
            y = A.convert(sd.y, sd.units, td.units)
        ax.plot(td.x * ts, td.y, label="test: %s" % t_name)
        ax.plot(sd.x * ss, y, label="simulation: %s" % s_name)
        ax.set_title("%s: overall %.3f (%s) - corridor %.3f, phase %.3f, magnitude %.3f, slope %.3f"
                     % (t_name, r.overall, r.grade, r.corridor, r.phase, r.magnitude, r.slope), fontsize="small")
        ax.set_xlabel("time [s]")
        ax.set_ylabel("[%s]" % td.units if td.units else "value")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
