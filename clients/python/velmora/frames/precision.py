"""The decimals prices take, and the series option that shows them (the rules the window applies)."""
from __future__ import annotations

import math
from typing import Any, Dict, Sequence

from .names import PRICE_FIELDS
from .table import Table

# Decimals shown at the least: a coarse grid (20.2, 32; a 0.5 tick) still reads "32.00", "4512.50".
MIN_DECIMALS = 2
MAX_DECIMALS = 8
# The smallest step, as a fraction of the largest price, taken as the instrument's own grid (FX's
# 0.00001 at 1.08 is; the fifth decimal of a random walk at 86.8 or a split-adjusted close is not).
_GRID_STEP = 2e-6
# Significant digits of prices below 1 on no grid.
_OFF_GRID_SIGNIFICANT = 4


def decimals_of(value: float, limit: int = MAX_DECIMALS):
    """The fewest decimals (up to `limit`) that write `value` exactly, within float noise; None when none
    does (a computed value)."""
    for places in range(limit + 1):
        scaled = value * 10**places
        if abs(scaled - round(scaled)) <= 1e-9 * max(1.0, abs(scaled)):
            return places
    return None


def precision_of(prices: Sequence[float]):
    """The decimals a list of prices reads with, None when there is no finite price: a real grid is
    kept (0.00001 FX, 8-decimal crypto), never below two decimals; prices on no grid of the
    instrument's (computed, split-adjusted, a random walk, float noise) read with two decimals from 1
    up and four significant digits below."""
    finite = [float(v) for v in prices if math.isfinite(v)]
    if not finite:
        return None
    exact = [d for d in map(decimals_of, finite) if d is not None]
    largest = max(abs(v) for v in finite)
    grid = max(exact) if exact else None
    if grid is not None and grid <= MIN_DECIMALS:
        return MIN_DECIMALS
    if grid is not None and (largest < 1 or 10.0**-grid >= _GRID_STEP * largest):
        return grid
    if largest >= 1 or largest == 0:
        return MIN_DECIMALS
    leading = math.floor(math.log10(largest))
    return min(MAX_DECIMALS, max(MIN_DECIMALS, _OFF_GRID_SIGNIFICANT - 1 - leading))


def infer_precision(table: Table, fields: Sequence[str] = PRICE_FIELDS) -> int:
    """The decimals the window shows the table's prices with (2 when it has none): 185.639999 and
    178.46001 read 185.64 and 178.46, 1.08345 keeps its 5 decimals, 0.00002345 its 8, 4512.5 reads
    4512.50."""
    prices = [
        float(v)
        for f in fields
        if f in table.fields
        for v in table.column(f)
        if isinstance(v, (int, float)) and not isinstance(v, bool)
    ]
    found = precision_of(prices)
    return MIN_DECIMALS if found is None else found


def price_format(precision: int) -> Dict[str, Any]:
    """The series option that shows prices with `precision` decimals."""
    return {"type": "price", "precision": precision, "minMove": float(f"1e-{precision}") if precision else 1}
