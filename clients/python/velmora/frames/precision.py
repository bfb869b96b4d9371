"""The decimals prices take, and the series option that shows them."""
from __future__ import annotations

import math
from typing import Any, Dict, Sequence

from .names import PRICE_FIELDS
from .table import Table


def decimals_of(value: float, limit: int = 8) -> int:
    """How many decimals write `value` to its 7 significant digits (at most `limit`)."""
    # What lies beyond 7 significant digits (the noise of a price kept as a 32-bit float and written
    # with 6 decimals, 184.999997 for 185.00) is not a step of the instrument.
    tolerance = max(abs(value) * 2e-7, 1e-12)
    for places in range(limit + 1):
        if abs(round(value, places) - value) <= tolerance:
            return places
    return limit


def infer_precision(table: Table, fields: Sequence[str] = PRICE_FIELDS, sample: int = 2000) -> int:
    """The decimals of the finest step the prices of the last `sample` rows take (at least 0, at most
    8), each price read to 7 significant digits: 185.089999 is 185.09, 1.08345 keeps its 5 decimals,
    0.00002345 its 8."""
    places = 0
    for field in fields:
        if field in table.fields:
            for value in table.column(field)[-sample:]:
                if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value):
                    places = max(places, decimals_of(float(value)))
    return places


def price_format(precision: int) -> Dict[str, Any]:
    """The series option that shows prices with `precision` decimals."""
    return {"type": "price", "precision": precision, "minMove": float(f"1e-{precision}") if precision else 1}
