"""Run by ParaView's pvpython: opens each exported file with ParaView's own reader and
writes what every time step holds as JSON (argv: OUT.json FILE...)."""

import json
import sys

from paraview import servermanager
from paraview.simple import OpenDataFile


def first_grid(data):
    """The data set of a reader's output (the first leaf of a composite one)."""
    while data is not None and data.IsA("vtkCompositeDataSet"):
        iterator = data.NewIterator()
        iterator.InitTraversal()
        data = iterator.GetCurrentDataObject() if not iterator.IsDoneWithTraversal() else None
    return data


def arrays(field):
    return {field.GetArrayName(i): [field.GetArray(i).GetNumberOfComponents(),
                                    [field.GetArray(i).GetTuple(k) for k in range(field.GetArray(i).GetNumberOfTuples())]]
            for i in range(field.GetNumberOfArrays())}


report = {}
for path in sys.argv[2:]:
    reader = OpenDataFile(path)
    times = list(reader.TimestepValues) if reader.TimestepValues else [0.0]
    steps = []
    for t in times:
        reader.UpdatePipeline(t)
        grid = first_grid(servermanager.Fetch(reader))
        steps.append({
            "time": t,
            "reader": reader.GetXMLName(),
            "points": [grid.GetPoint(k) for k in range(grid.GetNumberOfPoints())],
            "cells": grid.GetNumberOfCells(),
            "point_data": arrays(grid.GetPointData()),
            "cell_data": arrays(grid.GetCellData()),
        })
    report[path] = steps
with open(sys.argv[1], "w") as out:
    json.dump(report, out)
