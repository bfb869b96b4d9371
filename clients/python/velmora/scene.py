"""The scene a program has built in the window, kept so that a new page can be given it again.

When the window's web process ends (a crash, an out-of-memory kill), Velmora loads its page again
in a new one and announces it with a `page_reloaded` line; the new page starts empty. `Scene`
records every command sent that shapes what the window shows, folded so that it stays about the
size of the picture rather than of the stream: `update_series_data` is folded into the series'
data by the page's own rules (the same time as the last point replaces it, a later one is appended,
an older one and a point the page refuses are left out), so the data sent again is the data the page
held and is taken whole; later options replace or merge into earlier ones, and removing a series, a marker, a box, a
price line, a position or a line tool forgets what created it. `commands()` gives the commands that
rebuild the scene, in the order that works (creation before data, data before overlays on it).

The window's built-in indicators (`create_indicator`) are kept with their latest parameters
(`update_indicator` merges into them) until `remove_indicator` or the removal of their series.
Not recorded: requests (`take_screenshot`, `open_indicator_settings`), transient messages
(`show_notification`), the program's own indicator instances, which the page manages
(`update_indicator`, `remove_indicator` of them), and actions this module does not know.
"""
from __future__ import annotations

import calendar
import copy
import math
import re
import threading
from typing import Any, Dict, Hashable, List, Mapping, Optional, Tuple

from . import frames
from .actions import ACTION_METHODS

# The actions that create a series, as the inbound vocabulary names them.
_SERIES_CREATE = frozenset(a for a in ACTION_METHODS if a.startswith("create_") and a.endswith("_series"))

# Commands whose latest one replaces the earlier one, keyed by these fields.
_REPLACE: Dict[str, Tuple[str, ...]] = {
    "set_layout": (),
    "set_crosshair_mode": ("chartId",),
    "set_watermark": ("chartId",),
    "set_timezone": (),
    "set_tooltip": (),
    "set_sync": (),
    "set_visible_range": ("chartId",),
    "fit_content": ("chartId",),
    "ensurePaneLayout": ("chartId",),
    "hide_loading": (),
    "update_info_panel": (),
    "set_info_panel_visibility": (),
    "set_legend_visibility": (),
    "set_trading_visibility": (),
    "update_positions": (),
    "update_history": (),
    "set_available_indicators": (),
    "register_indicator_metadata": ("indicator",),
    "set_timeframe": ("chartId",),
    "set_timeframes": ("chartId",),
    "set_symbols": ("chartId",),
    "set_drawing_tools": (),
}

# Overlay objects: created, changed and removed by their own id.
_OBJECTS = {
    "position": ("create_position", "update_position", "remove_position", "remove_all_positions", "id"),
    "box": ("create_box", "update_box", "remove_box", "remove_all_boxes", "id"),
    "line_tool": ("create_line_tool", "update_line_tool", "remove_line_tool", "remove_all_line_tools", "id"),
    "price_line": ("create_price_line", "update_price_line", "remove_price_line", None, "line_id"),
    "alert": ("create_alert", None, "remove_alert", None, "id"),
}
_OBJECT_OF = {}
for _kind, (_create, _update, _remove, _remove_all, _key) in _OBJECTS.items():
    for _role, _action in (("create", _create), ("update", _update), ("remove", _remove), ("remove_all", _remove_all)):
        if _action:
            _OBJECT_OF[_action] = (_kind, _role, _key)

NOT_RECORDED = frozenset(
    {"take_screenshot", "open_indicator_settings", "show_notification", "update_indicator", "remove_indicator"}
)


def _merge(into: Dict[str, Any], more: Mapping[str, Any]) -> None:
    """Deep merge of option objects: nested objects merge, anything else replaces."""
    for key, value in more.items():
        if isinstance(value, Mapping) and isinstance(into.get(key), dict):
            _merge(into[key], value)
        else:
            into[key] = copy.deepcopy(value)


