"""What the floats of each entity kind mean: component names and their units."""

_POSE = ("x", "y", "z", "q0", "q1", "q2", "q3")  # position, orientation as Euler parameters
_TWO_POINTS = ("x1", "y1", "z1", "x2", "y2", "z2")
_POINT_VECTOR = ("x", "y", "z", "dx", "dy", "dz")
_THREE_POINTS = ("x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3")
# Two coordinate systems: both origins, then both orientations.
_TWO_POSES = ("x1", "y1", "z1", "x2", "y2", "z2", "q0_1", "q1_1", "q2_1", "q3_1",
              "q0_2", "q1_2", "q2_2", "q3_2")

# (data type, sub-type or None for all) -> layout; the readers store the values in this order.
_LAYOUTS = {
    (1, None): _POSE,          # body
    (2, None): _POSE,          # marker
    (6, None): _POSE,          # accelerometer
    (5, 22): _POSE,            # cylinder surface
    (5, 25): _POSE,            # ellipsoid surface
    (5, 24): _THREE_POINTS,    # plane surface
    (7, None): _TWO_POSES,     # joint
    (8, 67): _TWO_POINTS,      # belt segment
    (8, 70): _TWO_POINTS,      # Kelvin restraint
    (8, 71): _TWO_POINTS,      # Maxwell restraint
    (9, 73): _POINT_VECTOR,    # body sensor
    (9, 74): _TWO_POINTS,      # relative body sensor
    (9, 75): _POINT_VECTOR,    # surface-distance sensor
}


def components(kind, size):
    """Component names of an entity of kind (data type, sub-type) with size floats:
    the kind's layout where its size matches, else "v0", "v1", ..."""
    layout = _LAYOUTS.get(kind) or _LAYOUTS.get((kind[0], None))
    if layout is not None and len(layout) == size:
        return list(layout)
    return ["v%d" % k for k in range(size)]


def unit(component, length_unit):
    """The unit of a component: positions in the model's length unit, Euler parameters
    without unit ("-"), "" where the meaning is not known."""
    if component[:1] in "xyz" or component[:2] in ("dx", "dy", "dz"):
        return length_unit
    if component[:1] == "q":
        return "-"
    return ""
