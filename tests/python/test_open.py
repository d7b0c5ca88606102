"""pypostdata.open on every kind of file, frames on demand or at once, lookup,
iteration, the context manager and the load errors."""

import os
import pathlib
import shutil
import warnings

import numpy as np
import pytest

import pypostdata
from pypostdata import _open
from conftest import (ANIMATIONS, CURVE_FILES, DATA, MESH_FILES, iso_mme, iso_mme_set_with_a_gap,
                      skip_without_converter)


@pytest.mark.parametrize("name", ANIMATIONS)
def test_animations_open(name):
    skip_without_converter(name)
    with pypostdata.open(DATA / name, frames="all") as a:
        assert isinstance(a, pypostdata.Animation)
        assert a.frames_loaded == a.frames_announced > 0
        if ANIMATIONS[name]:
            body = a.entity(ANIMATIONS[name]).values
            assert body.shape == (7,) and np.isfinite(body).all()
            # A body's orientation is a unit quaternion.
            assert np.linalg.norm(body[3:]) == pytest.approx(1.0, abs=1e-3)
        assert a.fe_models or name not in MESH_FILES
        for model in a.fe_models:
            xyz = model.nodes(a.frames_loaded - 1)
            assert xyz.shape == (model.node_count, 3) and model.node_count > 0
            for part in model.parts:
                assert part.topology.max() < model.node_count
    assert a.closed


@pytest.mark.parametrize("name", CURVE_FILES)
def test_curve_files_open(name):
    with pypostdata.open(DATA / name) as c:
        assert isinstance(c, pypostdata.Curves)
        assert c.curves, name
        for curve in c.curves:
            assert len(curve.x) == len(curve.y) == len(curve)


def test_the_iso_mme_sample_keeps_its_channel_code():
    with pypostdata.open(iso_mme()) as c:
        curve = c.curve("24NECKUP00P2MOZP")
        assert curve.code == "24NECKUP00P2MOZP"
        assert curve.name == "Neck Upper Moment Z, IDN P1.5"
        assert curve.units == "Nm" and c.time_unit == "s"
        assert len(curve) == 6000
        assert curve.x[0] == pytest.approx(-0.1) and curve.x[1] - curve.x[0] == pytest.approx(1e-4)
        # Kept through a copy of the curve as well.
        copy = pypostdata.CDPlotCurve(curve._proxy)
        assert copy.channelCode() == "24NECKUP00P2MOZP"


def test_a_list_with_missing_channel_files_loads_with_a_warning(tmp_path):
    path = iso_mme_set_with_a_gap(tmp_path)
    with pytest.warns(pypostdata.LoadWarning) as record:
        c = pypostdata.open(path)
    assert len(record) == 1
    warning = record[0].message
    assert isinstance(warning, UserWarning) and "LoadWarning" in pypostdata.__all__
    assert warning.path == str(path) and warning.reader == "channel-file reader"
    assert warning.message == "Channel files skipped because they could not be read: %s" % (tmp_path / "run.003")
    assert str(warning) == "%s: %s (reader channel-file reader)" % (path, warning.message)
    assert record[0].filename == __file__  # said where the script opened the file
    # The result is whole and keeps the report; the invalid channel keeps its flag.
    assert c.load_report is warning
    assert [(x.name, x.valid) for x in c.curves] == [("Head X", True), ("Chest X", False)]


