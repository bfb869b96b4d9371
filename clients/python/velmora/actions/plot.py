"""`plot`: data charted in one call, on top of the series and chart actions."""
from __future__ import annotations

from typing import Any, Dict, List, Mapping, Optional

from .. import frames
from .base import Options, Points, checked_chart
from .chart import ChartActions
from .series import SeriesActions


class PlotActions(SeriesActions, ChartActions):
    def __init__(self) -> None:
        super().__init__()
        # Chart id -> the series id the last `plot` drew there.
        self._plotted: Dict[str, str] = {}
        # Chart id -> the lines of the other columns the last `plot` drew there.
        self._plotted_lines: Dict[str, List[str]] = {}

    def plot(
        self,
        data: Points,
        *,
        volume: bool = False,
        title: Optional[str] = None,
        chart: str = "chart-0",
        id: Optional[str] = None,
        kind: Optional[str] = None,
        columns: Optional[Mapping[str, str]] = None,
        sort: bool = False,
        dedupe: bool = False,
        precision: Optional[int] = None,
        options: Optional[Options] = None,
        extra: bool = True,
    ) -> str:
        """Charts `data` in one call and returns the series id.

        Candles when the data has open, high, low and close (`kind="line"` draws the close as a
        line), else a line of `value` (or `close`, or the only other column); `volume=True` adds
        volume bars from the `volume` column. `data` is taken as `set_series_data` takes it
        (`columns`, `sort`, `dedupe` alike). Prices show `precision` decimals when it is given (a
        `priceFormat` in the series' options); otherwise the window reads them from the finest step the
        prices take, and follows it as prices stream. `title` names the series in the
        legend. Plotting again on the same chart replaces what the last `plot` drew there.

        Columns are read as `velmora plot` reads a downloaded file's: "Last" or "Price" is the close
        where no column is called close, "Open Price" / "close_price" the field, of several time
        columns ("Date", "Timestamp", "Open Time", "Start Date" ...) the first that holds times. With
        `extra` (the default) every other numeric column (an adjusted close, bands, signals) is drawn
        as a line beside the prices, on their scale when its values lie in their range, else in a band
        below; missing cells are left out of the line."""
        chart = checked_chart(chart)
        table = frames.series_table(data, columns=frames.plot_columns(data, columns), sort=sort, dedupe=dedupe)
        ohlc = table.has("open", "high", "low", "close")
        if kind not in (None, "candles", "line"):
            raise ValueError(f'kind is "candles" or "line", not {kind!r}')
        if kind == "candles" and not ohlc:
            raise frames.DataError(
                "candles need open, high, low and close columns; the data has "
                f"{', '.join(table.fields) or 'none'} (map others with columns=...)"
            )
        if volume and "volume" not in table.fields:
            raise frames.DataError(
                "volume=True needs a volume column; the data has "
                f"{', '.join(table.fields) or 'none'} (map one with columns={{...: 'volume'}})"
            )
        if ohlc and kind != "line":
            fields, create = ["open", "high", "low", "close"], self.create_candlestick_series
        else:
            numeric = [
                f
                for f in table.fields
                if f != "volume"
                and any(isinstance(v, (int, float)) and not isinstance(v, bool) for v in table.column(f))
            ]
            source = next((f for f in ("value", "close") if f in table.fields), None)
            if source is None and len(numeric) == 1:
                source = numeric[0]
            if source is None:
                raise frames.DataError(
                    "a line needs a value or close column; the data has "
                    f"{', '.join(table.fields) or 'none'} (name one with columns={{...: 'value'}})"
                )
            fields, create = [source], self.create_line_series
        # Without a precision asked for, the window infers one from the prices it is sent (and keeps
        # following them as they stream); a priceFormat sent here would fix it for good.
        given = {} if precision is None else {"priceFormat": frames.price_format(int(precision))}
        series_options = {**given, **dict(options or {})}
        series_id = id or f"plot-{chart}"
        plotted = self._plotted
        for line in self._plotted_lines.pop(chart, []):
            if line in self._created_series:
                self.remove_series(line, chart_id=chart)
        if plotted.get(chart) in self._created_series:
            self.remove_series(plotted[chart], chart_id=chart)
        create(series_id, series_options, name=title or series_id, chart_id=chart)
        plotted[chart] = series_id
        shown = table.select(fields, ["value"] if len(fields) == 1 else None)
        self._act("set_series_data", chart, id=series_id, data=frames.wire_data(shown))
        if volume:
            bars = table.select(["open", "close", "volume"])
            self._act("set_volume_data", chart, id=series_id, data=frames.wire_data(bars, volume=True))
        if extra:
            self._plotted_lines[chart] = self._plot_lines(table, fields, series_id, chart)
        self.fit_content(chart)
        return series_id

    def _plot_lines(self, table: frames.Table, shown: List[str], series_id: str, chart: str) -> List[str]:
        """Lines of the table's other numeric columns beside the plotted prices; their ids."""
        prices = [v for f in shown for v in table.column(f) if _is_number(v)]
        low, high = (min(prices), max(prices)) if prices else (0.0, 0.0)
        span = high - low
        made: List[str] = []
        for field in table.fields:
            if field in shown or not frames.is_line_field(field):
                continue
            values = table.column(field)
            numbers = [v for v in values if _is_number(v)]
            if not numbers or any(not (_is_number(v) or v is None) for v in values):
                continue
            line_id = f"{series_id}:{field}"
            # On the prices' scale when the line runs in their range (an adjusted close, bands), else in a
            # band of its own below (signals, oscillators): 0 and 1 beside 40,000 would flatten the candles.
            inside = (
                bool(prices)
                and min(numbers) >= low - max(span, abs(low) / 2)
                and max(numbers) <= high + max(span, abs(high) / 2)
            )
            colour = _LINE_COLOURS[len(made) % len(_LINE_COLOURS)]
            options: Dict[str, Any] = {"color": colour, "lineWidth": 1, "priceLineVisible": False}
            if not inside:
                options["priceScaleId"] = f"pane_{field}"
            if line_id in self._created_series:
                self.remove_series(line_id, chart_id=self._created_series.get(line_id)[0])  # type: ignore[index]
            self.create_line_series(line_id, options, name=field, chart_id=chart)
            column = frames.Table(["value"], [values], table.times, table.nan_is_missing)
            column.bulk = table.bulk
            self._act("set_series_data", chart, id=line_id, data=frames.wire_data(column))
            made.append(line_id)
        return made


_LINE_COLOURS = ("#2962ff", "#ff9800", "#9c27b0", "#e91e63", "#00bcd4", "#8bc34a")


def _is_number(value: Any) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool) and value == value
