"""Requests the page answers, and the waits for their answers: a screenshot of a chart or of the
window, the confirmation that the page answers commands, the next event of an action."""
from __future__ import annotations

import time
import uuid
from typing import Callable, Optional

from .delivery import Delivery
from .errors import VelmoraError, VelmoraTimeout
from .events import Event, LogEvent, ScreenshotEvent


class Answers:
    """Mixed into `Velmora`, which provides `_delivery`, the screenshot actions and `events`."""

    _delivery: Delivery

    def screenshot(self, chart_id: str = "chart-0", timeout: float = 10.0) -> bytes:
        """The PNG image of one chart, as the chart library draws it (overlays not included)."""
        filename = f"velmora-py-{uuid.uuid4().hex}.png"
        event = self._delivery.first(
            [ScreenshotEvent.ACTION],
            lambda e: isinstance(e, ScreenshotEvent) and e.filename == filename,
            timeout,
            f"no screenshot of {chart_id} within {timeout} s",
            lambda: self.take_screenshot(chart_id=chart_id, filename=filename),
        )
        return event.png

    def window_screenshot(self, timeout: float = 10.0) -> bytes:
        """The PNG image of the whole window as it is shown (every chart, panel and overlay),
        captured by the native web view. Raises VelmoraError when the capture failed and
        VelmoraTimeout when no image came within `timeout` seconds."""
        filename = f"velmora-window-{uuid.uuid4().hex}.png"

        def answer(event: Event) -> bool:
            if isinstance(event, LogEvent):
                return event.level == "ERROR" and filename in event.message
            return isinstance(event, ScreenshotEvent) and event.filename == filename

        event = self._delivery.first(
            [ScreenshotEvent.ACTION, LogEvent.ACTION],
            answer,
            timeout,
            f"no window screenshot within {timeout} s",
            lambda: self.take_window_screenshot(filename=filename),
        )
        if isinstance(event, LogEvent):
            raise VelmoraError(event.message)
        return event.png

    def confirm(self, timeout: float = 30.0, interval: float = 0.5) -> float:
        """Returns once the page answers commands, in seconds waited.

        "__READY__" comes when the page said it is ready, or after about 2 s in any case; the host
        holds the lines written meanwhile until the page listens, so this is not needed before
        sending, only to know that the window is up. This asks for a screenshot of chart 0 after
        `interval` seconds and then at growing intervals (at most 4 s apart, so that a slow page is
        not buried under requests) until one arrives (the answers are ScreenshotEvents named
        "velmora-confirm-..."). Raises VelmoraTimeout."""
        filename = f"velmora-confirm-{uuid.uuid4().hex}.png"
        started = time.monotonic()
        wait = interval
        with self.events(ScreenshotEvent.ACTION) as shots:
            while True:
                self.take_screenshot(filename=filename)
                waited = time.monotonic() - started
                if waited >= timeout:
                    raise VelmoraTimeout(f"the page did not answer within {timeout} s")
                try:
                    event = shots.get(min(wait, timeout - waited))
                except VelmoraTimeout:
                    wait = min(wait * 1.5, max(4.0, interval))
                    continue
                if isinstance(event, ScreenshotEvent) and event.filename == filename:
                    return time.monotonic() - started

    def wait_for(
        self, action: str, predicate: Optional[Callable[[Event], bool]] = None, timeout: float = 10.0
    ) -> Event:
        """The next event of `action` (that satisfies `predicate`) arriving after this call."""
        return self._delivery.first(
            [action], predicate or (lambda event: True), timeout, f"no {action!r} event within {timeout} s"
        )