def test_a_load_without_report_warns_nothing(tmp_path):
    # A ".csv" file that the program's own CSV dialect refuses and the sniffed reading
    # reads: the refusal is no report on the result.
    logger = tmp_path / "logger.csv"
    logger.write_text(_logger_export("23,24,-23"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for path in (DATA / "th" / "sled.frc", DATA / "iso" / "dummy.chn", DATA / "kn3" / "sled.kn3", logger):
            with pypostdata.open(path) as r:
                assert r.load_report is None


def test_the_iso_mme_sample_names_its_missing_channel_files():
    path = iso_mme()
    with pytest.warns(pypostdata.LoadWarning) as record:
        c = pypostdata.open(path)
    warning = c.load_report
    assert [r.message for r in record] == [warning]
    assert warning.reader == "channel-file reader"
    assert warning.message.startswith("Channel files skipped because they could not be read: ")
    named = warning.message.split(": ", 1)[1].split(", ")
    assert named == [str(path.parent / ("test.%03d" % k)) for k in range(2, 80)]
    assert len(c.curves) == 1 and c.curves[0].valid


def test_frames_load_on_demand():
    a = pypostdata.open(DATA / "kn3" / "sled.kn3")
    assert a.frames_loaded == 0 and len(a) == a.frames_announced == 20
    third = a.frame(2)
    assert a.frames_loaded == 3 and third.number == 3
    assert third.time == pytest.approx(0.01)
    last = a.frame(-1)
    assert last.index == 19 and a.frames_loaded == 20
    with pytest.raises(IndexError):
        a.frame(20)
    # Iteration selects each frame in turn.
    seen = [(f.index, a.entity("Body_1").values[0]) for f in a]
    assert [i for i, _ in seen] == list(range(20))
    assert seen[4][1] == a.entity("Body_1").values_at(4)[0]


def test_progress_is_reported_per_frame():
    calls = []
    pypostdata.open(DATA / "kn3" / "sled.kn3", frames="all", progress=lambda d, t: calls.append((d, t)))
    assert calls == [(i, 20) for i in range(1, 21)]


def test_lookup_and_iteration():
    a = pypostdata.open(DATA / "kn3" / "sled.fai")
    names = [e.id for e in a.walk()]
    assert names[0] == "Entities" and "FEModel_1" in names
    system = a.entities[0]
    assert system["Body_2"].id == "Body_2"
    assert [e.id for e in a.find("Body_*")] == ["Body_1", "Body_2", "Body_3"]
    with pytest.raises(KeyError):
        a.entity("nothing")
    c = pypostdata.open(DATA / "th" / "sled.frc")
    group = c["Belt and restraint forces"]
    assert [s.id for s in group] == ["Shoulder belt", "Lap belt"]
    assert group["Lap belt"].curves[0].units == "N"
    assert [x.name for x in c.find("*/Lap belt/*")] == ["Force ", "Elongation "]


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode])
def test_paths_of_every_type(kind):
    assert pypostdata.open(kind(str(DATA / "th" / "sled.frc"))).curves


def test_a_name_that_is_not_utf8(tmp_path):
    name = os.path.join(os.fsencode(tmp_path), b"sled-\xff.frc")
    shutil.copy(DATA / "th" / "sled.frc", name)
    assert pypostdata.open(name).curves
    # The flat function takes the same name.
    loader = pypostdata.CFLThLoader()
    assert loader.fnLoadModel(name) is not None


@pytest.mark.parametrize("raw, shown", [
    ("\u00b5m".encode("cp1252"), "\u00b5m"),          # Windows-1252 / Latin-1 micro sign
    ("\u00b5m".encode("utf-8"), "\u00b5m"),           # the same text in UTF-8
    (b"N\x80m", "N\u20acm"),                          # a byte only Windows-1252 defines
    (b"N\x81m", "N\x81m"),                            # one it leaves undefined: its Latin-1 control
])
def test_texts_that_are_not_utf8_are_read_as_windows_1252(tmp_path, raw, shown):
    path = tmp_path / "strain.001"
    path.write_bytes(b"Channel code                :11STRN0000WSSTXP\n"
                     b"Name of the channel         :Gauge " + raw + b"\n"
                     b"Sampling interval           :0.0001\n"
                     b"Unit                        :" + raw + b"\n"
                     b"Time of first sample        :0\n"
                     b"Number of samples           :2\n1.0\n2.0\n")
    curve = pypostdata.open(path).curves[0]
    assert (curve.units, curve.name.strip()) == (shown, "Gauge " + shown)
    # The flat layer keeps the file's bytes.
    loader = pypostdata.CFLThLoader()
    flat = loader.fnLoadModel(str(path)).asPlotData().fnGetPlotGroup(0).fnGetPlotSignal(0).fnGetPlotCurve(0)
    assert flat.fnGetUnits().encode("utf-8", "surrogateescape") == raw