class Scene:
    """Records commands (as decoded from the line sent) and gives the commands that rebuild them."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        # slot key -> commands, in the order the slots were first filled
        self._slots: Dict[Hashable, List[Dict[str, Any]]] = {}
        self._series_chart: Dict[Any, Any] = {}

    def record(self, command: Mapping[str, Any]) -> None:
        action = command.get("action")
        if not isinstance(action, str):
            return
        command = dict(command)
        with self._lock:
            if action in ("update_indicator", "remove_indicator"):
                self._record_builtin(action, command)
            elif action not in NOT_RECORDED:
                self._record(action, command)

    def record_drawing(self, action: str, data: Mapping[str, Any]) -> None:
        """A drawing the person moved, restyled or removed in the window (`drawing_changed`,
        `drawing_removed`): a box, line tool or position tool this program made is sent again as it
        is now. The person's own drawings come back from the window's saved drawings instead."""
        if action not in ("drawing_changed", "drawing_removed") or not isinstance(data, Mapping):
            return
        with self._lock:
            for kind in ("line_tool", "box", "position"):
                key = (kind, data.get("id"))
                if key not in self._slots:
                    continue
                if action == "drawing_removed":
                    del self._slots[key]
                    return
                fields = _drawing_fields(kind, data)
                if fields:
                    self._record_object(
                        _OBJECTS[kind][1], {"action": _OBJECTS[kind][1], "id": data["id"], "data": fields}
                    )
                return

    def commands(self) -> List[Dict[str, Any]]:
        with self._lock:
            return [copy.deepcopy(c) for slot in self._slots.values() for c in slot]

    def clear(self) -> None:
        with self._lock:
            self._slots.clear()
            self._series_chart.clear()

    # --- folding ---------------------------------------------------------------------------------

    def _put(self, key: Hashable, commands: List[Dict[str, Any]]) -> None:
        self._slots[key] = commands  # an existing slot keeps its place

    def _drop(self, predicate) -> None:
        for key in [k for k in self._slots if predicate(k)]:
            del self._slots[key]

    def _record(self, action: str, c: Dict[str, Any]) -> None:
        sid = c.get("id")
        if action in _SERIES_CREATE:
            if ("series", sid) not in self._slots:  # creating an existing series changes nothing
                self._put(("series", sid), [c])
                self._series_chart[sid] = c.get("chartId")
        elif action in ("set_series_data", "set_volume_data"):
            self._put((action, sid), [c])
        elif action == "prepend_series_data":
            self._fold_prepend(("set_series_data", sid), c)
        elif action in ("update_series_data", "update_volume_data"):
            self._fold_update(("set_" + action[len("update_") :], sid), c)
        elif action == "update_series_options":
            slot = self._slots.get(("options", sid))
            if slot:
                _merge(slot[0].setdefault("options", {}), c.get("options") or {})
            else:
                self._put(("options", sid), [c])
        elif action in ("create_segmented_line", "create_segmented_band"):
            self._put((action, sid), [c])
        elif action == "remove_series":
            self._forget_series(lambda s: s == sid)
        elif action == "clear_all_series":
            chart = c.get("chartId", "chart-0")
            self._forget_series(lambda s: self._series_chart.get(s, "chart-0") == chart)
        elif action in ("add_marker", "update_marker", "remove_marker", "add_markers_bulk"):
            self._record_marker(action, sid, c)
        elif action == "remove_all_markers":
            self._drop(lambda k: k[0] == "markers")
        elif action in _OBJECT_OF:
            self._record_object(action, c)
        elif action in ("configure_chart", "configure_price_scale"):
            data = c.get("data") if isinstance(c.get("data"), Mapping) else {}
            key = (action, c.get("chartId"), data.get("scaleId") if action == "configure_price_scale" else None)
            slot = self._slots.get(key)
            if slot and isinstance(slot[0].get("data"), dict):
                _merge(slot[0]["data"], data)
            else:
                self._put(key, [c])
        elif action in _REPLACE:
            self._put((action,) + tuple(c.get(f) for f in _REPLACE[action]), [c])
        elif action == "create_indicator":
            key = ("indicator", c.get("indicator"))
            if key not in self._slots:  # one under a live id is refused by the window
                self._put(key, [c])

    def _record_builtin(self, action: str, c: Dict[str, Any]) -> None:
        """`update_indicator` and `remove_indicator` of a built-in indicator the scene holds."""
        key = ("indicator", c.get("indicator"))
        slot = self._slots.get(key)
        if not slot:
            return
        if action == "remove_indicator":
            del self._slots[key]
        elif isinstance(c.get("params"), Mapping):
            params = slot[0].get("params")
            slot[0]["params"] = {**(params if isinstance(params, Mapping) else {}), **c["params"]}

    def _fold_update(self, key: Hashable, c: Dict[str, Any]) -> None:
        """An update folded into its series' data by the page's rules: a point the page refuses or
        keeps no value of is not recorded; the same time as the last point replaces it, a later one
        is appended, an older one is ignored (the page ignores it too)."""
        point = c.get("data")
        volume = key[0] == "set_volume_data"
        candles = not volume and self._is_candles(key[1])
        time, value = _kept_point(point, candles, volume, update=True)
        if time is None or value is None:
            return
        slot = self._slots.get(key)
        if not slot:
            first = dict(c)
            first["action"] = key[0]
            first["data"] = [point]
            self._put(key, [first])
            return
        points = slot[0].setdefault("data", [])
        if isinstance(points, Mapping):
            _fold_into_columns(points, point, volume, time)
            return
        if not isinstance(points, list):
            return
        # Points without a value at the end are left out by the page: they go, so that the times stay
        # in order whatever comes next.
        while points and _kept_point(points[-1], candles, volume)[1] is None:
            points.pop()
        last = _kept_point(points[-1], candles, volume)[0] if points else None
        if last is not None and time < last:
            return
        if last is not None and time == last:
            points[-1] = point
        else:
            points.append(point)

    def _is_candles(self, sid: Any) -> bool:
        created = self._slots.get(("series", sid))
        return bool(created) and created[0].get("action") == "create_candlestick_series"

    def _fold_prepend(self, key: Hashable, c: Dict[str, Any]) -> None:
        """Older bars go in front of the series' recorded data, in the form that data has."""
        slot = self._slots.get(key)
        older = c.get("data")
        if not slot or not older:
            return  # nothing to put them in front of (the window refused them too), or no more history
        data = slot[0].get("data")
        if isinstance(data, list):
            slot[0]["data"] = _as_rows(older) + data
        elif isinstance(data, Mapping):
            slot[0]["data"] = _prepend_columns(_as_columns(older), data)

    def _forget_series(self, which) -> None:
        gone = {s for s in list(self._series_chart) if which(s)}
        for s in gone:
            del self._series_chart[s]
        series_kinds = {
            "series",
            "set_series_data",
            "set_volume_data",
            "options",
            "markers",
            "create_segmented_line",
            "create_segmented_band",
        }
        self._drop(lambda k: isinstance(k, tuple) and len(k) == 2 and k[0] in series_kinds and k[1] in gone)
        # price lines live on a series, and so do the window's indicators (their lines are series too)
        self._drop(lambda k: k[0] == "indicator" and self._slots[k][0].get("id") in gone)
        self._drop(lambda k: k[0] == "price_line" and self._slots[k][0].get("id") in gone)

    def _record_marker(self, action: str, sid: Any, c: Dict[str, Any]) -> None:
        key = ("markers", sid)
        slot = self._slots.setdefault(key, [])
        if action == "add_markers_bulk":
            slot[:] = [c]
        elif action == "remove_marker":
            marker = c.get("marker_id")
            kept = [
                m for m in slot if not (m.get("action") in ("add_marker", "update_marker") and _marker_id(m) == marker)
            ]
            if len(kept) == len(slot):
                kept.append(c)  # a marker of a bulk set: the removal itself is kept
            slot[:] = kept
        else:
            slot.append(c)
        if not slot:
            del self._slots[key]

    def _record_object(self, action: str, c: Dict[str, Any]) -> None:
        kind, role, field = _OBJECT_OF[action]
        if role == "remove_all":
            self._drop(lambda k: k[0] == kind)
            return
        key = (kind, c.get(field))
        if role == "create":
            if key not in self._slots:
                self._put(key, [c])
        elif role == "remove":
            self._slots.pop(key, None)
        elif key in self._slots:  # an update: changes of the same object merge into one
            slot = self._slots[key]
            member = "options" if kind == "price_line" else "data"
            if len(slot) > 1 and isinstance(slot[-1].get(member), dict) and isinstance(c.get(member), Mapping):
                _merge(slot[-1][member], c[member])
            else:
                slot.append(c)


