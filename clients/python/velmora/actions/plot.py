"""`plot`: data charted in one call, on top of the series and chart actions."""
from __future__ import annotations

from typing import Dict, Mapping, Optional

from .. import frames
from .base import Options, Points, checked_chart
from .chart import ChartActions
from .series import SeriesActions


class PlotActions(SeriesActions, ChartActions):
    def __init__(self) -> None:
        super().__init__()
        # Chart id -> the series id the last `plot` drew there.
        self._plotted: Dict[str, str] = {}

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
    ) -> str:
        """Charts `data` in one call and returns the series id.

        Candles when the data has open, high, low and close (`kind="line"` draws the close as a
        line), else a line of `value` (or `close`, or the only other column); `volume=True` adds
        volume bars from the `volume` column. `data` is taken as `set_series_data` takes it
        (`columns`, `sort`, `dedupe` alike). Prices show `precision` decimals when it is given (a
        `priceFormat` in the series' options); otherwise the window reads them from the finest step the
        prices take, and follows it as prices stream. `title` names the series in the
        legend. Plotting again on the same chart replaces what the last `plot` drew there."""
        chart = checked_chart(chart)
        table = frames.series_table(data, columns=columns, sort=sort, dedupe=dedupe)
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
        if plotted.get(chart) in self._created_series:
            self.remove_series(plotted[chart], chart_id=chart)
        create(series_id, series_options, name=title or series_id, chart_id=chart)
        plotted[chart] = series_id
        shown = table.select(fields, ["value"] if len(fields) == 1 else None)
        self._act("set_series_data", chart, id=series_id, data=frames.wire_data(shown))
        if volume:
            bars = table.select(["open", "close", "volume"])
            self._act("set_volume_data", chart, id=series_id, data=frames.wire_data(bars, volume=True))
        self.fit_content(chart)
        return series_id