def test_load_errors_carry_number_reader_and_message(tmp_path):
    fai = tmp_path / "alone.fai"
    shutil.copy(DATA / "kn3" / "sled.fai", fai)
    with pytest.raises(pypostdata.LoadError) as info:
        pypostdata.open(fai)
    assert info.value.errno == 1109
    assert info.value.message == pypostdata.ERROR_TEXTS[1109]
    assert "alone.fai" in str(info.value) and "1109" in str(info.value)

    binary = tmp_path / "noise.frc"
    binary.write_bytes(bytes(range(256)) * 4)
    with pytest.raises(pypostdata.LoadError) as info:
        pypostdata.open(binary)
    # The general loader ends a search that no loader claimed with 1105 and the curve
    # loader's reason.
    assert info.value.errno == 1105 and info.value.reader == "time-history reader"
    assert "does not match the format" in info.value.message

    with pytest.raises(FileNotFoundError):
        pypostdata.open(tmp_path / "missing.kn3")
    with pytest.raises(IsADirectoryError):
        pypostdata.open(tmp_path)


# (loader, file, its error number, whether the loader words the reason itself)
REAL_FAILURES = [
    ("CFLGeneralLoader", "noise.frc", 1105, True),
    ("CFLHdf5Loader", "th/sled.frc", 1105, False),
    ("CFLKn3Loader", "th/sled.frc", 1107, False),
    ("CFLThLoader", "noise.frc", 1107, True),
    ("CFLGeneralLoader", "alone.cntani", 1108, False),
    ("CFLGeneralLoader", "alone.fai", 1109, False),
    ("CFLGeneralLoader", "bad.igs", 1113, True),
]


@pytest.mark.parametrize("loader, name, number, worded", REAL_FAILURES)
def test_error_texts_are_what_the_loaders_answer(loader, name, number, worded, tmp_path):
    made = {"noise.frc": lambda p: p.write_bytes(bytes(range(256)) * 4),
            "alone.cntani": lambda p: shutil.copy(DATA / "kn3" / "sled.cntani", p),
            "alone.fai": lambda p: shutil.copy(DATA / "kn3" / "sled.fai", p),
            "bad.igs": lambda p: p.write_text("not IGES\n")}
    path = tmp_path / name
    if name in made:
        made[name](path)
    else:
        path = DATA / name
    skip_without_converter(name)
    real = getattr(pypostdata, loader)()
    assert real.fnLoadModel(path) is None
    error = pypostdata.LoadError(path, real.fnGetErrorNum(), real.readerName(), real.errorMessage())
    assert error.errno == number
    assert error.message == (real.errorMessage() if worded else pypostdata.ERROR_TEXTS[number])
    assert bool(real.errorMessage()) == worded


def test_every_error_number_has_a_text_and_a_real_failure():
    numbers = set(pypostdata._pypostdata._package_error_numbers().values()) - {pypostdata.ERR_NONE}
    assert set(pypostdata.ERROR_TEXTS) == numbers == {number for _, _, number, _ in REAL_FAILURES}


def test_open_goes_through_the_general_loader(monkeypatch):
    made = []
    real = pypostdata.CFLGeneralLoader

    class Counting(real):
        def __init__(self):
            super().__init__()
            made.append(self)

    monkeypatch.setattr(_open._proxies, "CFLGeneralLoader", Counting)
    with pypostdata.open(DATA / "kn3" / "sled.fai", frames="all") as a:
        assert a.frames_loaded == 20
    with pypostdata.open(DATA / "hdf5" / "sled_anim.h5") as a:
        assert a.frame(-1).number == 10  # frames on demand, delivered by the HDF5 loader
    with pypostdata.open(DATA / "th" / "sled.frc") as c:
        assert c.curves
    assert len(made) == 3


def test_help_shows_signatures_and_meanings():
    assert "open(path" in pypostdata.open.__doc__
    assert "-2" in pypostdata.Animation.load_next_frame.__doc__
    assert "quaternion" in pypostdata.Entity.__doc__
    assert "1109" in pypostdata.LoadError.__doc__
    doc = pypostdata._pypostdata.CDAnimationData_fnLoadFrame.__doc__
    assert "fnLoadFrame(int iCurrentFrameIndex, int iReferenceFrameIndex = -1) -> bool" in doc


