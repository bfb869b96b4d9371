"""CSV and Parquet files read as data (a DataFrame with pandas, else rows of the standard library)."""
from __future__ import annotations

import csv
from typing import Any, Mapping, Optional

from ..errors import DataError
from ..timetext import parse_time_text
from .names import canonical_columns


def read_file(path: str, columns: Optional[Mapping[str, str]] = None) -> Any:
    """A CSV or Parquet file as a DataFrame when pandas is installed, else (CSV only) as a list of row
    dicts with numbers converted and the time column's text (ISO 8601 or epoch numbers) turned into
    UNIX seconds. Parquet needs pandas with a Parquet reader (pyarrow or fastparquet)."""
    lower = path.lower()
    pandas = None
    try:
        import pandas  # noqa: F811
    except ImportError:
        pass
    if lower.endswith((".parquet", ".pq")):
        if pandas is None:
            raise DataError(f"{path}: reading Parquet needs pandas with pyarrow or fastparquet installed")
        try:
            return pandas.read_parquet(path)
        except ImportError as exc:
            raise DataError(
                f"{path}: reading Parquet needs pandas with pyarrow or fastparquet installed ({exc})"
            ) from None
    if pandas is not None:
        return pandas.read_csv(path)
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.DictReader(f)
        names = reader.fieldnames or []
        # The time column's text becomes seconds here, as pandas would read it in series data.
        times = {n for n, field in zip(names, canonical_columns(names, columns)) if field == "time"}
        rows = []
        for row, record in enumerate(reader, start=1):
            try:
                rows.append({k: _time_or_none(v) if k in times else _number_or_text(v) for k, v in record.items()})
            except ValueError as exc:
                raise DataError(f"{path}: data row {row}: {exc}") from None
        return rows


def _time_or_none(text: Optional[str]) -> Any:
    return None if text is None or text.strip() == "" else parse_time_text(text)


def _number_or_text(text: Optional[str]) -> Any:
    if text is None or text.strip() == "":
        return None
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text
