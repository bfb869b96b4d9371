"""What a cell holds: pandas values told apart without importing pandas, missing cells, numpy scalars."""
from __future__ import annotations

import math
import sys
from typing import Any

NUMBERS = {int, float}
NUMBERS_OR_NONE = {int, float, type(None)}


def is_pandas(value: Any) -> bool:
    return type(value).__module__.split(".")[0] == "pandas"


def is_missing(value: Any) -> bool:
    if value is None or type(value).__name__ in ("NaTType", "NAType"):
        return True
    return isinstance(value, float) and math.isnan(value)


def plain(value: Any) -> Any:
    """A numpy scalar as the Python value it holds."""
    if hasattr(value, "item") and hasattr(value, "dtype"):
        return value.item()
    return value


def pandas_if_loaded():
    """pandas when the program has imported it (a pandas value can only come from there), else None."""
    return sys.modules.get("pandas")