def test_a_package_without_the_module_says_so(tmp_path):
    import subprocess
    import sys

    package = tmp_path / "pypostdata"
    package.mkdir()
    source = pathlib.Path(pypostdata.__file__).parent
    for name in source.glob("*.py"):
        if name.name != "pypostdata.py":  # the generated proxy module
            shutil.copy(name, package / name.name)
    result = subprocess.run([sys.executable, "-c", "import pypostdata"], capture_output=True, text=True,
                            cwd=tmp_path, env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert result.returncode == 1
    assert "ImportError: pypostdata: the extension module _pypostdata" in result.stderr


def _logger_export(row23):
    rows = ["%d,%d,%d" % (k, 2 * k, -k) for k in range(40)]
    rows[23] = row23
    return "Logger export\nDate: 2026-05-01\nRate: 100 Hz\nTime;Ch1;Ch2\n" + "\n".join(rows) + "\n"


@pytest.mark.parametrize("suffix", [".csv", ".txt"])
def test_a_logger_export_with_words_for_missing_samples(tmp_path, suffix):
    path = tmp_path / ("logger" + suffix)
    path.write_text(_logger_export("23,NaN,-Inf"))
    with pypostdata.open(path) as c:
        ch1, ch2 = c.curves
        assert len(ch1) == 40 and np.isnan(ch1.y[23]) and ch2.y[23] == -np.inf
        assert ch1.y[24] == 48 and ch2.x[23] == 23

    # A value that is no number is refused, and the message says where.
    path.write_text(_logger_export("23,ERR,-23"))
    with pytest.raises(pypostdata.LoadError) as info:
        pypostdata.open(path)
    assert "At line 28, column 2: 23,ERR,-23\nCannot convert the value" in info.value.message


def test_hdf4_curves_of_an_unusable_sample_rate_go_over_their_sample_numbers(tmp_path):
    from pyhdf.SD import SD, SDC

    path = tmp_path / "rates.hdf"
    sd = SD(str(path), SDC.WRITE | SDC.CREATE)
    for name, rate in (("X", "1000"), ("Y", "0")):
        sds = sd.create("A_" + name, SDC.FLOAT32, (5,))
        sds[:] = np.arange(5, dtype=np.float32) + 1
        for key, text in (("CHANNEL_NAME", name), ("SUB_LOCATION_NAME", "A"),
                          ("ENGINEERING_UNITS", "g"), ("FP_SAMPLE_RATE", rate)):
            setattr(sds, key, text)
        sds.endaccess()
    sd.end()
    with pypostdata.open(path) as c:
        x, y = c.curves
        np.testing.assert_array_equal(x.x, np.arange(5) / 1000.0)
        np.testing.assert_array_equal(y.x, np.arange(5))
        np.testing.assert_array_equal(y.y, np.arange(5) + 1)


def test_hdf4_values_read_from_the_file_and_by_the_library_are_the_floats_widened(tmp_path):
    """Plain float data sets are read from the file by the loader itself, compressed ones
    by the library: either way every value is its float widened, bit for bit (NaN, -0,
    infinities, subnormals; curves long enough to be read in several stretches)."""
    from pyhdf.SD import SD, SDC, SDS

    special = np.array([np.nan, -0.0, 0.0, np.inf, -np.inf, 1e-45, -1e-45, 3.4028235e38, -1.5],
                       dtype=np.float32)
    rng = np.random.default_rng(3)
    sets = {"plain": np.concatenate([special, rng.standard_normal(600000).astype(np.float32)]),
            "short": special[::-1].copy(),
            "packed": np.concatenate([rng.standard_normal(70000).astype(np.float32), special])}
    path = tmp_path / "values.hdf"
    sd = SD(str(path), SDC.WRITE | SDC.CREATE)
    for name, values in sets.items():
        sds = sd.create(name, SDC.FLOAT32, (len(values),))
        if name == "packed":
            sds.setcompress(SDC.COMP_DEFLATE, 6)
        sds[:] = values
        for key, text in (("CHANNEL_NAME", name), ("SUB_LOCATION_NAME", "A"),
                          ("ENGINEERING_UNITS", "g"), ("FP_SAMPLE_RATE", "1000")):
            setattr(sds, key, text)
        sds.endaccess()
    sd.end()
    with pypostdata.open(path) as c:
        got = {curve.name: curve.y for curve in c.curves}
    assert sorted(got) == sorted(sets)
    for name, values in sets.items():
        np.testing.assert_array_equal(got[name].view(np.uint64), values.astype(np.float64).view(np.uint64),
                                      err_msg=name)
