"""One method per inbound action.

Arguments are named as the fields on the wire, in snake case (`chart_id` is `chartId`,
`human_name` is `humanName`); fields given as None are left out of the command so that the page
applies its own defaults. Every method builds one command and hands it to `send`; anything not
covered here can be sent raw with `send({...})`.

Series are addressed by their `id`; position tools, boxes, line tools, markers, price lines and
indicators by their own ids. Charts are "chart-0" to "chart-3".
"""
from __future__ import annotations

import re
from typing import Any, Dict, Mapping, Optional, Sequence

from . import frames
from .errors import VelmoraError

Options = Mapping[str, Any]
Points = Any  # a list of point dicts, a pandas DataFrame, or a pandas Series of values
Point = Any  # a point dict, or a pandas Series (one row)

_CHART_ID = re.compile(r"chart-[0-3]")

# Wire names of the snake-case keyword arguments that differ from them.
_WIRE_NAMES = {
    "chart_id": "chartId",
    "human_name": "humanName",
    "indicator_type_name": "indicatorTypeName",
    "indicator_type": "indicatorType",
    "indicator_params": "indicatorParams",
    "indicator_metadata": "indicatorMetadata",
    "scale_id": "scaleId",
    "auto_scale": "autoScale",
    "invert_scale": "invertScale",
    "scale_margins": "scaleMargins",
    "font_size": "fontSize",
    "horz_align": "horzAlign",
    "vert_align": "vertAlign",
    "from_": "from",
}


def _fields(values: Mapping[str, Any]) -> Dict[str, Any]:
    """The given (not None) values under their wire names."""
    return {_WIRE_NAMES.get(name, name): value for name, value in values.items() if value is not None}


def _chart(chart_id: str) -> str:
    if not isinstance(chart_id, str) or not _CHART_ID.fullmatch(chart_id):
        raise ValueError(f"chart_id must be one of chart-0 to chart-3, not {chart_id!r}")
    return chart_id


def _series_creator(action: str, doc: str):
    """The method that creates a series of the kind `action` names: all four take the same arguments."""

    def create(
        self,
        id: str,
        options: Optional[Options] = None,
        name: Optional[str] = None,
        chart_id: str = "chart-0",
        *,
        indicator: Optional[str] = None,
        extra: Optional[Options] = None,
        human_name: Optional[str] = None,
        indicator_type_name: Optional[str] = None,
        indicator_params: Optional[Options] = None,
        indicator_metadata: Optional[Options] = None,
        owner_id: Any = None,
        ind_type: Any = None,
    ) -> None:
        self._create_series(
            action,
            id,
            options,
            name,
            chart_id,
            dict(
                indicator=indicator,
                extra=extra,
                human_name=human_name,
                indicator_type_name=indicator_type_name,
                indicator_params=indicator_params,
                indicator_metadata=indicator_metadata,
                owner_id=owner_id,
                ind_type=ind_type,
            ),
        )

    create.__name__ = action
    create.__qualname__ = f"Actions.{action}"
    create.__doc__ = doc
    return create


