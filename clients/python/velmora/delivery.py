"""Events handed to whoever asked for them: subscriptions, and callbacks on a thread of their own.

The thread that reads the window's output only calls `Delivery.deliver`, which never waits on the
program: subscriptions are queues, and callbacks run one at a time on the callback thread.
"""
from __future__ import annotations

import collections
import logging
import queue
import threading
import time
import warnings
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from .errors import VelmoraClosed, VelmoraTimeout, VelmoraWarning
from .events import Event, ExitEvent, JsErrorEvent, LogEvent

logger = logging.getLogger("velmora")

Callback = Callable[[Event], Any]
_END = object()  # closes a subscription's queue and ends the callback thread
_LOG_LEVELS = {"ERROR": logging.ERROR, "WARN": logging.WARNING, "INFO": logging.INFO, "DEBUG": logging.DEBUG}
# Log lines of this target are the page's own diagnostics (a command it refused, a value it mended).
PAGE_TARGET = "page"


class Subscription:
    """Events as they arrive, from the moment it was created; iterating ends when Velmora exits.

    `get(timeout)` returns the next event or raises VelmoraTimeout. Close it (or use it as a
    context manager) when done; an abandoned one is closed when it is garbage-collected."""

    def __init__(self, owner: "Delivery", actions: Sequence[str], timeout: Optional[float]):
        self._owner = owner
        self._timeout = timeout
        self._entry: Tuple[Optional[frozenset], "queue.SimpleQueue[Any]"] = (
            frozenset(actions) if actions else None,
            queue.SimpleQueue(),
        )
        owner._add(self._entry)

    def get(self, timeout: Optional[float] = None) -> Event:
        """The next event; VelmoraTimeout after `timeout` seconds, VelmoraClosed once Velmora exited."""
        try:
            item = self._entry[1].get(timeout=timeout)
        except queue.Empty:
            raise VelmoraTimeout(f"no event within {timeout:g} s") from None
        if item is _END:
            self._entry[1].put(_END)  # stay ended for later calls
            raise VelmoraClosed("velmora has exited", self._owner.returncode)
        return item

    def __iter__(self) -> "Subscription":
        return self

    def __next__(self) -> Event:
        try:
            return self.get(self._timeout)
        except (VelmoraClosed, VelmoraTimeout):
            raise StopIteration from None

    def close(self) -> None:
        """Stops collecting events for this subscription."""
        self._owner._remove(self._entry)

    def __enter__(self) -> "Subscription":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass


class Delivery:
    """Subscriptions and callbacks of one window, and the thread the callbacks run on."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._subscriptions: List[Tuple[Optional[frozenset], Any]] = []
        self._callbacks: Dict[str, List[Callback]] = collections.defaultdict(list)
        self._queue: "queue.SimpleQueue[Any]" = queue.SimpleQueue()
        self._exit: Optional[ExitEvent] = None
        self._thread = threading.Thread(target=self._run_callbacks, name="velmora-callbacks", daemon=True)
        self._thread.start()

    @property
    def returncode(self) -> Optional[int]:
        return self._exit.returncode if self._exit is not None else None

    def subscribe(self, actions: Sequence[str], timeout: Optional[float] = None) -> Subscription:
        return Subscription(self, actions, timeout)

    def on(self, action: str, callback: Callback) -> Callable[[], None]:
        """Adds a callback; returns the function that removes it."""
        with self._lock:
            self._callbacks[action].append(callback)

        def remove() -> None:
            with self._lock:
                if callback in self._callbacks[action]:
                    self._callbacks[action].remove(callback)

        return remove

    def first(
        self,
        actions: Sequence[str],
        match: Callable[[Event], bool],
        timeout: float,
        timed_out: str,
        request: Optional[Callable[[], None]] = None,
    ) -> Event:
        """The first event of `actions` arriving after this call that `match` accepts; `request`
        (if given) is called once listening has begun. VelmoraTimeout with `timed_out` when none
        came within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self.subscribe(actions) as events:
            if request is not None:
                request()
            while True:
                remaining = deadline - time.monotonic()
                try:
                    event = events.get(max(remaining, 0.0))
                except VelmoraTimeout:
                    raise VelmoraTimeout(timed_out) from None
                if match(event):
                    return event

    def run_later(self, task: Callable[[], None]) -> None:
        """Runs `task` on the callback thread, in turn with the callbacks."""
        self._queue.put(_Task(task))

    def deliver(self, event: Event) -> None:
        with self._lock:
            targets = [q for actions, q in self._subscriptions if actions is None or event.action in actions]
            has_callbacks = bool(self._callbacks.get(event.action) or self._callbacks.get("*"))
        for q in targets:
            q.put(event)
        if has_callbacks:
            self._queue.put(event)

    def finish(self, event: ExitEvent) -> None:
        """Delivers the exit event and ends every subscription and the callback thread."""
        with self._lock:
            self._exit = event
            entries, self._subscriptions = self._subscriptions, []
        for actions, q in entries:
            if actions is None or event.action in actions:
                q.put(event)
            q.put(_END)
        self._queue.put(event)
        self._queue.put(_END)

    def join(self, timeout: float) -> None:
        if self._thread is not threading.current_thread():
            self._thread.join(timeout)

    def _add(self, entry) -> None:
        with self._lock:
            if self._exit is None:
                self._subscriptions.append(entry)
                return
        # Already ended: the new subscription sees the exit and ends.
        actions, q = entry
        if actions is None or ExitEvent.ACTION in actions:
            q.put(self._exit)
        q.put(_END)

    def _remove(self, entry) -> None:
        with self._lock:
            if entry in self._subscriptions:
                self._subscriptions.remove(entry)

    def _run_callbacks(self) -> None:
        while True:
            event = self._queue.get()
            if event is _END:
                return
            if isinstance(event, _Task):
                try:
                    event.run()
                except Exception:
                    logger.exception("velmora: a task of the callback thread failed")
                continue
            with self._lock:
                callbacks = list(self._callbacks.get(event.action, ())) + list(self._callbacks.get("*", ()))
            for callback in callbacks:
                try:
                    callback(event)
                except Exception:
                    logger.exception("velmora: the %r callback %r failed", event.action, callback)


class _Task:
    def __init__(self, run: Callable[[], None]):
        self.run = run


def log_event(event: Event, page_warnings: bool = False) -> None:
    """Hands a log line or script error to `logging`, and the page's problems to `warnings` too."""
    if isinstance(event, LogEvent):
        logger.log(_LOG_LEVELS.get(event.level, logging.INFO), "%s: %s", event.target, event.message)
        if page_warnings and event.target == PAGE_TARGET and event.level in ("WARN", "ERROR"):
            warnings.warn(f"velmora page {event.level}: {event.message}", VelmoraWarning, stacklevel=2)
    elif isinstance(event, JsErrorEvent):
        where = f" ({event.url}:{event.line}:{event.col})" if event.url else ""
        stack = f"\n{event.stack}" if event.stack else ""
        logger.error("js_error: %s%s%s", event.message, where, stack)
        if page_warnings:
            warnings.warn(f"velmora page script error: {event.message}{where}", VelmoraWarning, stacklevel=2)
    elif event.action == "raw":
        logger.debug("velmora wrote a line that is not JSON: %s", event.data)
