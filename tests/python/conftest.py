"""Shared fixtures: the extension module and small results built from Python."""

import pytest

import pypostdata  # registers the proxy classes
from pypostdata import _pypostdata

ENTITY_BODY = 1
ENTITY_FE_MODEL = 10
ENTITY_FE_PART = 11
ENTITY_SYSTEM = 19


@pytest.fixture
def m():
    return _pypostdata


def float_array(values):
    array = _pypostdata.new_floatArray(len(values))
    for i, v in enumerate(values):
        _pypostdata.floatArray___setitem__(array, i, v)
    return array


def adopt(obj):
    """Hands a script-built object to a library container, which then owns it."""
    obj.disown()
    return obj


class Animation:
    """An animation of one system with a body (7 floats per frame) and an FE
    model of two nodes (6 floats) holding one part; three frames whose values
    are frame * 100 + position."""

    FRAMES = 3
    FRAME_SIZE = 13

    def __init__(self):
        m = _pypostdata
        self.data = m.new_CDAnimationData("model.kn3")
        cur = m.CDAnimationData_fnGetCurrentFrame(self.data)
        ref = m.CDAnimationData_fnGetReferenceFrame(self.data)
        self.system = adopt(m.new_CADEntityCollection(None, "Entities", ENTITY_SYSTEM, ENTITY_SYSTEM, cur, ref))
        self.body = adopt(m.new_CADEntityData(self.system, "Body1", ENTITY_BODY, ENTITY_BODY, cur, ref))
        self.fe_model = adopt(m.new_CADFeModelColl(self.system, "Model1", ENTITY_FE_MODEL, ENTITY_FE_MODEL, cur, ref))
        self.part = adopt(m.new_CADFePartColl(self.fe_model, "Part1", ENTITY_FE_PART, ENTITY_FE_PART, cur, ref))
        m.CADFeModelColl_fnSetNoOfNodes(self.fe_model, 2)
        m.CADFeModelColl_fnAddNodeContourString(self.fe_model, "STRESS")
        m.CADEntityCollection_fnAddEntityData(self.fe_model, self.part)
        m.CADEntityCollection_fnAddEntityData(self.system, self.body)
        m.CADEntityCollection_fnAddEntityData(self.system, self.fe_model)
        m.CDAnimationData_fnAddGenericEntity(self.data, self.system)
        m.CDAnimationData_fnUpdateOffset(self.data)
        for frame in range(self.FRAMES):
            values = float_array([frame * 100 + i for i in range(self.FRAME_SIZE)])
            m.CDAnimationData_fnAddFrameData(self.data, values)
            m.CDAnimationData_fnAddTimeInfo(self.data, "%f" % (frame * 0.001), frame)
            m.CADFeModelColl_fnAddNodeContourFrameData(self.fe_model, float_array([frame, -frame]))


@pytest.fixture
def animation():
    return Animation()


@pytest.fixture
def plot():
    """A plot result with one group "G" of one signal "S" of one curve "C"."""
    m = _pypostdata
    data = m.new_CDPlotData("curves.csv")
    group = adopt(m.new_CDPlotGroup())
    signal = adopt(m.new_CDPlotSignal())
    curve = adopt(m.new_CDPlotCurve())
    m.CDPlotGroup_fnSetGroupID(group, "G")
    m.CDPlotSignal_fnSetPlotSignalID(signal, "S")
    m.CDPlotCurve_fnSetChannelName(curve, "C")
    m.CDPlotSignal_fnAddPlotCurve(signal, curve)
    m.CDPlotGroup_fnAddPlotSignal(group, signal)
    m.CDPlotData_fnAddPlotGroup(data, group)
    return data


# ---------------------------------------------------------------- sample files

import functools
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "examples" / "data"
SAMPLES = pathlib.Path(os.environ.get("POSTDATA_SAMPLES_DIR") or ROOT.parent / "shared" / "samples")
ISO_MME = SAMPLES / "iso-mme" / "test.CHN"

# One bundled file of every kind the loaders read, and the result kind. Animations
# name an entity with values per frame (None for geometry without any) and FE models.
ANIMATIONS = {"kn3/sled.kn3": "Body_1", "kn3/sled.fai": "Body_1", "kn3/sled.cntani": "Body_1",
              "hdf5/sled_anim.h5": "Pelvis", "iges/bracket.igs": None}
ANIMATION_FILES = list(ANIMATIONS)
CURVE_FILES = ["th/sled.frc", "th/sled.lac", "th/contact.energy", "th/contact.enggrp",
               "iso/sled.iso", "iso/fixed.iso", "iso/run4130.iso", "iso/dummy.chn", "iso/rig.dat",
               "iso/belt.c01", "csv/sled_run.csv", "csv/dummy_ms.csv", "csv/scope.tsv",
               "csv/logger.txt", "diadem/sled.dat", "hdf4/sled_test.hdf", "hdf5/sled_th.h5"]
# An animation with FE models of every format, for the mesh export.
MESH_FILES = ["kn3/sled.fai", "hdf5/sled_anim.h5", "iges/bracket.igs"]


@functools.lru_cache(maxsize=None)
def _converter_missing():
    loader = pypostdata.CFLGeneralLoader()
    result = loader.fnLoadModel(DATA / "iges" / "bracket.igs")
    if result is not None:
        _pypostdata.delete_CDGenericData(result)
        return ""
    message = loader.errorMessage()
    return message if loader.fnGetErrorNum() == 1113 and "No converter program" in message else ""


def skip_without_converter(name):
    """IGES files load through the converter program, which a build may leave out."""
    if name.lower().endswith((".igs", ".iges")) and _converter_missing():
        pytest.skip("this build has no converter: %s" % _converter_missing())


def iso_mme():
    if not ISO_MME.exists():
        pytest.skip("the ISO-MME sample folder is absent (%s)" % ISO_MME.parent)
    return ISO_MME


def iso_mme_channel(code, name, unit="g", values=(1, 2, 3), invalid=False):
    """An ISO-MME channel file in the plain-key layout; "Errors occurred :yes" marks it invalid."""
    lines = ["Data format edition number  :1.6",
             "Channel code                :" + code,
             "Name of the channel         :" + name,
             "Reference channel           :implicit",
             "Sampling interval           :0.5",
             "Unit                        :" + unit,
             "Time of first sample        :0",
             "Number of samples           :%d" % len(values)]
    if invalid:
        lines.append("Errors occurred             :yes")
    lines.append("Data status                 :ok")
    return "\n".join(lines + [str(v) for v in values]) + "\n"


def iso_mme_set(folder, channels):
    """folder/run.chn listing one channel per entry of channels, and run.001, run.002, ...
    holding the channel files of the entries that are not None (the others are missing)."""
    listing = ["Instrumentation standard    :SAEJ211", "Number of channels          :%d" % len(channels)]
    for k, text in enumerate(channels, 1):
        listing.append("Name of channel %03d         :CODE%03d" % (k, k))
        if text is not None:
            (folder / ("run.%03d" % k)).write_text(text)
    path = folder / "run.chn"
    path.write_text("\n".join(listing) + "\n")
    return path


def iso_mme_set_with_a_gap(folder):
    """A list of three channels: a valid one, one marked invalid, one whose file is missing."""
    return iso_mme_set(folder, [iso_mme_channel("11HEAD0000H3ACXP", "Head X"),
                                iso_mme_channel("11CHST0000H3ACXP", "Chest X", invalid=True), None])
