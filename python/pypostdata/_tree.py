"""The package class of each entity of the tree."""

from . import _pypostdata as _m
from ._entities import Entity, FeModel, FePart
from ._gasflow import AirbagChamber, GasflowMesh, RootCell


def wrap(result, generic, path=None):
    """The package object for a tree entity (None for None)."""
    if generic is None:
        return None
    if _m._view_is_chamber(generic):
        coll = generic.asEntityCollection()
        if coll is not None:
            return AirbagChamber(result, coll, path)
    cell = generic.asFeRootCell()
    if cell is not None:
        return RootCell(result, cell, path)
    gas = generic.asFeGasflowColl()
    if gas is not None:
        return GasflowMesh(result, gas, path)
    model = generic.asFeModelColl()
    if model is not None:
        return FeModel(result, model, path)
    part = generic.asFePartColl()
    if part is not None:
        return FePart(result, part, path)
    coll = generic.asEntityCollection()
    if coll is not None:
        return Entity(result, coll, path)
    data = generic.asEntityData()
    return Entity(result, data if data is not None else generic, path)
