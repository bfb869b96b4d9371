"""Writes the client's reference (REFERENCE.md) from the docstrings of its public names.

    python3 -m velmora._reference > clients/python/REFERENCE.md
"""
from __future__ import annotations

import inspect
import sys
from typing import List

from . import frames
from .client import Subscription, Velmora
from .events import (
    AddIndicatorEvent,
    ClosePositionEvent,
    Event,
    ExitEvent,
    JsErrorEvent,
    LogEvent,
    RemoveIndicatorEvent,
    ScreenshotEvent,
    TradeEvent,
    UpdateIndicatorEvent,
)
from .errors import DataError, VelmoraClosed, VelmoraError, VelmoraTimeout, VelmoraWarning
from .market import Market

CLASSES = (Velmora, Subscription, Market)
EVENTS = (
    Event,
    TradeEvent,
    ClosePositionEvent,
    AddIndicatorEvent,
    UpdateIndicatorEvent,
    RemoveIndicatorEvent,
    ScreenshotEvent,
    JsErrorEvent,
    LogEvent,
    ExitEvent,
)
ERRORS = (VelmoraError, VelmoraClosed, VelmoraTimeout, DataError, VelmoraWarning)
FUNCTIONS = (frames.series_points, frames.series_table, frames.read_file, frames.infer_precision)


def public_members(cls) -> List[str]:
    """The public methods and properties of `cls`, in alphabetical order."""
    names = []
    for name, member in inspect.getmembers(cls):
        if name.startswith("_"):
            continue
        if inspect.isfunction(member) or isinstance(member, (property, classmethod)) or inspect.ismethod(member):
            names.append(name)
    return names


def _signature(obj) -> str:
    try:
        text = str(inspect.signature(obj))
    except (TypeError, ValueError):
        return ""
    return text.replace("(self, ", "(").replace("(self)", "()").replace("(cls, ", "(")


def render() -> str:
    """The whole reference as Markdown."""
    out = [
        "# velmora: reference",
        "",
        "Generated from the docstrings by `python3 -m velmora._reference`; do not edit by hand.",
        "",
    ]
    for cls in CLASSES:
        out += [f"## {cls.__name__}", "", inspect.getdoc(cls) or "", ""]
        for name in public_members(cls):
            member = inspect.getattr_static(cls, name)
            if isinstance(member, property):
                out += [f"### `{cls.__name__}.{name}` (property)", "", inspect.getdoc(member) or "", ""]
            else:
                function = getattr(cls, name)
                out += [f"### `{cls.__name__}.{name}{_signature(function)}`", "", inspect.getdoc(function) or "", ""]
    out += ["## Data", "", inspect.getdoc(frames) or "", ""]
    for function in FUNCTIONS:
        out += [f"### `frames.{function.__name__}{_signature(function)}`", "", inspect.getdoc(function) or "", ""]
    out += ["## Events", ""]
    for cls in EVENTS:
        fields = [f for f in cls.__dataclass_fields__ if f not in ("action", "data")]
        action = getattr(cls, "ACTION", None)
        head = f"### `{cls.__name__}`" + (f' (action "{action}")' if action else "")
        out += [head, "", inspect.getdoc(cls) or "", ""]
        if fields:
            out += ["Fields: " + ", ".join(f"`{f}`" for f in fields), ""]
    out += ["## Errors and warnings", ""]
    for cls in ERRORS:
        out += [f"### `{cls.__name__}`", "", inspect.getdoc(cls) or "", ""]
    return "\n".join(out).rstrip() + "\n"


if __name__ == "__main__":
    sys.stdout.write(render())
