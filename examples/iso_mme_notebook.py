#!/usr/bin/python3
# %% [markdown]
# # ISO-MME channels in pandas
#
# Loads the public ISO-MME sample (a CHN channel list with one channel file),
# puts its channels into a DataFrame and plots them with their units.
#
#     PYTHONPATH=build/python /usr/bin/python3 examples/iso_mme_notebook.py [OUT.png]
#
# The sample folder is ../shared/samples/iso-mme next to the clone (or
# $POSTDATA_SAMPLES_DIR/iso-mme); without it the script says so and ends.

# %%
import os
import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
samples = pathlib.Path(os.environ.get("POSTDATA_SAMPLES_DIR") or here.parent.parent / "shared" / "samples")
chn = samples / "iso-mme" / "test.CHN"
if not chn.exists():
    print("the ISO-MME sample is not here (%s): nothing to show" % chn.parent)
    sys.exit(0)

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import pypostdata

# %% Load the channel list; every channel file found next to it becomes a curve.
curves = pypostdata.open(chn)
for curve in curves.curves:
    print("%s  %-32s [%s]  %d samples" % (curve.code, curve.name, curve.units, len(curve)))

# %% Channels to a DataFrame: the time axis as index, one column per channel, keyed by
# (group, signal, curve, ISO code); the units are in df.attrs.
df = curves.to_pandas()
units = {key[-1]: unit for key, unit in df.attrs["units"].items()}
df.columns = df.columns.get_level_values("code")
print(df.describe())
print("units:", units)

# %% The channels over time, with their units; the peak marked.
fig, ax = plt.subplots(figsize=(9, 4.5))
for curve in curves.curves:
    ax.plot(curve.x * 1000.0, curve.y, label="%s (%s)" % (curve.name, curve.code))
    k = curve.y.argmax()
    ax.annotate("max %.3g %s" % (curve.y[k], curve.units), (curve.x[k] * 1000.0, curve.y[k]))
ax.set_xlabel("time [ms]")
ax.set_ylabel(" / ".join(sorted({"[%s]" % c.units for c in curves.curves})))
ax.grid(True, alpha=0.3)
ax.legend(loc="lower right")
fig.tight_layout()
out = sys.argv[1] if len(sys.argv) > 1 else "iso_mme.png"
fig.savefig(out, dpi=100)
print("plot written to", out)
