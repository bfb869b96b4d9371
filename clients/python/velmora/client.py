"""`Velmora`, the window a program drives: one method per action over a transport, its events.

The layers below it, one concern each: `process` (find, start and stop the binary), `transport`
(lines out with back-pressure, lines in), `events` (the typed events of output lines), `delivery`
(subscriptions, callbacks on their own thread), `answers` (requests whose answer is waited for),
`scene` (what to send again to a reloaded page), `actions` (one method per inbound action), `frames`
(every kind of data turned into points) and `wire` (commands as JSON lines).
"""
from __future__ import annotations

import atexit
import json
import logging
import threading
import weakref
from typing import Any, Callable, Mapping, Optional, Sequence

from .actions import Actions
from .answers import Answers
from .delivery import Callback, Delivery, Subscription, log_event
from .errors import VelmoraClosed, VelmoraError, VelmoraTimeout
from .events import (
    DrawingEvent,
    ExitEvent,
    HistoryRequestedEvent,
    PageReloadedEvent,
    RemoveIndicatorEvent,
    SceneRestoredEvent,
    parse_line,
)
from .process import Process, describe_code, find_binary, local_timezone
from .scene import Scene
from .transport import PipeTransport, Transport, TransportClosed
from .wire import copy_of, encode, encode_command, plain_line as _plain_line

__all__ = ["Velmora", "Subscription", "find_binary", "local_timezone", "LOCAL_TIMEZONE", "READY_LINE"]

logger = logging.getLogger("velmora")
logger.addHandler(logging.NullHandler())  # the application decides where records go

READY_LINE = "__READY__"
WINDOW_CHART_ID = "window"
# `Velmora.start(timezone=...)`'s default: the machine's own zone.
LOCAL_TIMEZONE = "local"