def _drawing_fields(kind: str, data: Mapping[str, Any]) -> Dict[str, Any]:
    """The fields of a box, line tool or position tool that put it where a drawing event says it is."""
    points = data.get("points")
    if not isinstance(points, list) or not all(isinstance(p, Mapping) for p in points):
        return {}
    options = data.get("options") if isinstance(data.get("options"), Mapping) else {}
    fields: Dict[str, Any] = {}
    try:
        if kind == "line_tool" and len(points) == 2:
            fields = dict(start_time=points[0]["time"], start_price=points[0]["price"])
            fields.update(end_time=points[1]["time"], end_price=points[1]["price"])
        elif kind == "box" and len(points) == 2:
            prices = (points[0]["price"], points[1]["price"])
            fields = dict(start_time=points[0]["time"], end_time=points[1]["time"])
            fields.update(top_price=max(prices), bottom_price=min(prices))
        elif kind == "position" and len(points) == 3:
            fields = dict(start_time=points[0]["time"], end_time=points[1]["time"], entry_price=points[0]["price"])
            fields.update(tp_price=points[1]["price"], sl_price=points[2]["price"])
    except (KeyError, TypeError):
        return {}
    for name in ("color", "locked"):
        if name in options:
            fields[name] = options[name]
    if "width" in options:
        fields["border_width" if kind == "box" else "width"] = options["width"]
    return fields


