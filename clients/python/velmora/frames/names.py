"""Column names: the aliases that name each field, in any case, and `columns=` mappings."""
from __future__ import annotations

from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Sequence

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


# What `velmora plot` and `plot()` take from the columns of downloaded files, beyond the aliases:
# names compared with case, spaces and underscores folded ("Open Time", "open_time", "OPEN  TIME").
# Time columns, in no order of their own: the file's first that holds times is the time.
TIME_NAMES = frozenset(
    {
        "time",
        "date",
        "datetime",
        "date time",
        "timestamp",
        "open time",
        "opentime",
        "start",
        "start date",
        "start time",
        "starttime",
        "ts",
        "unix",
        "unix timestamp",
        "time period start",
    }
)
# Names that mean the close where no column is called close itself.
CLOSE_NAMES = frozenset({"last", "price", "last price", "close price", "closing price", "settle", "settlement"})
# An adjusted close is the close only where the file has none; beside a close it is a line of its own.
ADJUSTED_CLOSE = frozenset({"adj close", "adj. close", "adjusted close", "adj close price"})
# Numeric columns that are not drawn as lines beside the prices: counts, other volumes, closing times,
# flags of exchange kline files.
NOT_LINES = frozenset(
    {
        "close time",
        "closetime",
        "quote volume",
        "quote asset volume",
        "count",
        "trades",
        "number of trades",
        "taker buy volume",
        "taker buy quote volume",
        "taker buy base asset volume",
        "taker buy quote asset volume",
        "ignore",
        "volume ccy",
        "volume quote",
        "confirm",
        "turnover",
        "change",
        "change %",
        "open interest",
    }
)
UNUSED = " (unused)"


def folded(name: Any) -> str:
    """A column name compared as files write it: lower case, spaces and underscores as one space."""
    return " ".join(str(name).replace("_", " ").lower().split())


class FileFields(NamedTuple):
    """The field each column of a file gives, and the columns that may hold its time."""

    fields: List[str]
    # Indexes of the columns named as times, in file order; the first that holds times is the time,
    # the others are left unused.
    times: List[int]


def file_fields(names: Sequence[Any], columns: Optional[Mapping[str, str]] = None) -> FileFields:
    """The fields of a downloaded file's columns: `columns` (NAME=FIELD) first, then the aliases, the
    time names (`TIME_NAMES`), "<Field> Price" and "<field>_price", "Last" / "Price" as the close
    where no column is the close, "Adj Close" as the close only where there is none, the first of
    several volume columns ("Volume BTC", "Volume USDT"). Other names stay as they are. Two columns
    giving one field are left to the caller (`canonical_columns` refuses them, `velmora plot` names
    them); columns named as times are all "time" here."""
    given = dict(columns or {})
    fields: List[str] = []
    times: List[int] = []
    keys = [folded(n) for n in names]
    for at, (name, key) in enumerate(zip(names, keys)):
        text = str(name)
        if text in given:
            field = given[text]
        elif key in TIME_NAMES or ALIASES.get(key.replace(" ", "_")) == "time" or KLINE_ALIASES.get(key) == "time":
            field = "time"
        elif key in CLOSE_NAMES:
            field = text  # the close where no column is called so (below)
        else:
            field = ALIASES.get(key.replace(" ", "_")) or ALIASES.get(key) or KLINE_ALIASES.get(key) or text
            words = key.split(" ")
            if field == text and len(words) == 2 and words[1] == "price" and words[0] in PRICE_FIELDS:
                field = words[0]  # "Open Price", "close_price"
        if field == "time":
            times.append(at)
        fields.append(field)
    taken = set(fields)
    for at, key in enumerate(keys):
        if fields[at] != str(names[at]) or str(names[at]) in given:
            continue
        if key in CLOSE_NAMES and "close" not in taken:
            fields[at] = "close"
        elif key in ADJUSTED_CLOSE and "close" not in taken:
            fields[at] = "close"
        elif key.startswith(("volume ", "vol ")) and "volume" not in taken:
            fields[at] = "volume"  # "Volume BTC": the first volume column
        taken.add(fields[at])
    return FileFields(fields, times)


def is_line_field(field: str) -> bool:
    """Whether a column left over by `file_fields` is drawn as a line beside the prices, when it holds
    numbers: not a field of the series, not unused, no count, closing time or other volume."""
    key = folded(field)
    return (
        field not in NUMERIC_FIELDS
        and field != "time"
        and not field.endswith(UNUSED)
        and key not in NOT_LINES
        and key not in TIME_NAMES
        and not key.startswith(("volume", "vol "))
        and "volume" not in key.split(" ")
    )
