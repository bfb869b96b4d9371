"""`python -m velmora_demo`: the demo without its console script on PATH."""
import sys

from .demo import main

sys.exit(main())
