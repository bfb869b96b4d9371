"""Series: creating them (the four kinds take the same arguments), their data, options and removal."""
from __future__ import annotations

import datetime as _dt
import warnings
from typing import Any, Dict, Mapping, Optional, Sequence

from .. import frames
from ..errors import VelmoraError, VelmoraWarning
from ..timetext import format_time
from .base import ActionBase, Options, Point, Points, checked_chart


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
    create.__qualname__ = f"SeriesActions.{action}"
    create.__doc__ = doc
    return create


def _seconds(time: Any) -> Optional[float]:
    """A wire time as comparable seconds (UNIX seconds, "YYYY-MM-DD", {year, month, day}); None otherwise."""
    if isinstance(time, (int, float)) and not isinstance(time, bool):
        return float(time)
    try:
        if isinstance(time, str):
            day = _dt.date.fromisoformat(time)
        elif isinstance(time, Mapping):
            day = _dt.date(int(time["year"]), int(time["month"]), int(time["day"]))
        else:
            return None
    except (ValueError, KeyError, TypeError):
        return None
    return float((day.toordinal() - _dt.date(1970, 1, 1).toordinal()) * 86400)


def _named(time: Any) -> str:
    """A wire time as a warning names it: as sent, with its UTC date and time when it is UNIX seconds."""
    if isinstance(time, (int, float)) and not isinstance(time, bool):
        return f"{time} ({format_time(time)})"
    return str(time)


def _mistake(text: str, depth: int = 1) -> None:
    """A warning at the line of the program that called the action method, `depth` calls above the
    caller of this function."""
    warnings.warn(text, VelmoraWarning, stacklevel=2 + depth)


