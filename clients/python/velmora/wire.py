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
from typing import Any, Dict, Optional, Tuple

from . import frames


def encode_command(command: Mapping) -> bytes:
    """One command as the bytes of one input line, LF included."""
    return encode(command)[0]


def encode(command: Mapping) -> Tuple[bytes, Dict[str, Any]]:
    """One command as the bytes of one input line (LF included), and the JSON value it holds."""
    if not isinstance(command, Mapping):
        raise TypeError(f"a command is a mapping with an 'action', not {type(command).__name__}")
    action = command.get("action")
    if not isinstance(action, str) or not action:
        raise ValueError("a command needs an 'action' that is a non-empty string")
    try:
        value = to_json_value(command, "")
    except (TypeError, ValueError) as exc:
        raise type(exc)(f"{action}: {exc}") from None
    return (json.dumps(value, separators=(",", ":"), allow_nan=False) + "\n").encode("ascii"), value


def copy_of(value: Dict[str, Any], line: bytes) -> Dict[str, Any]:
    """A copy of a command's JSON value that shares nothing with it (`line` is its encoding).
    Columns of plain values are copied as lists, which costs far less than decoding the line."""
    data = value.get("data")
    if type(data) is dict and data and all(type(c) is list and set(map(type, c)) <= _NUMBERS for c in data.values()):
        rest = {k: v for k, v in value.items() if k != "data"}
        copied = json.loads(json.dumps(rest))
        copied["data"] = {k: list(c) for k, c in data.items()}
        return copied
    return json.loads(line)


_SCALARS = frozenset({str, int, bool, type(None)})
_NUMBERS = _SCALARS | {float}


def _plain_list(values: list) -> bool:
    """Whether a list holds only text, numbers, booleans and null, its numbers all finite."""
    kinds = set(map(type, values))
    if kinds <= _SCALARS:
        return True
    if not kinds <= _NUMBERS:
        return False
    # One sum finds a NaN or an infinity (a sum too large for a float is looked at number by number);
    # None and zeros, left out by filter, add nothing.
    numbers = (v for v in values if type(v) is not str) if str in kinds else filter(None, values)
    total = sum(numbers)
    return total - total == 0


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
        if type(value) is list and _plain_list(value):
            return value  # a column of plain values (the columnar form): nothing to convert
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
