"""Turning Python values into the JSON lines Velmora reads.

`encode_command` checks a whole command before anything is written: numbers that are not finite
(NaN, infinities) are refused with the path of the offending field, values JSON cannot carry are
refused with their type, and a few common Python values are converted on the way:

- `datetime` values become UNIX seconds (a naive datetime counts as UTC);
- numpy scalars and arrays become plain numbers and lists;
- pandas DataFrames and Series become lists of points (see `velmora.frames.to_points`).

The result is one compact line of ASCII JSON ending in a line feed.
"""
from __future__ import annotations

import datetime as _dt
import json
import math
from collections.abc import Mapping
from typing import Any, Optional

from . import frames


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
        return frames.seconds_of(value)
    if frames.is_pandas(value) and hasattr(value, "to_dict"):
        return to_json_value(frames.to_points(value), path)
    if hasattr(value, "tolist") and hasattr(value, "dtype"):
        # numpy arrays and scalars: tolist() gives Python numbers (a scalar gives a number).
        return to_json_value(value.tolist(), path)
    raise TypeError(f"{path} is a {type(value).__name__}, which cannot be sent as JSON")


_PLAIN = (str, int, bool, type(None))
_dumps = json.JSONEncoder(separators=(",", ":"), allow_nan=False).encode


def plain_line(command: Any) -> Optional[bytes]:
    """The line of a command made only of text, numbers, booleans and null, at most one mapping deep
    (a tick, say), or None: every other command goes through `encode_command`, which gives the same
    line for these (and the errors for bad ones) at several times the cost."""
    if type(command) is not dict or type(command.get("action")) is not str or not command["action"]:
        return None
    for key, value in command.items():
        if type(key) is not str:
            return None
        kind = type(value)
        if kind is float:
            if value - value != 0:  # NaN or an infinity: encode_command refuses it by name
                return None
        elif kind is dict:
            for inner_key, item in value.items():
                inner = type(item)
                if type(inner_key) is not str:
                    return None
                if inner is float:
                    if item - item != 0:
                        return None
                elif inner not in _PLAIN:
                    return None
        elif kind not in _PLAIN:
            return None
    return (_dumps(command) + "\n").encode("ascii")
