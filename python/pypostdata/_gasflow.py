"""Gas-flow entities: the adaptive-mesh collection whose mesh is generated per frame, its
root cell, and the airbag chambers of gas-flow files, with numpy views like the FE ones."""

import numpy as np

from . import _pypostdata as _m
from ._entities import FeModel, FePart
from ._native import view as _view


class GasflowMesh(FePart):
    """The adaptive-mesh gas flow ("CFD AMR"): blocks of cells per frame, shown as a
    hexahedral mesh that the library generates for each frame on first request, so
    node and element counts, coordinates and topology differ from frame to frame.

    Every accessor takes a frame index (from 0, negative from the end; read from the
    file when needed), the selected frame by default. Coordinates are in the model's
    length unit. The views stay valid while any of them is alive, even after the
    result is closed; they show the frame's mesh as generated. (A script that changes
    the frame through the flat layer, ``fnGenTopology`` or the ``fnSetNrOf...``
    operations, replaces the arrays under views taken before: take them again.)

    The element contours are the cell quantities: every element shows the values of
    the cell it was made from (a coarse cell next to finer blocks is split into
    several elements)."""

    def _frame(self, frame):
        if frame is None:
            frame = max(self._result.current, 0)
        return self._result._ensure(frame)

    def _generated(self, frame):
        """The frame index, its mesh generated (the count queries generate it; a frame the
        library refused is not tried again)."""
        f = self._frame(frame)
        p = self._p()
        if p.fnGetNrOfElements(f):
            p.fnGetNrOfNodes(f)
        return f

    def element_count_at(self, frame=None):
        """Number of generated elements of the frame (generated now if needed)."""
        return _m._view_cfd_elements(self._p(), self._generated(frame))

    def node_count_at(self, frame=None):
        """Number of generated nodes of the frame (generated now if needed)."""
        return _m._view_cfd_nodes(self._p(), self._generated(frame))

    @property
    def element_count(self):
        """Number of elements of the selected frame's mesh (0 while the file has no frame)."""
        return self.element_count_at(None) if self._has_frames() else 0

    @property
    def node_count(self):
        """Number of nodes of the selected frame's mesh (0 while the file has no frame)."""
        return self.node_count_at(None) if self._has_frames() else 0

    def _has_frames(self):
        return self._result.frames_loaded > 0 or self._result.load_next_frame()

    def nodes(self, frame=None):
        """nodes(frame=None) -> (N, 3) float32 read-only view (no copy) of the generated
        node coordinates of the frame."""
        f = self._generated(frame)
        p = self._p()
        n = _m._view_cfd_nodes(p, f)
        return _view(self._result._native, _m._view_cfd_node_coordinates(p, f), 3 * n, np.float32, (n, 3))

    def _records(self, f, columns):
        """(E, k) uint32 read-only copy of the given columns of the frame's element records
        (8 nodes, then the cell), read chunk by chunk."""
        p = self._p()
        e = _m._view_cfd_elements(p, f)
        width, chunk = _m._view_cfd_record_width(), _m._view_cfd_chunk_records()
        out = np.empty((e, len(range(width)[columns])), dtype=np.uint32)
        for first in range(0, e, chunk):
            n = min(chunk, e - first)
            records = _view(None, _m._view_cfd_element_chunk(p, f, first // chunk), n * width, np.uint32, (n, width))
            out[first:first + n] = records[:, columns]
        out.flags.writeable = False
        return out

    def topology_at(self, frame=None):
        """topology_at(frame=None) -> (E, 8) uint32 array of the frame's hexahedra: node
        indices from 0 into ``nodes(frame)``, in hexahedron corner order.

        A copy: the library keeps the element records in chunks of 1024 (appending never
        moves a record), each record holding the cell index after the 8 nodes, so the
        node indices are not one contiguous (E, 8) block."""
        return self._records(self._generated(frame), slice(0, 8))

    @property
    def topology(self):
        """(E, 8) uint32 array (a copy, see ``topology_at``) of the selected frame's hexahedra."""
        return self.topology_at(None)

    def element_cells(self, frame=None):
        """element_cells(frame=None) -> (E,) uint32 array (a copy, for the reason given
        in ``topology_at``): per element the index of the cell whose values it shows."""
        return self._records(self._generated(frame), slice(8, 9))[:, 0]

    @property
    def cell_count(self):
        """Number of cells of the selected frame."""
        return self._p().fnGetNrOfCells(self._frame(None))

    def cell_values(self, frame=None):
        """cell_values(frame=None) -> (cells, C) float32 read-only view (no copy) of the
        frame's stored cell values, one column per name of ``element_contours``."""
        f = self._frame(frame)
        p = self._p()
        c = len(self.element_contours)
        stored = _m._view_cfd_cell_value_floats(p, f)
        cells = min(p.fnGetNrOfCells(f), stored // c) if c else 0
        return _view(self._result._native, _m._view_cfd_cell_values(p, f), cells * c, np.float32, (cells, c))

    def element_contour(self, frame=None, name=None):
        """element_contour(frame=None, name=None) -> (C, E) float32 array of the contour
        values per element of the frame; with name the (E,) row of that contour.

        A copy: each element shows the value of its cell (see ``element_cells``), which
        the library stores once per cell rather than per element. An element whose cell
        holds no value shows 0.0, as the library's ``fnGetContourValue`` answers."""
        f = self._generated(frame)
        values = self.cell_values(f)
        cells = self.element_cells(f).astype(np.int64)
        known = cells < len(values)
        if not known.all():
            cells = np.where(known, cells, 0)
        out = np.zeros((values.shape[1], len(cells)), dtype=np.float32)
        for c in range(values.shape[1]):
            if len(values):
                out[c] = np.ascontiguousarray(values[:, c])[cells]
            out[c, ~known] = 0.0
        out.flags.writeable = False
        return out[self.element_contours.index(name)] if name is not None else out

    def _stored_contour_frames(self):
        # The frames read so far; the result model answers for those holding cell values.
        return self._result.frames_loaded

    def _contour_rows(self, frame, index):
        values = self.cell_values(frame)
        return values[:, index] if values.shape[1] > index else np.zeros(0, dtype=np.float32)

    def _location_id(self, item):
        return item  # cells have no IDs: the cell index

    def counts_per_frame(self):
        """[(elements, nodes)] of every frame (frames read and meshes generated now if needed)."""
        self._result.load_frames()
        return [(self.element_count_at(f), self.node_count_at(f)) for f in range(self._result.frames_loaded)]


class RootCell(GasflowMesh):
    """The root cell of the gas flow ("CFD RootCell"): per frame one hexahedron whose 8
    corners are the frame's root cell points (the cube the blocks refine). It has no
    contours."""

    def element_count_at(self, frame=None):
        return 1 if self.node_count_at(frame) else 0

    def node_count_at(self, frame=None):
        return 8 if self._p().fnGetNodeCoordinates(self._frame(frame)) is not None else 0

    def nodes(self, frame=None):
        """(8, 3) float32 read-only view (no copy) of the frame's root cell corners,
        (0, 3) when the frame has none."""
        f = self._frame(frame)
        ptr = self._p().fnGetNodeCoordinates(f)
        n = 8 if ptr is not None else 0
        return _view(self._result._native, int(ptr or 0), 3 * n, np.float32, (n, 3))

    def topology_at(self, frame=None):
        """(1, 8) uint32 read-only view of the corner order 0 to 7 ((0, 8) without a root cell)."""
        e = self.element_count_at(frame)
        ptr = self._p().fnGetTopology(0, 0) if e else None
        return _view(self._result._native, int(ptr or 0), 8 * e, np.uint32, (e, 8))

    def element_cells(self, frame=None):
        return np.zeros(self.element_count_at(frame), dtype=np.uint32)

    def cell_values(self, frame=None):
        return np.zeros((0, 0), dtype=np.float32)


class AirbagChamber(FeModel):
    """An airbag chamber of a gas-flow file: nodes whose coordinates change per frame,
    and one part of 8-node cells below it (``parts``) whose element contours are the
    gas quantities. Cells not in use in a frame are that frame's failed elements
    (``FePart.failed(frame)``). The chamber has no node contours."""

    @property
    def node_count(self):
        return _m._view_chamber_node_count(self._p())

    def nodes(self, frame=None):
        """nodes(frame=None) -> (N, 3) float32 read-only view (no copy) of the chamber's
        node coordinates in the frame (the selected one by default)."""
        p = self._p()
        n = self.node_count
        anim = self._result._anim()
        return self._result._at_frame(
            frame, lambda owner: _view(owner, _m._view_chamber_nodes(anim, p), 3 * n, np.float32, (n, 3)))

    @property
    def node_ids(self):
        """(N,) uint32 read-only view of the node IDs."""
        p = self._p()
        return _view(self._result._native, _m._view_chamber_node_ids(p), self.node_count, np.uint32)

    @property
    def node_contours(self):
        return []

    def node_contour(self, frame=None, name=None):
        if name is not None:
            raise ValueError("an airbag chamber has no node contour %r" % name)
        return np.zeros((0, self.node_count), dtype=np.float32)
