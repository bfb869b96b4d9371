"""The window's columnar form of series and volume data (one array per field), and what a table sends
as `data`."""
from __future__ import annotations

from typing import Any, Dict, List, Optional

from .._volume import VOLUME_DOWN, VOLUME_UP
from .points import points_of
from .table import Table
from .values import NUMBERS, NUMBERS_OR_NONE

# The per-point colour fields of series data. The colours the window gives volume bars, which the
# columnar form carries per bar, come from the catalogue.
COLOUR_FIELDS = ("color", "borderColor", "wickColor", "lineColor", "topColor", "bottomColor")


def _numeric_times(table: Table) -> bool:
    return table.times is not None and set(map(type, table.times)) <= NUMBERS


def columns_of(table: Table) -> Optional[Dict[str, List[Any]]]:
    """The columnar form of a table's series data ("time" and one array per value and colour field),
    or None where only rows carry the data faithfully: times that are not numbers (business days), a
    missing price other than a line's value, a colour that is not text. Volumes are left out (in this
    form they would draw volume bars); other fields are not part of the form."""
    if not _numeric_times(table):
        return None
    out: Dict[str, List[Any]] = {"time": table.times}
    candle = any(f in table.fields for f in ("open", "high", "low"))
    for field in ("value", "open", "high", "low", "close"):
        if field in table.fields:
            column = table.column(field)
            kinds = set(map(type, column))
            if not kinds <= NUMBERS_OR_NONE:
                return None
            if type(None) in kinds and not (field == "value" or (field == "close" and not candle)):
                return None
            out[field] = column
    for field in COLOUR_FIELDS:
        if field in table.fields:
            column = table.column(field)
            if not set(map(type, column)) <= {str, type(None)}:
                return None
            if any(v is not None for v in column):
                out[field] = column
    return out if len(out) > 1 else None


def volume_columns(table: Table) -> Optional[Dict[str, List[Any]]]:
    """The columnar form of volume bars: "time", "value" (the volumes) and "color" by the direction of
    each candle, as the window colours rows; None where only rows carry the data faithfully."""
    if not _numeric_times(table) or "volume" not in table.fields:
        return None
    volumes = table.column("volume")
    if not set(map(type, volumes)) <= NUMBERS:
        return None
    opens = table.column("open") if "open" in table.fields else [None] * len(volumes)
    closes = table.column("close") if "close" in table.fields else [None] * len(volumes)
    return {"time": table.times, "value": volumes, "color": list(map(volume_colour, opens, closes))}


def volume_colour(open_: Any, close: Any) -> str:
    """The colour of a volume bar: up when its candle closed at or above its open."""
    if isinstance(open_, (int, float)) and isinstance(close, (int, float)) and close >= open_:
        return VOLUME_UP
    return VOLUME_DOWN


def wire_data(table: Table, volume: bool = False) -> Any:
    """What a table sends as `data`: the columnar form when the rows came as columns and the form can
    carry them, else the list of points."""
    if table.bulk:
        columnar = volume_columns(table) if volume else columns_of(table)
        if columnar is not None:
            return columnar
    return points_of(table)
