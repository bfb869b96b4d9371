"""Turning Python values into the JSON lines Velmora reads.

`encode_command` checks a whole command before anything is written: numbers that are not finite
(NaN, infinities) are refused with the path of the offending field, values JSON cannot carry are
refused with their type, and a few common Python values are converted on the way:

- `datetime` values become UNIX seconds (a naive datetime counts as UTC);
- numpy scalars and arrays become plain numbers and lists;
- pandas DataFrames and Series become lists of points (see `velmora.points`).

The result is one compact line of ASCII JSON ending in a line feed.
"""
from __future__ import annotations

import datetime as _dt
import json
import math
from collections.abc import Mapping
from typing import Any

from . import points


def encode_command(command: Mapping) -> bytes:
    """One command as the bytes of one input line, LF included."""
    if not isinstance(command, Mapping):
        raise TypeError(f"a command is a mapping with an 'action', not {type(command).__name__}")
    action = command.get("action")
    if not isinstance(action, str) or not action:
        raise ValueError("a command needs an 'action' that is a non-empty string")
    try:
        value = to_json_value(command, "")
    except (TypeError, ValueError) as exc:
        raise type(exc)(f"{action}: {exc}") from None
    return (json.dumps(value, separators=(",", ":"), allow_nan=False) + "\n").encode("ascii")


def to_json_value(value: Any, path: str = "") -> Any:
    """`value` made of JSON types only; refuses what cannot be sent faithfully."""
    if value is None or isinstance(value, (str, bool, int)):
        return value
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError(f"{path} is {value!r}: numbers that are not finite cannot be sent")
        return value
    if isinstance(value, Mapping):
        out = {}
        for key, item in value.items():
            if not isinstance(key, str):
                raise TypeError(f"{path} has the key {key!r}: keys must be strings")
            out[key] = to_json_value(item, f"{path}.{key}" if path else key)
        return out
    if isinstance(value, (list, tuple)):
        return [to_json_value(item, f"{path}[{i}]") for i, item in enumerate(value)]
    if isinstance(value, (_dt.datetime, _dt.date)):
        return points.to_seconds(value)
    if points.is_pandas(value):
        return to_json_value(points.to_points(value), path)
    if hasattr(value, "tolist") and hasattr(value, "dtype"):
        # numpy arrays and scalars: tolist() gives Python numbers (a scalar gives a number).
        return to_json_value(value.tolist(), path)
    raise TypeError(f"{path} is a {type(value).__name__}, which cannot be sent as JSON")