def _marker_id(command: Mapping[str, Any]) -> Any:
    if command.get("action") == "update_marker":
        return command.get("marker_id")
    data = command.get("data")
    return data.get("id") if isinstance(data, Mapping) else None


# The fields of a point that the columnar form of series data has columns for.
_COLUMN_FIELDS = frozenset(("time", "value", "open", "high", "low", "close") + frames.COLOUR_FIELDS)


def _fold_into_columns(columns: Dict[str, Any], point: Any, volume: bool, time: float) -> None:
    """An update (its time `time` in seconds) folded into data sent in the columnar form: the same time
    as the last row with a value replaces it, a later one appends a row (rows without a value after
    the last one go), an older one is ignored; a volume update becomes its bar (volume and colour)."""
    times = columns.get("time")
    if not isinstance(point, Mapping) or not isinstance(times, list):
        return
    values = columns.get("value") if columns.get("value") is not None else columns.get("close")
    if isinstance(values, list) and len(values) == len(times):
        while times and _number(values[-1]) is None:
            for column in columns.values():
                if isinstance(column, list) and len(column) == len(times) and column is not times:
                    column.pop()
            times.pop()
    last = _time_key(times[-1]) if times else None
    if last is not None and time < last:
        return
    if volume:
        row = {
            "time": point.get("time"),
            "value": point.get("volume"),
            "color": frames.volume_colour(point.get("open"), point.get("close")),
        }
    else:
        row = {k: v for k, v in point.items() if k in _COLUMN_FIELDS}
    count = len(times)
    same = last is not None and time == last
    for name in list(columns) + [k for k in row if k not in columns]:
        column = columns.setdefault(name, [None] * count)
        if not isinstance(column, list):
            continue
        if same:
            column[-1] = row.get(name)
        else:
            column.append(row.get(name))


# ---- the page's point rules -------------------------------------------------------------------------

_DAY = re.compile(r"(\d{4})-(\d{2})-(\d{2})")
# From here on a number is not a time in seconds (the year 5138): the page refuses it.
_MAX_SECONDS = 1e11


