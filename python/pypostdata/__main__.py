"""python3 -m pypostdata: see pypostdata.cli."""

import sys

from .cli import main

# Guarded: the worker processes of a design study start from this module again.
if __name__ == "__main__":
    sys.exit(main())
