"""Checks of an action line against the catalogue's schema of its `data`, for lines that come from
outside the client's own window (viewers of a published session): a line that does not fit is refused
before any callback sees it.

The checker knows the JSON Schema keywords the catalogue uses (type, const, enum, required,
properties, minimum, exclusiveMinimum, maximum); numbers must be finite.
"""
from __future__ import annotations

import json
import math
from typing import Any, Dict, Optional

from ._outbound_schemas import DATA_SCHEMAS

# Longest viewer line taken (a screenshot's data URL is the largest line a viewer sends).
MAX_LINE_BYTES = 64 << 20
# How deep a viewer line may nest; the catalogue's lines nest far less.
MAX_DEPTH = 32


def _is_type(value: Any, name: str) -> bool:
    if name == "null":
        return value is None
    if name == "boolean":
        return isinstance(value, bool)
    if name == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    if name == "string":
        return isinstance(value, str)
    if name == "object":
        return isinstance(value, dict)
    if name == "array":
        return isinstance(value, list)
    return False


def _problem(value: Any, schema: Dict[str, Any], where: str) -> Optional[str]:
    if isinstance(value, float) and not math.isfinite(value):
        return f"{where} is not a finite number"
    types = schema.get("type")
    if types is not None:
        names = types if isinstance(types, list) else [types]
        if not any(_is_type(value, name) for name in names):
            return f"{where} is not of type {' or '.join(names)}"
    if "const" in schema and value != schema["const"]:
        return f"{where} is not {json.dumps(schema['const'])}"
    if "enum" in schema and value not in schema["enum"]:
        return f"{where} is not one of {', '.join(json.dumps(v) for v in schema['enum'])}"
    if _is_type(value, "number"):
        if "minimum" in schema and value < schema["minimum"]:
            return f"{where} is below {schema['minimum']}"
        if "exclusiveMinimum" in schema and value <= schema["exclusiveMinimum"]:
            return f"{where} is not above {schema['exclusiveMinimum']}"
        if "maximum" in schema and value > schema["maximum"]:
            return f"{where} is above {schema['maximum']}"
    if isinstance(value, dict):
        for name in schema.get("required", ()):
            if name not in value:
                return f"{where} has no member `{name}`"
        for name, member in schema.get("properties", {}).items():
            if name in value:
                problem = _problem(value[name], member, f"{where}.{name}")
                if problem:
                    return problem
    return None


def _depth(value: Any) -> int:
    """How deep `value` nests, counted without recursion."""
    deepest = 0
    stack = [(value, 1)]
    while stack:
        item, depth = stack.pop()
        deepest = max(deepest, depth)
        if isinstance(item, dict):
            stack.extend((v, depth + 1) for v in item.values())
        elif isinstance(item, list):
            stack.extend((v, depth + 1) for v in item)
    return deepest


def _no_constant(name: str) -> Any:
    raise ValueError(f"{name} is not a number JSON allows")


def _nesting(text: str) -> int:
    """The deepest bracket nesting of a JSON text (outside strings), without parsing it."""
    depth = deepest = 0
    in_string = escaped = False
    for c in text:
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif c in "]}":
            depth -= 1
    return deepest


def checked_action(line: str) -> Dict[str, Any]:
    """The action line `line` decoded, when it is an action line of the catalogue whose `data` fits its
    schema; otherwise ValueError saying why."""
    if len(line) > MAX_LINE_BYTES:
        raise ValueError(f"the line has {len(line)} characters, more than {MAX_LINE_BYTES}")
    if _nesting(line) > MAX_DEPTH:
        raise ValueError(f"the line nests deeper than {MAX_DEPTH} levels")
    try:
        message = json.loads(line, parse_constant=_no_constant)
    except (ValueError, RecursionError) as exc:
        raise ValueError(f"the line is not JSON ({exc})") from None
    if _depth(message) > MAX_DEPTH:
        raise ValueError(f"the line nests deeper than {MAX_DEPTH} levels")
    if not isinstance(message, dict) or not isinstance(message.get("action"), str):
        raise ValueError("the line is not an object with a text `action`")
    action = message["action"]
    schema = DATA_SCHEMAS.get(action)
    if schema is None:
        raise ValueError(f"`{action[:80]}` is not an action line of the catalogue")
    problem = _problem(message.get("data"), schema, "data")
    if problem:
        raise ValueError(f"`{action}`: {problem}")
    if action == "trade" and message["data"]["qty"] is None:
        raise ValueError("`trade`: data.qty is not a positive number")
    return message
