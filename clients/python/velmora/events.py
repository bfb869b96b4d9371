"""Typed events for the lines Velmora writes to its standard output.

Every line other than the readiness line is a JSON object with an `action`; `parse_line` turns it
into the event class of that action, or into a plain `Event` for actions this client does not know
(and for lines that are not JSON, with the action "raw" and the text as data). Every event keeps
the decoded `data` as it arrived.
"""
from __future__ import annotations

import base64
import binascii
import json
from dataclasses import dataclass, field, fields
from typing import Any, ClassVar, Dict, List, Optional, Type

from ._outbound import EVENT_CLASSES


@dataclass(frozen=True)
class Event:
    """One line from Velmora: its `action` and its `data`, as decoded."""

    action: str
    data: Any = field(default=None, repr=False)


@dataclass(frozen=True)
class TradeEvent(Event):
    """BUY or SELL was clicked in the execution panel."""

    side: str = ""
    qty: Optional[float] = None
    tp: Optional[float] = None
    sl: Optional[float] = None
    ACTION: ClassVar[str] = "trade"


@dataclass(frozen=True)
class ClosePositionEvent(Event):
    """The close button of an open position was clicked; `id` is the position's id as text."""

    id: str = ""
    side: str = ""
    qty: Optional[float] = None
    entry: Optional[float] = None
    ACTION: ClassVar[str] = "close_position"


@dataclass(frozen=True)
class AddIndicatorEvent(Event):
    """An entry of the indicator catalogue was chosen; `type` is its catalogue id."""

    type: str = ""
    ACTION: ClassVar[str] = "add_indicator"


@dataclass(frozen=True)
class UpdateIndicatorEvent(Event):
    """New parameters for an indicator instance (settings dialog, or an `update_indicator` command)."""

    indicator: str = ""
    params: Dict[str, Any] = field(default_factory=dict)
    ind_type: Any = None
    owner_id: Any = None
    ACTION: ClassVar[str] = "update_indicator"


@dataclass(frozen=True)
class RemoveIndicatorEvent(Event):
    """An indicator instance was removed from a chart."""

    indicator: str = ""
    ACTION: ClassVar[str] = "remove_indicator"


@dataclass(frozen=True)
class IndicatorAddedEvent(Event):
    """A built-in indicator was added from the indicator search; the window computes it itself."""

    chart_id: str = ""
    indicator: str = ""
    type: str = ""
    params: Dict[str, Any] = field(default_factory=dict)
    ACTION: ClassVar[str] = "indicator_added"


@dataclass(frozen=True)
class ScreenshotEvent(Event):
    """The image a `take_screenshot` command asked for; `base64` is the whole data URL."""

    base64: str = field(default="", repr=False)
    filename: str = ""
    chart_id: str = ""
    ACTION: ClassVar[str] = "screenshot"

    @property
    def png(self) -> bytes:
        """The PNG file: the data URL's text after its first comma, decoded."""
        _, _, encoded = self.base64.partition(",")
        try:
            return base64.b64decode(encoded, validate=True)
        except (binascii.Error, ValueError) as exc:
            raise ValueError(f"screenshot {self.filename!r} holds no valid base64 image") from exc


@dataclass(frozen=True)
class JsErrorEvent(Event):
    """A script error or an unhandled promise rejection on the page."""

    message: str = ""
    stack: str = ""
    url: Optional[str] = None
    line: Optional[int] = None
    col: Optional[int] = None
    ACTION: ClassVar[str] = "js_error"


@dataclass(frozen=True)
class LogEvent(Event):
    """A log record of the native host: `level` is "ERROR", "WARN", "INFO" or "DEBUG"."""

    level: str = ""
    message: str = ""
    target: str = ""
    ACTION: ClassVar[str] = "log"


@dataclass(frozen=True)
class ExitEvent(Event):
    """The Velmora process has ended; `returncode` as `subprocess` reports it (-N: signal N)."""

    returncode: Optional[int] = None
    ACTION: ClassVar[str] = "exit"


@dataclass(frozen=True)
class PageReloadedEvent(Event):
    """The page was loaded again in a new web process (`reason`: "crashed", "exceeded_memory_limit",
    "terminated_by_api" or "reloaded"; `reloads`: how many times so far). The new page starts empty;
    the client then sends the recorded scene again and reports it with a SceneRestoredEvent."""

    reason: str = ""
    reloads: int = 0
    ACTION: ClassVar[str] = "page_reloaded"


@dataclass(frozen=True)
class SceneRestoredEvent(Event):
    """Made by the client, not read from the wire: after a `page_reloaded`, the recorded scene was
    sent again (`commands`: how many commands; 0 when recording is off)."""

    commands: int = 0
    reason: str = ""
    ACTION: ClassVar[str] = "scene_restored"


