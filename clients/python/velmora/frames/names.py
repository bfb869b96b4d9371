"""Column names: the aliases that name each field, in any case, and `columns=` mappings."""
from __future__ import annotations

from typing import Any, Dict, List, Mapping, Optional, Sequence

from ..errors import DataError

# Lower-case column name -> field name.
ALIASES: Dict[str, str] = {
    "time": "time",
    "date": "time",
    "datetime": "time",
    "timestamp": "time",
    "date_time": "time",
    "open_time": "time",  # exchange klines: the bar's opening time, in milliseconds
    "open": "open",
    "o": "open",
    "high": "high",
    "h": "high",
    "low": "low",
    "l": "low",
    "close": "close",
    "c": "close",
    "volume": "volume",
    "vol": "volume",
    "v": "volume",
    "value": "value",
    "price": "value",
}
# Lower-case column name -> field name, the further names exchanges give kline columns (beside
# `open_time` above): matched in data files read for `velmora plot` alone, since in a program's own
# data a column called "start" or "ts" may hold anything.
KLINE_ALIASES: Dict[str, str] = {
    "open time": "time",
    "opentime": "time",
    "start_time": "time",
    "starttime": "time",
    "start": "time",
    "ts": "time",
    "unix": "time",
    "vol.": "volume",
}
PRICE_FIELDS = ("open", "high", "low", "close", "value")
NUMERIC_FIELDS = PRICE_FIELDS + ("volume",)


def canonical_columns(
    names: Sequence[Any], columns: Optional[Mapping[str, str]] = None, aliases: bool = True
) -> List[str]:
    """The field name of each column: `columns` first, then (with `aliases`) the aliases in any case;
    other names stay. Two columns that land on the same field are refused."""
    mapping = dict(columns or {})
    unknown = [k for k in mapping if k not in [str(n) for n in names]]
    if unknown:
        raise DataError(
            f"columns= names {', '.join(map(repr, unknown))}, which the data does not have "
            f"(its columns: {', '.join(str(n) for n in names)})"
        )
    out: List[str] = []
    seen: Dict[str, str] = {}
    for name in names:
        text = str(name)
        field = mapping.get(text) or (ALIASES.get(text.strip().lower(), text) if aliases else text)
        if field in seen:
            raise DataError(
                f"the columns {seen[field]!r} and {text!r} both give the field {field!r}: "
                f"drop one, or map one elsewhere with columns={{{text!r}: ...}}"
            )
        seen[field] = text
        out.append(field)
    return out
