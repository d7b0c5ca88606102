"""DataFrames of entity values and of curves."""

import numpy as np


def time_label(unit):
    return "time [%s]" % unit if unit else "time"


def entity_frame(animation, entities):
    """Values of entities over the frames loaded: columns (entity path, component)."""
    import pandas as pd

    columns, blocks, units = [], [], {}
    for e in entities:
        values = e.values_over_frames()
        if not values.shape[1]:
            continue
        for component, unit in zip(e.components, e.units):
            columns.append((e.path, component))
            units[(e.path, component)] = unit
        blocks.append(values)
    index = pd.Index(animation.times, name=time_label("s"))
    data = np.concatenate(blocks, axis=1) if blocks else np.zeros((len(index), 0), dtype=np.float32)
    df = pd.DataFrame(data, index=index,
                      columns=pd.MultiIndex.from_tuples(columns, names=["entity", "component"]))
    df.attrs["units"] = units
    df.attrs["time_unit"] = "s"
    return df


def curve_frame(curves, keys, time_unit, with_group):
    """Curves over the time axis, one column per curve under its key."""
    import pandas as pd

    names = (["group"] if with_group else []) + ["signal", "curve", "code"]
    columns = pd.MultiIndex.from_tuples(keys, names=names) if keys else pd.MultiIndex.from_tuples([], names=names)
    units = {k: c.units for k, c in zip(keys, curves)}
    label = time_label(time_unit)
    axes = [c.x for c in curves]
    first = axes[0] if axes else np.zeros(0)
    if all(len(x) == len(first) and np.array_equal(x, first) for x in axes[1:]):
        data = np.column_stack([c.y for c in curves]) if curves else np.zeros((0, 0))
        df = pd.DataFrame(data, index=pd.Index(np.array(first), name=label), columns=columns)
    else:
        # Each curve on its own axis: aligned on the union of the times.
        times = np.unique(np.concatenate(axes))
        data = np.full((len(times), len(curves)), np.nan)
        for k, (x, c) in enumerate(zip(axes, curves)):
            # A repeated time keeps its first sample.
            x_unique, first_at = np.unique(x, return_index=True)
            data[np.searchsorted(times, x_unique), k] = np.asarray(c.y)[first_at]
        df = pd.DataFrame(data, index=pd.Index(times, name=label), columns=columns)
    df.attrs["units"] = units
    df.attrs["time_unit"] = time_unit
    return df