def _whole(value: Any) -> Optional[int]:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return int(value) if math.isfinite(value) and value == int(value) else None


def _day_seconds(year: Any, month: Any, day: Any) -> Optional[float]:
    year, month, day = _whole(year), _whole(month), _whole(day)
    if year is None or month is None or day is None or year < 1970 or not 1 <= month <= 12:
        return None
    if not 1 <= day <= calendar.monthrange(year, month)[1]:
        return None
    return float(calendar.timegm((year, month, day, 0, 0, 0)))


def _time_key(time: Any) -> Optional[float]:
    """A time as the page compares it (UNIX seconds; a day is its midnight UTC), or None for a time
    the page refuses."""
    if isinstance(time, bool):
        return None
    if isinstance(time, (int, float)):
        return float(time) if 0 <= time < _MAX_SECONDS else None
    if isinstance(time, str):
        match = _DAY.fullmatch(time)
        return _day_seconds(*(int(g) for g in match.groups())) if match else None
    if isinstance(time, Mapping):
        return _day_seconds(time.get("year"), time.get("month"), time.get("day"))
    return None


def _number(value: Any) -> Optional[float]:
    """A value as the page reads it: a finite number, or text that is one; else None."""
    if isinstance(value, bool):
        return None
    if isinstance(value, (int, float)):
        return float(value) if math.isfinite(value) else None
    if isinstance(value, str) and value.strip():
        try:
            number = float(value)
        except ValueError:
            return None
        return number if math.isfinite(number) else None
    return None


def _kept_point(point: Any, candles: bool, volume: bool, update: bool = False) -> Tuple[Optional[float], Any]:
    """(time in seconds, value) of a point as the page keeps it in its series' data: time None when the
    page refuses the point (an update) or cannot place it; value None when it keeps no value of it
    (a point without one is left out)."""
    if not isinstance(point, Mapping):
        return None, None
    time = _time_key(point.get("time"))
    if time is None:
        return None, None
    if volume:
        return time, _number(point.get("volume")) if not isinstance(point.get("volume"), str) else None
    if candles:
        prices = [point.get(k) for k in ("open", "high", "low", "close")]
        if any(isinstance(p, bool) or not isinstance(p, (int, float)) or not math.isfinite(p) for p in prices):
            return (None if update else time), None
        return time, float(prices[3])
    raw = point["value"] if "value" in point else point.get("close")
    if update and isinstance(raw, float) and not math.isfinite(raw):
        return None, None
    return time, _number(raw)


def _as_rows(data: Any) -> List[Any]:
    """Points as rows, from rows or the columnar form."""
    if isinstance(data, list):
        return list(data)
    if not isinstance(data, Mapping) or not isinstance(data.get("time"), list):
        return []
    count = len(data["time"])
    names = [k for k, v in data.items() if isinstance(v, list) and len(v) == count]
    rows = []
    for i in range(count):
        rows.append({k: data[k][i] for k in names if data[k][i] is not None})
    return rows


def _as_columns(data: Any) -> Dict[str, List[Any]]:
    """Points in the columnar form, from rows or columns."""
    if isinstance(data, Mapping):
        return {k: list(v) for k, v in data.items() if isinstance(v, list)}
    rows = [r for r in data if isinstance(r, Mapping)] if isinstance(data, list) else []
    names: List[str] = []
    for row in rows:
        names.extend(k for k in row if k not in names)
    return {k: [row.get(k) for row in rows] for k in names}


def _prepend_columns(older: Dict[str, List[Any]], data: Mapping[str, Any]) -> Dict[str, Any]:
    """Columns of older points in front of recorded columns; a column only one side has is null on the other."""
    added = len(older.get("time", []))
    held = len(data["time"]) if isinstance(data.get("time"), list) else 0
    out: Dict[str, Any] = {}
    for name in list(data) + [k for k in older if k not in data]:
        column = data.get(name)
        if column is not None and not isinstance(column, list):
            out[name] = column
            continue
        out[name] = older.get(name, [None] * added) + (column if column is not None else [None] * held)
    return out