@dataclass(frozen=True)
class TimeframeChangedEvent(Event):
    """The timeframe chart `chart_id` shows changed (its Timeframe menu or `set_timeframe`): "1m" ... "1M",
    or "base"."""

    chart_id: str = ""
    timeframe: str = ""
    ACTION: ClassVar[str] = "timeframe_changed"


@dataclass(frozen=True)
class HistoryRequestedEvent(Event):
    """The view of chart `chart_id` came near the oldest bar of series `series_id`: bars older than
    `before` (UNIX seconds) are wanted, about `count` of them. Answer with `prepend_series_data` (an
    empty answer: there is no more); `Velmora.on_history` does so for a callback."""

    chart_id: str = ""
    series_id: str = ""
    before: Optional[float] = None
    count: Optional[int] = None
    ACTION: ClassVar[str] = "history_requested"


@dataclass(frozen=True)
class SymbolRequestedEvent(Event):
    """Enter was pressed in chart `chart_id`'s Symbol box; `text` is what it held."""

    chart_id: str = ""
    text: str = ""
    ACTION: ClassVar[str] = "symbol_requested"


@dataclass(frozen=True)
class DrawingEvent(Event):
    """A drawing was made, changed or removed in the window (`chart_id`, `id`); the base class of
    DrawingCreatedEvent, DrawingChangedEvent and DrawingRemovedEvent. A drawing this client made
    with a command keeps the id it was given."""

    chart_id: str = ""
    id: str = ""
    ACTION: ClassVar[str] = ""


@dataclass(frozen=True)
class DrawingCreatedEvent(DrawingEvent):
    """A person drew a drawing: its `type` ("trend_line", "horizontal_line", "rectangle", ...),
    `points` (a list of {"time", "price"}: bar times of the series, prices in its precision) and
    `options`; `restored` is True when it was saved for the instrument and came back with its series."""

    type: str = ""
    points: List[Dict[str, float]] = field(default_factory=list)
    options: Dict[str, Any] = field(default_factory=dict)
    restored: bool = False
    ACTION: ClassVar[str] = "drawing_created"


@dataclass(frozen=True)
class DrawingChangedEvent(DrawingEvent):
    """A drawing was moved, reshaped or restyled in the window (or an undo or redo put it back):
    its whole `type`, `points` and `options` after the change."""

    type: str = ""
    points: List[Dict[str, float]] = field(default_factory=list)
    options: Dict[str, Any] = field(default_factory=dict)
    ACTION: ClassVar[str] = "drawing_changed"


@dataclass(frozen=True)
class DrawingRemovedEvent(DrawingEvent):
    """A drawing was removed in the window."""

    ACTION: ClassVar[str] = "drawing_removed"


@dataclass(frozen=True)
class AlertEvent(Event):
    """A price alert fired: the series `series_id` on `chart_id` crossed the alert's `price` with
    the point at `time` whose value is `value`, in `direction` "up" or "down". Once per crossing."""

    chart_id: str = ""
    series_id: str = ""
    id: str = ""
    price: Optional[float] = None
    time: Optional[float] = None
    value: Optional[float] = None
    direction: str = ""
    ACTION: ClassVar[str] = ""


@dataclass(frozen=True)
class AlertTriggeredEvent(AlertEvent):
    """The one kind of AlertEvent: `alert_triggered`."""

    ACTION: ClassVar[str] = "alert_triggered"


# The event class of every action line and of the log line, as the catalogue lists them.
_TYPED: Dict[str, Type[Event]] = {action: globals()[name] for action, name in EVENT_CLASSES.items()}


# Event fields whose wire names differ.
_WIRE = {"chart_id": "chartId", "series_id": "seriesId"}


def _event_fields(cls: Type[Event]):
    # dataclasses.fields leaves out the ClassVar ACTION, which a line's data must not set.
    return [f.name for f in fields(cls) if f.name not in ("action", "data")]


def parse_line(text: str) -> Event:
    """The event for one output line (without its line feed)."""
    try:
        message = json.loads(text)
    except ValueError:
        return Event("raw", text)
    if not isinstance(message, dict) or not isinstance(message.get("action"), str):
        return Event("raw", text)
    action = message["action"]
    if action == "log":
        # Log lines carry their members at the top level, beside `action`.
        data = {k: v for k, v in message.items() if k != "action"}
    else:
        data = message.get("data")
    cls = _TYPED.get(action)
    if cls is None or not isinstance(data, dict):
        return Event(action, data)
    values = {name: data[_WIRE.get(name, name)] for name in _event_fields(cls) if _WIRE.get(name, name) in data}
    if cls is UpdateIndicatorEvent and not isinstance(values.get("params", {}), dict):
        values.pop("params")
    return cls(action, data, **values)