class Velmora(Actions, Answers):
    """A running Velmora window. Create it with `Velmora.start()`."""

    def __init__(self, transport: Transport, process: Optional[Process] = None, page_warnings: bool = True):
        super().__init__()
        self.binary = process.binary if process is not None else None
        self.page_warnings = page_warnings
        self._process = process
        self._transport = transport
        # Held while a command is queued and recorded, so the scene keeps the order of the wire.
        self._send_lock = threading.Lock()
        self._ready = threading.Event()
        self._exited = threading.Event()
        self._closing = False
        self._ready_seen = False
        self._returncode: Optional[int] = None
        # What has been sent that makes up the picture, sent again when the page is reloaded;
        # None when the program opted out (start(restore_scene=False)).
        self.scene: Optional[Scene] = Scene()
        # Every thread exists before output can arrive: the callback thread here, the process's
        # error output reader in Process, the writer and reader last.
        self._delivery = Delivery()
        transport.start(self._on_line, self._on_end)

    # --- start and stop --------------------------------------------------------------------------

    @classmethod
    def publish(
        cls, url: Optional[str], name: str, *, timezone: Optional[str] = LOCAL_TIMEZONE, **options: Any
    ) -> "Velmora":
        """A session published to Redis at `url` (redis://[user:password@]host[:port][/db], rediss://
        for TLS) under `name`, for windows started with `velmora attach`: the same methods as a
        window, over a `RedisTransport` (see `velmora.publish`; `options` go to it). Viewer events
        carry the viewer's id as `event.data["viewer"]`. `timezone` as for `start`: the session's
        first line sets this machine's zone (or the one given; None sends none), so that viewers label
        times as the program does. With `url` None the address comes from VELMORA_REDIS_URL; an
        address without a password takes REDISCLI_AUTH's, as redis-cli does. Needs redis-py (Debian:
        python3-redis)."""
        from .publish import RedisTransport

        transport = RedisTransport(url, name, **options)
        client = cls(transport)
        transport.bind(client)
        _live_clients.add(client)
        zone = local_timezone() if timezone == LOCAL_TIMEZONE else timezone
        if zone is not None:
            client.set_timezone(zone)
        return client

    @classmethod
    def start(
        cls,
        path: Optional[str] = None,
        env: Optional[Mapping[str, str]] = None,
        *,
        args: Sequence[str] = (),
        ready_timeout: float = 30.0,
        cwd: Optional[str] = None,
        page_warnings: bool = True,
        timezone: Optional[str] = LOCAL_TIMEZONE,
        restore_scene: bool = True,
    ) -> "Velmora":
        """Starts Velmora and returns once it wrote "__READY__".

        With `restore_scene` (the default) the commands sent are recorded (see `velmora.scene`)
        and sent again when Velmora announces a reloaded page (its web process ended); a
        SceneRestoredEvent ("scene_restored") follows. Without it, only the PageReloadedEvent
        arrives and rebuilding the window is up to the program.

        `path` is the binary (found by `find_binary` when None); `env` adds to (and overrides)
        this process's environment for the child; `args` are its command-line arguments and `cwd`
        its working folder. With `page_warnings` (the default) the page's WARN and ERROR log lines
        and its script errors are also issued as `VelmoraWarning`s (`warnings.warn`), so that they
        show without any `logging` set up; `warnings.filterwarnings` can silence or raise them.
        `timezone` is the IANA zone of the charts' time labels: by default this machine's local zone
        (`local_timezone()`), else the name given; with None the client sends none and the window
        keeps its own default, "Asia/Kolkata". Raises VelmoraError when the binary is missing or
        exits before it is ready, VelmoraTimeout when it is not ready within `ready_timeout` seconds
        (the child is then stopped)."""
        process = Process(find_binary(path), args, env, cwd)
        try:
            client = cls(PipeTransport(process.stdin, process.stdout), process, page_warnings)
        except BaseException:
            process.stop(2.0)
            raise
        if not restore_scene:
            client.scene = None
        _live_clients.add(client)
        if not client._ready.wait(ready_timeout):
            client.close(timeout=2.0)
            raise VelmoraTimeout(f"velmora wrote no {READY_LINE} within {ready_timeout} s{client._stderr_summary()}")
        if not client._ready_seen:
            client.close(timeout=2.0)
            raise VelmoraError(
                f"velmora exited before it was ready ({describe_code(client.returncode)})" f"{client._stderr_summary()}"
            )
        zone = local_timezone() if timezone == LOCAL_TIMEZONE else timezone
        if zone is not None:
            client.set_timezone(zone)
        return client

    @property
    def pid(self) -> int:
        """The process id of the Velmora process."""
        return self._process.pid if self._process is not None else 0

    @property
    def alive(self) -> bool:
        """True until the process has ended."""
        return not self._exited.is_set()

    @property
    def returncode(self) -> Optional[int]:
        """The exit code once the process has ended (-N when a signal N ended it), else None."""
        return self._returncode if self._exited.is_set() else None

    def wait(self, timeout: Optional[float] = None) -> Optional[int]:
        """Waits until the process ends (for example the user closes the window); returns its
        exit code, or None when `timeout` passed first."""
        self._exited.wait(timeout)
        return self.returncode

    def close(self, timeout: float = 10.0) -> Optional[int]:
        """Ends Velmora like a window close (SIGTERM; SIGKILL if it has not ended after
        `timeout` seconds) and returns its exit code, 0 for a clean close. Safe to call twice."""
        self._closing = True
        # What was sent before the close goes out first (unless the child stops reading).
        self._transport.close(timeout)
        if self._process is not None:
            self._process.stop(timeout)
            self._exited.wait(timeout)
        elif not self._exited.is_set():
            self._on_end()  # nothing to wait for: the transport had no process behind it
        self._transport.join(timeout)
        self._delivery.join(timeout)
        if self._process is not None:
            self._process.join(timeout)
        _live_clients.discard(self)
        return self._returncode

    def __enter__(self) -> "Velmora":
        return self

    def __exit__(self, exc_type, exc, tb) -> bool:
        self.close()
        # The window was closed by its user while the block was still sending: a normal end.
        return exc_type is not None and issubclass(exc_type, VelmoraClosed) and self.returncode == 0

    # --- sending ---------------------------------------------------------------------------------

    def send(self, command: Mapping[str, Any]) -> None:
        """Writes one command (a mapping with an `action`) as one line. Numbers that are not
        finite are refused (ValueError) and nothing is written. Raises VelmoraClosed once the
        process has ended."""
        line = _plain_line(command)
        value = None
        if line is None:
            line, value = encode(command)
        with self._send_lock:
            self._write(line)
            scene = self.scene
            if scene is not None:
                # A copy of what went out: the caller may change its own objects later.
                scene.record(json.loads(line) if value is None else copy_of(value, line))

    def _write(self, data: bytes) -> None:
        """Hands lines to the transport; VelmoraClosed once nothing more can be written."""
        if self._exited.is_set():
            raise VelmoraClosed(f"velmora has exited ({describe_code(self.returncode)})", self.returncode)
        try:
            self._transport.write(data)
        except TransportClosed as exc:
            if self._exited.is_set():
                raise VelmoraClosed(f"velmora has exited ({describe_code(self.returncode)})", self.returncode) from None
            self._exited.wait(2.0)
            raise VelmoraClosed(f"velmora is no longer reading its input ({exc})", self.returncode) from exc

    def _restore_scene(self, reloaded: PageReloadedEvent) -> None:
        """Sends the recorded scene to a reloaded page, then reports it. Runs on the callback thread;
        the whole scene is queued at once under the send lock, so no command of the program lands
        in the middle."""
        count = 0
        scene = self.scene
        if scene is not None:
            try:
                with self._send_lock:
                    lines = [encode_command(command) for command in scene.commands()]
                    if lines:
                        self._write(b"".join(lines))
                    count = len(lines)
            except VelmoraClosed:
                return
            logger.info("velmora: the page was reloaded (%s); %d commands sent again", reloaded.reason, count)
        reason = reloaded.reason
        self._delivery.deliver(
            SceneRestoredEvent(
                SceneRestoredEvent.ACTION, {"commands": count, "reason": reason}, commands=count, reason=reason
            )
        )

    # --- events ----------------------------------------------------------------------------------

    def on(self, action: str, callback: Optional[Callback] = None):
        """Calls `callback(event)` for every event of `action` ("*" for all, "exit" when the
        process ends). Callbacks run one at a time on a thread of their own, never on the thread
        that drains the output. Returns a function that removes the callback; without
        `callback`, returns a decorator."""
        if callback is None:

            def decorate(fn: Callback) -> Callback:
                self.on(action, fn)
                return fn

            return decorate
        return self._delivery.on(action, callback)

    def on_history(self, callback: Optional[Callable[[HistoryRequestedEvent], Any]] = None):
        """Answers the window's questions for older bars: `callback(event)` gets each
        `HistoryRequestedEvent` (`chart_id`, `series_id`, `before`: the oldest time held, `count`: how
        many bars would do) and returns the older bars (a DataFrame, rows or columns, as
        `set_series_data` takes them, all before `event.before`), which the client sends with
        `prepend_series_data`; None or nothing empty tells the window there is no more. A callback
        that raises (or bars the checks refuse) is logged and the question stays unanswered. Returns a
        function that removes the callback; without `callback`, returns a decorator."""
        if callback is None:

            def decorate(fn: Callable[[HistoryRequestedEvent], Any]) -> Callable[[HistoryRequestedEvent], Any]:
                self.on_history(fn)
                return fn

            return decorate

        def answer(event: Any) -> None:
            if not isinstance(event, HistoryRequestedEvent) or not event.series_id:
                return
            try:
                bars = callback(event)
                if bars is None or (hasattr(bars, "__len__") and len(bars) == 0):
                    bars = []
                self.prepend_series_data(event.series_id, bars, chart_id=event.chart_id or "chart-0")
            except VelmoraClosed:
                return
            except Exception:
                logger.exception("velmora: the history callback failed for %s on %s", event.series_id, event.chart_id)

        return self._delivery.on(HistoryRequestedEvent.ACTION, answer)

    def events(self, *actions: str, timeout: Optional[float] = None) -> Subscription:
        """An iterator over the events of the given actions (all when none is given) that arrive
        from now on. Iteration ends when Velmora exits (after its "exit" event), or when no event
        came for `timeout` seconds."""
        return self._delivery.subscribe(actions, timeout)

    # --- output lines ----------------------------------------------------------------------------

    def _on_line(self, text: str) -> None:
        """One output line, on the transport's reader thread."""
        if text == READY_LINE:
            self._ready_seen = True
            self._ready.set()
            return
        if not text.strip():
            return
        event = parse_line(text)
        log_event(event, self.page_warnings)
        if isinstance(event, RemoveIndicatorEvent):
            self._forget_series(indicator=event.indicator)  # its series ids are free again
        if isinstance(event, DrawingEvent) and self.scene is not None:
            self.scene.record_drawing(event.action, event.data)  # the person moved the program's drawing
        if isinstance(event, PageReloadedEvent):
            logger.warning("velmora: the page was reloaded in a new web process (%s)", event.reason)
            self._delivery.run_later(lambda: self._restore_scene(event))
        self._delivery.deliver(event)

    def _on_end(self) -> None:
        """The output has ended: the process is waited for and everyone waiting is told. Whatever
        goes wrong here, the client ends up exited, so that nothing waits for ever."""
        code: Optional[int] = 0
        try:
            if self._process is not None:
                code = self._process.wait()
        finally:
            self._returncode = code
            self._exited.set()
            self._ready.set()
            self._transport.end()
        event = ExitEvent(ExitEvent.ACTION, {"returncode": code}, returncode=code)
        if self._closing or code == 0:
            logger.info("velmora ended (%s)", describe_code(code))
        else:
            logger.error("velmora ended unexpectedly (%s)%s", describe_code(code), self._stderr_summary())
        self._delivery.finish(event)

    def _stderr_summary(self) -> str:
        return self._process.stderr_summary() if self._process is not None else ""


# Windows still open when the interpreter exits are closed, so no window outlives its driver.
_live_clients: "weakref.WeakSet[Velmora]" = weakref.WeakSet()


@atexit.register
def _close_all() -> None:
    for client in list(_live_clients):
        try:
            client.close(timeout=5.0)
        except Exception:
            pass
