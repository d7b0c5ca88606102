"""python3 -m pypostdata: see pypostdata.cli."""

import sys

from .cli import main

sys.exit(main())
