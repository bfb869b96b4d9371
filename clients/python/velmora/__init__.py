"""Drive the Velmora chart terminal from Python.

    from velmora import Velmora
    with Velmora.start() as v:
        v.create_candlestick_series("main", {"upColor": "#26a69a", "downColor": "#ef5350"})
        v.set_series_data("main", bars)
        v.wait()                      # until the window is closed

`Velmora.start` runs the binary, waits for its readiness line and reads its output on threads of
its own, so the window never blocks on a full pipe. Every inbound action is a method with keyword
arguments named as on the wire; what the window reports arrives as typed events (`on`, `events`),
log lines go to the `logging` logger "velmora".
"""
from .client import Velmora, find_binary, local_timezone
from .errors import DataError, VelmoraClosed, VelmoraError, VelmoraTimeout, VelmoraWarning
from .events import (
    AddIndicatorEvent,
    AlertEvent,
    AlertTriggeredEvent,
    ClosePositionEvent,
    DrawingChangedEvent,
    DrawingCreatedEvent,
    DrawingEvent,
    DrawingRemovedEvent,
    Event,
    ExitEvent,
    JsErrorEvent,
    LogEvent,
    PageReloadedEvent,
    RemoveIndicatorEvent,
    IndicatorAddedEvent,
    SceneRestoredEvent,
    ScreenshotEvent,
    TradeEvent,
    UpdateIndicatorEvent,
)
from .market import Market
from .publish import RedisTransport
from .scene import Scene

__version__ = "0.9.3"

__all__ = [
    "RedisTransport",
    "Velmora",
    "find_binary",
    "local_timezone",
    "Market",
    "VelmoraError",
    "VelmoraClosed",
    "VelmoraTimeout",
    "DataError",
    "VelmoraWarning",
    "Event",
    "TradeEvent",
    "ClosePositionEvent",
    "AddIndicatorEvent",
    "UpdateIndicatorEvent",
    "RemoveIndicatorEvent",
    "IndicatorAddedEvent",
    "ScreenshotEvent",
    "DrawingEvent",
    "DrawingCreatedEvent",
    "DrawingChangedEvent",
    "DrawingRemovedEvent",
    "AlertEvent",
    "AlertTriggeredEvent",
    "JsErrorEvent",
    "LogEvent",
    "ExitEvent",
    "PageReloadedEvent",
    "SceneRestoredEvent",
    "Scene",
]