class Actions:
    """The inbound actions; `send` is provided by the class that mixes this in."""

    def __init__(self) -> None:
        # Series id -> (chart id, indicator id) of the series this client created and has not removed.
        self._created_series: Dict[str, Any] = {}
        # Chart id -> the series id the last `plot` drew there.
        self._plotted: Dict[str, str] = {}

    def send(self, command: Mapping[str, Any]) -> None:  # pragma: no cover - provided by Velmora
        raise NotImplementedError

    def _act(self, action: str, chart_id: Optional[str] = None, **fields: Any) -> None:
        command: Dict[str, Any] = {"action": action}
        if chart_id is not None:
            command["chartId"] = _chart(chart_id)
        command.update(_fields(fields))
        self.send(command)

    # --- layout and chart appearance -------------------------------------------------------------

    def set_layout(self, layout: str = "single") -> None:
        """ "single", "2x1", "1x2", "1p2" or "2x2"; also hides the loading screen."""
        self._act("set_layout", layout=layout)

    def configure_chart(self, data: Options, chart_id: str = "chart-0") -> None:
        """Chart options of lightweight-charts, applied as given."""
        self._act("configure_chart", chart_id, data=dict(data))

    def configure_price_scale(
        self,
        scale_id: str = "right",
        mode: Optional[int] = None,
        auto_scale: Optional[bool] = None,
        invert_scale: Optional[bool] = None,
        scale_margins: Optional[Mapping[str, float]] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """mode: 0 normal, 1 logarithmic, 2 percentage, 3 indexed to 100."""
        self._act(
            "configure_price_scale",
            chart_id,
            data=_fields(
                dict(
                    scale_id=scale_id,
                    mode=mode,
                    auto_scale=auto_scale,
                    invert_scale=invert_scale,
                    scale_margins=scale_margins,
                )
            ),
        )

    def set_crosshair_mode(self, mode: int, chart_id: str = "chart-0") -> None:
        """0 normal, 1 magnet, 2 hidden."""
        self._act("set_crosshair_mode", chart_id, data={"mode": mode})

    def set_watermark(
        self,
        text: str,
        color: Optional[str] = None,
        font_size: Optional[float] = None,
        horz_align: Optional[str] = None,
        vert_align: Optional[str] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """A text watermark across the chart (`horz_align` left/center/right, `vert_align` top/center/bottom)."""
        self._act(
            "set_watermark",
            chart_id,
            data=_fields(
                dict(text=text, color=color, font_size=font_size, horz_align=horz_align, vert_align=vert_align)
            ),
        )

    def set_timezone(self, timezone: str) -> None:
        """The IANA time zone of every time label on all charts."""
        self._act("set_timezone", data={"timezone": timezone})

    def set_tooltip(self, enabled: bool) -> None:
        """Turns the floating tooltip over the charts on or off."""
        self._act("set_tooltip", data={"enabled": bool(enabled)})

    def set_sync(self, enabled: bool) -> None:
        """Couples the visible ranges and crosshairs of the shown charts."""
        self._act("set_sync", data={"enabled": bool(enabled)})

    def ensure_pane_layout(self, chart_id: str = "chart-0") -> None:
        """Lays out the indicator bands below the chart's price area again."""
        self._act("ensurePaneLayout", chart_id)

    # --- series ----------------------------------------------------------------------------------

    def _create_series(
        self,
        action: str,
        id: str,
        options: Optional[Options],
        name: Optional[str],
        chart_id: str,
        indicator: Dict[str, Any],
    ) -> None:
        # The page needs an options object to build the legend entry; an empty one takes the
        # chart library's defaults.
        used = self._series_charts().get(id)
        if used is not None:
            # The page would replace the registered series without removing the old one from its
            # chart, and the chart then shows neither.
            raise VelmoraError(
                f"the series id {id!r} is already used on {used[0]}: remove_series({id!r}"
                f"{'' if used[0] == 'chart-0' else ', chart_id=' + repr(used[0])}) first, "
                "or choose another id"
            )
        self._act(action, chart_id, id=id, options=dict(options or {}), name=name, **indicator)
        self._series_charts()[id] = (_chart(chart_id), indicator.get("indicator"))

    def _series_charts(self) -> Dict[str, Any]:
        """Series id -> (chart id, indicator id) of the series this client created and has not removed."""
        return self._created_series

    def _forget_series(
        self, chart_id: Optional[str] = None, indicator: Optional[str] = None, id: Optional[str] = None
    ) -> None:
        known = self._series_charts()
        for key, (chart, owner) in list(known.items()):
            if (
                key == id
                or (chart_id is not None and chart == chart_id and id is None and indicator is None)
                or (indicator is not None and owner == indicator)
            ):
                known.pop(key, None)

    create_candlestick_series = _series_creator(
        "create_candlestick_series",
        """A candlestick series `id` on the chart (`options`: upColor, downColor, wickUpColor ...);
        `name` labels its legend row. The indicator fields group it under an indicator's legend entry.""",
    )

    create_line_series = _series_creator(
        "create_line_series",
        """A `priceScaleId` starting with "pane_" in `options` puts the line in a band below the
        price area.""",
    )

    create_area_series = _series_creator(
        "create_area_series",
        """A line with the area below it filled; `options` are the chart library's area series options.""",
    )

    create_histogram_series = _series_creator(
        "create_histogram_series",
        """Vertical bars from `value` points (`options`: color, base, priceScaleId ...).""",
    )

    def set_series_data(
        self,
        id: str,
        data: Points,
        chart_id: str = "chart-0",
        *,
        name: Optional[str] = None,
        indicator: Optional[str] = None,
        human_name: Optional[str] = None,
        indicator_type_name: Optional[str] = None,
        indicator_type: Optional[str] = None,
        extra: Optional[Options] = None,
        columns: Optional[Mapping[str, str]] = None,
        sort: bool = False,
        dedupe: bool = False,
    ) -> None:
        """Replaces the series' data: points with `time` and `value`, or `open`/`high`/`low`/`close`.

        `data` is a list of point dicts, a pandas DataFrame (columns matched in any case, with the
        aliases `date`/`datetime`/`timestamp` for the time; the times in a column or a
        DatetimeIndex), a pandas Series of values, or a mapping of equal-length columns (lists or
        numpy arrays, {"time": ..., "close": ...}). `columns` maps other column names to fields
        ({"Last": "close"}). Times in UNIX seconds, milliseconds or nanoseconds, datetimes (naive
        ones are UTC) and text times are converted. Rows out of time order, duplicate times, an
        index of row numbers and infinite values raise `DataError` before anything is sent, unless
        `sort=True` (sort by time) or `dedupe=True` (keep the last row of each time) mends them.
        Frames, Series and columns go out in the window's columnar form (one array per field), a
        list of point dicts as that list."""
        if data is not None:
            data = frames.wire_data(frames.series_table(data, columns=columns, sort=sort, dedupe=dedupe))
        self._act(
            "set_series_data",
            chart_id,
            id=id,
            data=data,
            name=name,
            indicator=indicator,
            human_name=human_name,
            indicator_type_name=indicator_type_name,
            indicator_type=indicator_type,
            extra=extra,
        )

    def update_series_data(
        self,
        id: str,
        data: Point,
        chart_id: str = "chart-0",
        *,
        name: Optional[str] = None,
        indicator: Optional[str] = None,
        human_name: Optional[str] = None,
        indicator_type_name: Optional[str] = None,
        indicator_type: Optional[str] = None,
        extra: Optional[Options] = None,
    ) -> None:
        """Replaces the last point (same time) or appends one (later time). The point's field names
        and time are converted as `set_series_data` converts them (milliseconds, datetimes, ...)."""
        self._act(
            "update_series_data",
            chart_id,
            id=id,
            data=frames.series_point(data),
            name=name,
            indicator=indicator,
            human_name=human_name,
            indicator_type_name=indicator_type_name,
            indicator_type=indicator_type,
            extra=extra,
        )

    def set_volume_data(
        self,
        id: str,
        data: Points,
        chart_id: str = "chart-0",
        *,
        columns: Optional[Mapping[str, str]] = None,
        sort: bool = False,
        dedupe: bool = False,
    ) -> None:
        """Volume bars under series `id` from points with `time`, `open`, `close`, `volume` (each bar
        coloured by the direction of its candle). Takes data as `set_series_data` does."""
        if data is not None:
            data = frames.wire_data(frames.series_table(data, columns=columns, sort=sort, dedupe=dedupe), volume=True)
        self._act("set_volume_data", chart_id, id=id, data=data)

    def update_volume_data(self, id: str, data: Point, chart_id: str = "chart-0") -> None:
        """Replaces the last volume bar of series `id` or appends one (`time`, `open`, `close`, `volume`)."""
        self._act("update_volume_data", chart_id, id=id, data=frames.series_point(data))

    def update_series_options(self, id: str, options: Options, chart_id: str = "chart-0") -> None:
        """Applies series options (the chart library's, e.g. {"color": ...}) to series `id`."""
        self._act("update_series_options", chart_id, id=id, options=dict(options))

    def remove_series(self, id: str, chart_id: str = "chart-0") -> None:
        """Removes series `id`; `chart_id` must be the series' own chart."""
        self._act("remove_series", chart_id, id=id)
        self._forget_series(id=id)

    def clear_all_series(self, chart_id: str = "chart-0") -> None:
        """Removes every series of the chart, with their markers and legend entries."""
        self._act("clear_all_series", chart_id)
        self._forget_series(chart_id=chart_id)

    def fit_content(self, chart_id: str = "chart-0") -> None:
        """Fits the time scale to all data of the chart."""
        self._act("fit_content", chart_id)

    def set_visible_range(self, from_: float, to: float, chart_id: str = "chart-0") -> None:
        """Shows the time range from `from_` to `to` (UNIX seconds)."""
        self._act("set_visible_range", chart_id, data=_fields(dict(from_=from_, to=to)))

    def create_segmented_line(
        self, id: str, data: Points, options: Optional[Options] = None, chart_id: str = "chart-0"
    ) -> None:
        """Draws series `id` as segments coloured per point (`time`, `value`, `color`)."""
        self._act("create_segmented_line", chart_id, id=id, options=options, data=frames.to_points(data))

    def create_segmented_band(
        self, id: str, data: Points, options: Optional[Options] = None, chart_id: str = "chart-0"
    ) -> None:
        """A band over series `id` from points with `time`, `top`, `bottom`, `color`."""
        self._act("create_segmented_band", chart_id, id=id, options=options, data=frames.to_points(data))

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
        prices take, and follows it as prices stream. `title` names the series in the legend. Plotting
        again on the same chart replaces what the last `plot` drew there."""
        chart = _chart(chart)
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
        if plotted.get(chart) in self._series_charts():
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

    # --- markers and price lines -----------------------------------------------------------------

    def add_marker(self, id: str, data: Options, chart_id: str = "chart-0") -> None:
        """One marker (`time`, `position`, `shape`, `color`, optional `text`, `size`, `id`)."""
        self._act("add_marker", chart_id, id=id, data=dict(data))

    def add_markers_bulk(self, id: str, data: Sequence[Options], chart_id: str = "chart-0") -> None:
        """Replaces the markers of series `id` (ascending `time`)."""
        self._act("add_markers_bulk", chart_id, id=id, data=frames.to_points(data))

    def update_marker(self, id: str, marker_id: Any, data: Options, chart_id: str = "chart-0") -> None:
        """Merges `data` into the marker `marker_id` of series `id`."""
        self._act("update_marker", chart_id, id=id, marker_id=marker_id, data=dict(data))

    def remove_marker(self, id: str, marker_id: Any, chart_id: str = "chart-0") -> None:
        """Removes the marker `marker_id` of series `id`."""
        self._act("remove_marker", chart_id, id=id, marker_id=marker_id)

    def remove_all_markers(self) -> None:
        """Removes the markers of every series on every chart."""
        self._act("remove_all_markers")

    def create_price_line(self, id: str, line_id: str, options: Options, chart_id: str = "chart-0") -> None:
        """A horizontal line on series `id` (`price`, `color`, `lineWidth`, `lineStyle`, `title`...)."""
        self._act("create_price_line", chart_id, id=id, line_id=line_id, options=dict(options))

    def update_price_line(self, line_id: str, options: Options) -> None:
        """Merges `options` into the price line `line_id`."""
        self._act("update_price_line", line_id=line_id, options=dict(options))

    def remove_price_line(self, line_id: str) -> None:
        """Removes the price line `line_id`."""
        self._act("remove_price_line", line_id=line_id)

    # --- position tools, boxes, line tools -------------------------------------------------------

    def create_position(
        self,
        id: str,
        entry_price: float,
        tp_price: float,
        sl_price: float,
        start_time: Optional[float] = None,
        end_time: Optional[float] = None,
        type: Optional[str] = None,
        quantity: Optional[float] = None,
        visible: Optional[bool] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """A position tool; `type` "long" for a long position, anything else is short."""
        self._act(
            "create_position",
            chart_id,
            id=id,
            data=_fields(
                dict(
                    entry_price=entry_price,
                    tp_price=tp_price,
                    sl_price=sl_price,
                    start_time=start_time,
                    end_time=end_time,
                    type=type,
                    quantity=quantity,
                    visible=visible,
                )
            ),
        )

    def update_position(self, id: str, **data: Any) -> None:
        """Changes the given fields of a position tool (entry_price=..., visible=False, ...)."""
        self._act("update_position", id=id, data=data)

    def remove_position(self, id: str) -> None:
        """Removes position tool `id`."""
        self._act("remove_position", id=id)

    def remove_all_positions(self) -> None:
        """Removes every position tool on every chart."""
        self._act("remove_all_positions")

    def create_box(
        self,
        id: str,
        start_time: float,
        top_price: Optional[float] = None,
        bottom_price: Optional[float] = None,
        end_time: Optional[float] = None,
        *,
        start_price: Optional[float] = None,
        end_price: Optional[float] = None,
        color: Optional[str] = None,
        border_color: Optional[str] = None,
        border_width: Optional[float] = None,
        border_style: Optional[str] = None,
        visible: Optional[bool] = None,
        text: Optional[str] = None,
        text_color: Optional[str] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """A rectangle from `start_time` to `end_time` (absent: the right edge) between two prices."""
        self._act(
            "create_box",
            chart_id,
            id=id,
            data=_fields(
                dict(
                    start_time=start_time,
                    end_time=end_time,
                    top_price=top_price,
                    bottom_price=bottom_price,
                    start_price=start_price,
                    end_price=end_price,
                    color=color,
                    border_color=border_color,
                    border_width=border_width,
                    border_style=border_style,
                    visible=visible,
                    text=text,
                    text_color=text_color,
                )
            ),
        )

    def update_box(self, id: str, **data: Any) -> None:
        """Changes the given fields of box `id` (same names as `create_box`, e.g. top_price=...)."""
        self._act("update_box", id=id, data=data)

    def remove_box(self, id: str) -> None:
        """Removes box `id`."""
        self._act("remove_box", id=id)

    def remove_all_boxes(self) -> None:
        """Removes every box on every chart."""
        self._act("remove_all_boxes")

    def create_line_tool(
        self,
        id: str,
        type: str,
        start_time: float,
        start_price: float,
        end_time: float,
        end_price: float,
        *,
        color: Optional[str] = None,
        width: Optional[float] = None,
        style: Optional[int] = None,
        text: Optional[str] = None,
        extended: Optional[bool] = None,
        visible: Optional[bool] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """`type` "trendline", "ray" or "fib"; `style` 1 dashed, 2 dotted."""
        self._act(
            "create_line_tool",
            chart_id,
            id=id,
            data=_fields(
                dict(
                    type=type,
                    start_time=start_time,
                    start_price=start_price,
                    end_time=end_time,
                    end_price=end_price,
                    color=color,
                    width=width,
                    style=style,
                    text=text,
                    extended=extended,
                    visible=visible,
                )
            ),
        )

    def update_line_tool(self, id: str, **data: Any) -> None:
        """Changes the given fields of line tool `id` (same names as `create_line_tool`)."""
        self._act("update_line_tool", id=id, data=data)

    def remove_line_tool(self, id: str) -> None:
        """Removes line tool `id`."""
        self._act("remove_line_tool", id=id)

    def remove_all_line_tools(self) -> None:
        """Removes every line tool on every chart."""
        self._act("remove_all_line_tools")

    # --- panels and notifications ----------------------------------------------------------------

    def hide_loading(self) -> None:
        """Hides the loading screen."""
        self._act("hide_loading")

    def show_notification(
        self, message: str, type: str = "info", duration: Optional[int] = None, text_color: Optional[str] = None
    ) -> None:
        """type "success", "error", "warning" or "info"; duration in ms (3000 by default)."""
        self._act(
            "show_notification",
            data=_fields(dict(message=message, type=type, duration=duration, text_color=text_color)),
        )

    def update_info_panel(self, data: Mapping[str, Any]) -> None:
        """Rows of the info panel, name to value; shows the panel."""
        self._act("update_info_panel", data=dict(data))

    def set_info_panel_visibility(self, visible: bool) -> None:
        """Shows or hides the info panel."""
        self._act("set_info_panel_visibility", data={"visible": bool(visible)})

    def set_legend_visibility(self, visible: bool) -> None:
        """Shows or hides the legends of all charts."""
        self._act("set_legend_visibility", data={"visible": bool(visible)})

    def set_trading_visibility(self, visible: bool) -> None:
        """Shows or hides the execution panel and the positions panel."""
        self._act("set_trading_visibility", data={"visible": bool(visible)})

    def update_positions(self, data: Points) -> None:
        """The open positions: `id`, `side`, `qty`, `entry`, `price`, `tp`, `sl`, `pnl`."""
        self._act("update_positions", data=frames.to_points(data, timed=False))

    def update_history(self, data: Points) -> None:
        """The closed trades: `side`, `qty`, `entry`, `exit`, `pnl`."""
        self._act("update_history", data=frames.to_points(data, timed=False))

    def take_screenshot(self, chart_id: str = "chart-0", filename: Optional[str] = None) -> None:
        """Asks for a "screenshot" event; `screenshot()` does this and waits for the image."""
        self._act("take_screenshot", chart_id, filename=filename)

    def take_window_screenshot(self, filename: Optional[str] = None) -> None:
        """Asks for a "screenshot" event of the whole window (its `chartId` is "window"), captured by
        the native web view with every panel and overlay; `window_screenshot()` does this and waits."""
        self._act("take_window_screenshot", filename=filename)

    # --- indicators ------------------------------------------------------------------------------

    def set_available_indicators(self, data: Mapping[str, Mapping[str, Any]]) -> None:
        """The search catalogue: type id to {"name": ..., "is_overlay": ...}."""
        self._act("set_available_indicators", data={k: dict(v) for k, v in data.items()})

    def register_indicator_metadata(
        self,
        indicator: str,
        params: Optional[Options] = None,
        schema: Optional[Options] = None,
        owner_id: Any = None,
        ind_type: Any = None,
    ) -> None:
        """Parameters and parameter schema ({name: {"type", "default", "min", "max", "step"}})."""
        self._act(
            "register_indicator_metadata",
            indicator=indicator,
            data=_fields(dict(params=params, schema=schema, owner_id=owner_id, ind_type=ind_type)),
        )

    def update_indicator(self, indicator: str, params: Options) -> None:
        """Stores new parameters; the page answers with an "update_indicator" event."""
        self._act("update_indicator", indicator=indicator, params=dict(params))

    def remove_indicator(self, indicator: str, chart_id: str = "chart-0") -> None:
        """Removes the indicator's series and legend group; answered by a "remove_indicator" event."""
        self._act("remove_indicator", chart_id, indicator=indicator)
        self._forget_series(indicator=indicator)

    def open_indicator_settings(self, indicator: str) -> None:
        """Opens the settings dialog of the indicator instance."""
        self._act("open_indicator_settings", indicator=indicator)


# Public methods of Actions that are not an action of their own name.
_NOT_ACTIONS = frozenset({"send", "plot", "ensure_pane_layout"})

ACTION_METHODS: Dict[str, str] = {
    "ensurePaneLayout": "ensure_pane_layout",
    **{name: name for name in vars(Actions) if not name.startswith("_") and name not in _NOT_ACTIONS},
}
"""Action name to the method that sends it: the whole inbound vocabulary."""