class SeriesActions(ActionBase):
    """The series actions, and what the client knows of each series to tell a program its mistakes at
    the call (a `VelmoraWarning`): an update older than the series' last bar, data for a series it
    removed or hid, a volume for a time after the last bar."""

    def __init__(self) -> None:
        super().__init__()
        # Series id -> its last bar's time (as sent); the ids removed; the ids hidden.
        self._series_known: Dict[str, Any] = {"last": {}, "removed": set(), "hidden": set()}

    def _series_state(self) -> Dict[str, Any]:
        return self._series_known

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
        used = self._created_series.get(id)
        if used is not None:
            # The page would replace the registered series without removing the old one from its
            # chart, and the chart then shows neither.
            raise VelmoraError(
                f"the series id {id!r} is already used on {used[0]}: remove_series({id!r}"
                f"{'' if used[0] == 'chart-0' else ', chart_id=' + repr(used[0])}) first, "
                "or choose another id"
            )
        self._act(action, chart_id, id=id, options=dict(options or {}), name=name, **indicator)
        self._created_series.add(id, checked_chart(chart_id), indicator.get("indicator"))
        known = self._series_state()
        known["removed"].discard(id)
        known["last"].pop(id, None)
        if dict(options or {}).get("visible") is False:
            known["hidden"].add(id)
        else:
            known["hidden"].discard(id)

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
        last = None
        if isinstance(data, Mapping) and data.get("time"):
            last = data["time"][-1]
        elif isinstance(data, list) and data and isinstance(data[-1], Mapping):
            last = data[-1].get("time")
        self._series_state()["last"][id] = last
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

    def prepend_series_data(
        self,
        id: str,
        data: Points,
        chart_id: str = "chart-0",
        *,
        columns: Optional[Mapping[str, str]] = None,
        sort: bool = False,
        dedupe: bool = False,
    ) -> None:
        """Puts older bars in front of the series' data (the answer to a `history_requested` event):
        every time before the series' oldest bar, in the forms and with the checks of
        `set_series_data`. What is on screen does not move. Empty `data` (or None) tells the window
        there is no older data: it asks no more for this series until `set_series_data`."""
        if data is None or (isinstance(data, (list, tuple)) and len(data) == 0):
            data = []
        else:
            data = frames.wire_data(frames.series_table(data, columns=columns, sort=sort, dedupe=dedupe))
        self._act("prepend_series_data", chart_id, id=id, data=data)

    def set_timeframe(self, timeframe: str, chart_id: str = "chart-0") -> None:
        """Shows the chart at `timeframe` ("1m", "3m", "5m", "15m", "30m", "1h", "2h", "4h", "1D",
        "1W", "1M"), made in the window from the bars sent, or at "base" (the bars as sent). Every
        series of the chart follows; ticks keep updating the current bar. A timeframe finer than the
        bars is refused by the window (a log line names their spacing)."""
        self._act("set_timeframe", chart_id, timeframe=timeframe)

    def set_timeframes(self, timeframes: Sequence[str], chart_id: str = "chart-0") -> None:
        """The entries of the chart's Timeframe menu, in order ("base" among them to offer the bars
        as sent)."""
        self._act("set_timeframes", chart_id, timeframes=list(timeframes))

    def set_symbols(self, symbols: Sequence[str], chart_id: str = "chart-0") -> None:
        """Completions for the chart's Symbol box; Enter in the box sends a `symbol_requested` event."""
        self._act("set_symbols", chart_id, symbols=list(symbols))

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
        and time are converted as `set_series_data` converts them (milliseconds, datetimes, ...). A
        `volume` in the point puts the bar's volume bar under the series in the same command.

        A point older than the series' last bar (which the window ignores), a point for a series this
        client removed, and one for a series it hid are sent as they are, with a `VelmoraWarning`
        naming the series and the times at this call."""
        point = frames.series_point(data)
        if isinstance(point, Mapping):
            self._check_point(id, point.get("time"))
        self._act(
            "update_series_data",
            chart_id,
            id=id,
            data=point,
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

    def _check_point(self, id: str, time: Any) -> None:
        known = self._series_state()
        if id in known["removed"]:
            _mistake(f"update_series_data: series {id!r} was removed; the point at {_named(time)} is not drawn", 2)
            return
        if id in known["hidden"]:
            _mistake(
                f"update_series_data: series {id!r} is hidden; the point at {_named(time)} is kept but not shown", 2
            )
        last = known["last"].get(id)
        at, before = _seconds(time), _seconds(last)
        if at is not None and before is not None and at < before:
            _mistake(
                f"update_series_data: the point of {id!r} at {_named(time)} is older than its last bar at "
                f"{_named(last)}; the window ignores it (set_series_data replaces history)",
                2,
            )
            return
        if at is not None:
            known["last"][id] = time

    def update_volume_data(self, id: str, data: Point, chart_id: str = "chart-0") -> None:
        """Replaces the last volume bar of series `id` or appends one (`time`, `open`, `close`, `volume`).
        A volume for a time after the series' last bar (no bar there yet) is sent with a
        `VelmoraWarning` at this call."""
        point = frames.series_point(data)
        if isinstance(point, Mapping):
            last = self._series_state()["last"].get(id)
            at, before = _seconds(point.get("time")), _seconds(last)
            if at is not None and before is not None and at > before:
                _mistake(
                    f"update_volume_data: {id!r} has no bar at {_named(point.get('time'))} for the volume "
                    f"(its last bar is at {_named(last)}): send the bar first, or the volume with it "
                    "(update_series_data with volume)"
                )
        self._act("update_volume_data", chart_id, id=id, data=point)

    def update_series_options(self, id: str, options: Options, chart_id: str = "chart-0") -> None:
        """Applies series options (the chart library's, e.g. {"color": ...}) to series `id`."""
        self._act("update_series_options", chart_id, id=id, options=dict(options))
        visible = dict(options).get("visible")
        if visible is False:
            self._series_state()["hidden"].add(id)
        elif visible is True:
            self._series_state()["hidden"].discard(id)

    def remove_series(self, id: str, chart_id: str = "chart-0") -> None:
        """Removes series `id`; `chart_id` must be the series' own chart."""
        self._act("remove_series", chart_id, id=id)
        if id in self._created_series:
            self._series_state()["removed"].add(id)
        self._forget_series(id=id)

    def clear_all_series(self, chart_id: str = "chart-0") -> None:
        """Removes every series of the chart, with their markers and legend entries."""
        self._act("clear_all_series", chart_id)
        removed = self._series_state()["removed"]
        for key in list(getattr(self._created_series, "_charts", {})):
            if self._created_series.get(key)[0] == chart_id:  # type: ignore[index]
                removed.add(key)
        self._forget_series(chart_id=chart_id)
