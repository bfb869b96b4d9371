"""The demo program (`velmora-demo`, `velmora demo`): a synthetic market driven through the client.

It is a program on top of the `velmora` library, shipped beside it and not part of it: its indicator
arithmetic and its trading book are the kind of work a program that drives Velmora does itself.
"""
from .demo import DEFAULT_SCENES, SCENES, Demo, main

__all__ = ["DEFAULT_SCENES", "SCENES", "Demo", "main"]
