"""Run by ParaView's pvpython under Xvfb: renders one step of an exported file, coloured
by an array, into a PNG (argv: FILE STEP ARRAY OUT.png)."""

import sys

from paraview.simple import (ColorBy, GetActiveViewOrCreate, OpenDataFile, ResetCamera, SaveScreenshot, Show,
                             GetAnimationScene)

path, step, array, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
reader = OpenDataFile(path)
scene = GetAnimationScene()
scene.UpdateAnimationUsingDataTimeSteps()
scene.AnimationTime = reader.TimestepValues[step]
view = GetActiveViewOrCreate("RenderView")
view.ViewSize = [800, 600]
display = Show(reader, view)
display.SetRepresentationType("Surface With Edges")
ColorBy(display, ("CELLS", array))
display.RescaleTransferFunctionToDataRange(True, False)
display.SetScalarBarVisibility(view, True)
view.CameraPosition = [1, -1, 1]
view.CameraFocalPoint = [0, 0, 0]
view.CameraViewUp = [0, 0, 1]
ResetCamera(view)
SaveScreenshot(out, view, ImageResolution=[800, 600])
