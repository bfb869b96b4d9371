"""The scene a program has built in the window, kept so that a new page can be given it again.

When the window's web process ends (a crash, an out-of-memory kill), Velmora loads its page again
in a new one and announces it with a `page_reloaded` line; the new page starts empty. `Scene`
records every command sent that shapes what the window shows, folded so that it stays about the
size of the picture rather than of the stream: `update_series_data` is folded into the series'
data, later options replace or merge into earlier ones, and removing a series, a marker, a box, a
price line, a position or a line tool forgets what created it. `commands()` gives the commands that
rebuild the scene, in the order that works (creation before data, data before overlays on it).

Not recorded: requests (`take_screenshot`, `open_indicator_settings`), transient messages
(`show_notification`), indicator instances the page manages (`update_indicator`,
`remove_indicator`), and actions this module does not know.
"""
from __future__ import annotations

import copy
import threading
from typing import Any, Dict, Hashable, List, Mapping, Tuple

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
        if not isinstance(action, str) or action in NOT_RECORDED:
            return
        command = dict(command)
        with self._lock:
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

    def _fold_update(self, key: Hashable, c: Dict[str, Any]) -> None:
        point = c.get("data")
        slot = self._slots.get(key)
        if not slot:
            first = dict(c)
            first["action"] = key[0]
            first["data"] = [point]
            self._put(key, [first])
            return
        points = slot[0].setdefault("data", [])
        if isinstance(points, Mapping):
            _fold_into_columns(points, point, volume=key[0] == "set_volume_data")
            return
        if not isinstance(points, list):
            return
        if (
            points
            and isinstance(points[-1], Mapping)
            and isinstance(point, Mapping)
            and points[-1].get("time") == point.get("time")
        ):
            points[-1] = point  # the same time replaces the last point
        else:
            points.append(point)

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
        # price lines live on a series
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


def _fold_into_columns(columns: Dict[str, Any], point: Any, volume: bool) -> None:
    """An update folded into data sent in the columnar form: the same time replaces the last row,
    a later one appends a row; a volume update becomes its bar (volume and colour)."""
    times = columns.get("time")
    if not isinstance(point, Mapping) or not isinstance(times, list):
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
    same = count > 0 and times[-1] == row.get("time")
    for name in list(columns) + [k for k in row if k not in columns]:
        column = columns.setdefault(name, [None] * count)
        if not isinstance(column, list):
            continue
        if same:
            column[-1] = row.get(name)
        else:
            column.append(row.get(name))
