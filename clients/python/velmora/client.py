"""The Velmora process: start, readiness, the output drain, events, sending, closing."""
from __future__ import annotations

import atexit
import collections
import json
import logging
import os
import queue
import shutil
import signal
import subprocess
import threading
import time
import uuid
import warnings
import weakref
from typing import TYPE_CHECKING, Any, Callable, Deque, Dict, List, Mapping, Optional, Sequence, Tuple

from .actions import Actions
from .errors import VelmoraClosed, VelmoraError, VelmoraTimeout, VelmoraWarning
from .events import (
    Event,
    ExitEvent,
    JsErrorEvent,
    LogEvent,
    PageReloadedEvent,
    RemoveIndicatorEvent,
    SceneRestoredEvent,
    ScreenshotEvent,
    parse_line,
)
from .scene import Scene
from .wire import encode_command

logger = logging.getLogger("velmora")
logger.addHandler(logging.NullHandler())  # the application decides where records go
stderr_logger = logging.getLogger("velmora.stderr")

READY_LINE = "__READY__"
_LOG_LEVELS = {"ERROR": logging.ERROR, "WARN": logging.WARNING, "INFO": logging.INFO, "DEBUG": logging.DEBUG}
_STDERR_TAIL = 40
# Log lines of this target are the page's own diagnostics (a command it refused, a value it mended).
PAGE_TARGET = "page"
WINDOW_CHART_ID = "window"
# Bytes of encoded commands the client holds for its writer thread; past this, `send` waits (the pipe
# to the child is full then, so the child is the one behind).
_SEND_BUFFER = 1 << 20
_END = object()  # closes a subscription's queue
# `Velmora.start(timezone=...)`'s default: the machine's own zone.
LOCAL_TIMEZONE = "local"
_ZONEINFO_MARK = "zoneinfo/"

Callback = Callable[[Event], Any]


def _repository_build() -> str:
    """build/velmora of the source tree this package sits in (clients/python/velmora/)."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "..", "build", "velmora"))


def _executable(candidate: str) -> bool:
    return os.path.isfile(candidate) and os.access(candidate, os.X_OK)


def find_binary(path: Optional[str] = None) -> str:
    """The velmora executable, looked for in this order: `path` if given, else $VELMORA_BIN if set,
    else `velmora` on PATH, else build/velmora of the repository the package sits in. A path or
    $VELMORA_BIN that names no executable is an error, not a reason to look further."""
    if path:
        if not _executable(os.fspath(path)):
            raise VelmoraError(f"{path} is not an executable file")
        return os.path.abspath(path)
    named = os.environ.get("VELMORA_BIN", "")
    if named:
        if not _executable(named):
            raise VelmoraError(f"VELMORA_BIN={named} is not an executable file")
        return os.path.abspath(named)
    on_path = shutil.which("velmora")
    if on_path:
        return os.path.abspath(on_path)
    built = _repository_build()
    if _executable(built):
        return built
    raise VelmoraError(
        "velmora was not found: pass its path, set VELMORA_BIN, put velmora on PATH "
        f"(install the Debian package) or build it in the repository ({built})"
    )


def local_timezone() -> str:
    """This machine's IANA time zone: the TZ variable when it names one, else /etc/timezone, else
    where /etc/localtime links into the zone database; "UTC" when none of them says."""
    tz = os.environ.get("TZ", "").lstrip(":").strip()
    if _ZONEINFO_MARK in tz:
        tz = tz.rsplit(_ZONEINFO_MARK, 1)[1]
    if tz and "/" in tz or tz == "UTC":
        return tz
    try:
        with open("/etc/timezone", encoding="utf-8") as file:
            name = file.read().strip()
        if name:
            return name
    except OSError:
        pass
    try:
        target = os.path.realpath("/etc/localtime")
    except OSError:
        target = ""
    if _ZONEINFO_MARK in target:
        name = target.rsplit(_ZONEINFO_MARK, 1)[1]
        if name.startswith(("posix/", "right/")):
            name = name.split("/", 1)[1]
        if name:
            return name
    return "UTC"


class Subscription:
    """Events as they arrive, from the moment it was created; iterating ends when Velmora exits.

    `get(timeout)` returns the next event or raises VelmoraTimeout. Close it (or use it as a
    context manager) when done; an abandoned one is closed when it is garbage-collected."""

    def __init__(self, owner: "Velmora", actions: Sequence[str], timeout: Optional[float]):
        self._owner = owner
        self._timeout = timeout
        self._entry: Tuple[Optional[frozenset], "queue.SimpleQueue[Any]"] = (
            frozenset(actions) if actions else None,
            queue.SimpleQueue(),
        )
        owner._add_subscription(self._entry)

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
        self._owner._remove_subscription(self._entry)

    def __enter__(self) -> "Subscription":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass


_PLAIN = (str, int, bool, type(None))


def _plain_line(command: Any) -> Optional[bytes]:
    """The line of a command made only of text, numbers, booleans and null, at most one mapping deep
    (a tick, say), or None: every other command goes through `encode_command`, which gives the same
    line for these (and the errors for bad ones) at several times the cost."""
    if type(command) is not dict or type(command.get("action")) is not str or not command["action"]:
        return None
    for key, value in command.items():
        if type(key) is not str:
            return None
        kind = type(value)
        if kind is float:
            if value - value != 0:  # NaN or an infinity: encode_command refuses it by name
                return None
        elif kind is dict:
            for inner_key, item in value.items():
                inner = type(item)
                if type(inner_key) is not str:
                    return None
                if inner is float:
                    if item - item != 0:
                        return None
                elif inner not in _PLAIN:
                    return None
        elif kind not in _PLAIN:
            return None
    return (_dumps(command) + "\n").encode("ascii")


_dumps = json.JSONEncoder(separators=(",", ":"), allow_nan=False).encode


if TYPE_CHECKING:  # pragma: no cover
    from .publish import Publisher


class Velmora(Actions):
    """A running Velmora window. Create it with `Velmora.start()`."""

    def __init__(self, process: subprocess.Popen, binary: str, page_warnings: bool = True):
        self.binary = binary
        self.page_warnings = page_warnings
        self._process = process
        self._send_lock = threading.Lock()
        # Commands go out through one writer thread: `send` only appends to `_outgoing`, and the writer
        # writes whatever has piled up in one call, so a burst costs one system call, not one per line.
        self._outgoing = bytearray()
        self._outgoing_ready = threading.Condition(self._send_lock)
        self._write_error: Optional[OSError] = None
        self._writer_done = False
        self._state_lock = threading.Lock()
        self._ready = threading.Event()
        self._exited = threading.Event()
        self._closing = False
        self._ready_seen = False
        self._exit_event: Optional[ExitEvent] = None
        self._subscriptions: List[Tuple[Optional[frozenset], Any]] = []
        self._callbacks: Dict[str, List[Callback]] = collections.defaultdict(list)
        self._callback_queue: "queue.SimpleQueue[Any]" = queue.SimpleQueue()
        self._stderr_tail: Deque[str] = collections.deque(maxlen=_STDERR_TAIL)
        # What has been sent that makes up the picture, sent again when the page is reloaded;
        # None when the program opted out (start(restore_scene=False)).
        self.scene: Optional[Scene] = Scene()
        self._threads = [
            threading.Thread(target=self._read_stdout, name="velmora-stdout", daemon=True),
            threading.Thread(target=self._read_stderr, name="velmora-stderr", daemon=True),
            threading.Thread(target=self._run_callbacks, name="velmora-callbacks", daemon=True),
            threading.Thread(target=self._write_stdin, name="velmora-stdin", daemon=True),
        ]
        for thread in self._threads:
            thread.start()

    # --- start and stop --------------------------------------------------------------------------

    @staticmethod
    def publish(url: str, name: str, **options: Any) -> "Publisher":
        """A session published to Redis at `url` (redis://[user:password@]host[:port][/db], rediss://
        for TLS) under `name`, for windows started with `velmora attach`: the same command methods
        as a window, viewer events with the viewer's id (see `velmora.publish`)."""
        from .publish import Publisher

        return Publisher(url, name, **options)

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
        binary = find_binary(path)
        child_env = dict(os.environ)
        child_env.update(env or {})
        try:
            process = subprocess.Popen(
                [binary, *args],
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=child_env,
                cwd=cwd,
            )
        except OSError as exc:
            raise VelmoraError(f"cannot start {binary}: {exc}") from exc
        client = cls(process, binary, page_warnings)
        if not restore_scene:
            client.scene = None
        _live_clients.add(client)
        if not client._ready.wait(ready_timeout):
            client.close(timeout=2.0)
            raise VelmoraTimeout(
                f"velmora wrote no {READY_LINE} within {ready_timeout} s" f"{client._stderr_summary()}"
            )
        if client._exited.is_set() and not client._ready_seen:
            raise VelmoraError(
                f"velmora exited before it was ready ({_describe_code(client.returncode)})"
                f"{client._stderr_summary()}"
            )
        zone = local_timezone() if timezone == LOCAL_TIMEZONE else timezone
        if zone is not None:
            client.set_timezone(zone)
        return client

    @property
    def pid(self) -> int:
        """The process id of the Velmora process."""
        return self._process.pid

    @property
    def alive(self) -> bool:
        """True until the process has ended."""
        return not self._exited.is_set()

    @property
    def returncode(self) -> Optional[int]:
        """The exit code once the process has ended (-N when a signal N ended it), else None."""
        return self._process.returncode if self._exited.is_set() else None

    def wait(self, timeout: Optional[float] = None) -> Optional[int]:
        """Waits until the process ends (for example the user closes the window); returns its
        exit code, or None when `timeout` passed first."""
        self._exited.wait(timeout)
        return self.returncode

    def close(self, timeout: float = 10.0) -> Optional[int]:
        """Ends Velmora like a window close (SIGTERM; SIGKILL if it has not ended after
        `timeout` seconds) and returns its exit code, 0 for a clean close. Safe to call twice."""
        with self._state_lock:
            self._closing = True
        # What was sent before the close goes out first (unless the child stops reading).
        with self._outgoing_ready:
            self._outgoing_ready.wait_for(
                lambda: not self._outgoing or self._write_error is not None or self._exited.is_set(), timeout
            )
            self._writer_done = True
            self._outgoing_ready.notify_all()
        if self._process.poll() is None:
            try:
                self._process.send_signal(signal.SIGTERM)
                self._process.wait(timeout)
            except subprocess.TimeoutExpired:
                logger.warning("velmora did not end within %s s of SIGTERM; killing it", timeout)
                self._process.kill()
                self._process.wait()
            except ProcessLookupError:
                pass
        self._exited.wait(timeout)
        for thread in self._threads:
            if thread is not threading.current_thread():
                thread.join(timeout)
        try:
            self._process.stdin.close()
        except OSError:
            pass
        _live_clients.discard(self)
        return self._process.returncode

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
        line = _plain_line(command) or encode_command(command)
        with self._outgoing_ready:
            while True:
                self._check_writable()
                if len(self._outgoing) < _SEND_BUFFER:
                    if not self._outgoing:
                        self._outgoing_ready.notify_all()
                    self._outgoing += line
                    scene = self.scene
                    if scene is not None:
                        # A copy of what went out: the caller may change its own objects later.
                        scene.record(json.loads(line))
                    return
                # The pipe is full: wait for the writer (and so for the child).
                self._outgoing_ready.wait(0.5)

    def _check_writable(self) -> None:
        """Raises VelmoraClosed once nothing more can be written; the caller holds `_outgoing_ready`."""
        if self._exited.is_set():
            raise VelmoraClosed(f"velmora has exited ({_describe_code(self.returncode)})", self.returncode)
        if self._write_error is not None or self._writer_done:
            exc = self._write_error or ValueError("velmora is being closed")
            self._exited.wait(2.0)
            raise VelmoraClosed(f"velmora is no longer reading its input ({exc})", self.returncode) from exc

    def _write_stdin(self) -> None:
        """The writer thread: writes what `send` queued, in order, as long as the child reads."""
        stdin = self._process.stdin
        while True:
            with self._outgoing_ready:
                self._outgoing_ready.wait_for(lambda: self._outgoing or self._writer_done)
                if not self._outgoing:
                    return
                chunk = bytes(self._outgoing)
                self._outgoing.clear()
                # Senders waiting for room may go on.
                self._outgoing_ready.notify_all()
            try:
                stdin.write(chunk)
                stdin.flush()
            except (BrokenPipeError, ValueError, OSError) as exc:
                with self._outgoing_ready:
                    self._write_error = exc if isinstance(exc, OSError) else OSError(str(exc))
                    self._outgoing.clear()
                    self._outgoing_ready.notify_all()
                return

    def _restore_scene(self, reloaded: Event) -> None:
        """Sends the recorded scene to a reloaded page, then reports it. Runs on the callback thread;
        the whole scene is queued under one hold of the send buffer's lock, so no command of the
        program lands in the middle."""
        count = 0
        scene = self.scene
        if scene is not None:
            try:
                with self._outgoing_ready:
                    self._check_writable()
                    lines = [encode_command(command) for command in scene.commands()]
                    if lines and not self._outgoing:
                        self._outgoing_ready.notify_all()
                    for line in lines:
                        self._outgoing += line
                    count = len(lines)
            except VelmoraClosed:
                return
            logger.info(
                "velmora: the page was reloaded (%s); %d commands sent again", getattr(reloaded, "reason", ""), count
            )
        reason = getattr(reloaded, "reason", "")
        self._deliver(
            SceneRestoredEvent(
                SceneRestoredEvent.ACTION, {"commands": count, "reason": reason}, commands=count, reason=reason
            )
        )

    def screenshot(self, chart_id: str = "chart-0", timeout: float = 10.0) -> bytes:
        """The PNG image of one chart, as the chart library draws it (overlays not included)."""
        filename = f"velmora-py-{uuid.uuid4().hex}.png"
        with self.events(ScreenshotEvent.ACTION) as shots:
            self.take_screenshot(chart_id=chart_id, filename=filename)
            deadline = time.monotonic() + timeout
            while True:
                remaining = deadline - time.monotonic()
                try:
                    event = shots.get(max(remaining, 0.0))
                except VelmoraTimeout:
                    raise VelmoraTimeout(f"no screenshot of {chart_id} within {timeout} s") from None
                if isinstance(event, ScreenshotEvent) and event.filename == filename:
                    return event.png

    def window_screenshot(self, timeout: float = 10.0) -> bytes:
        """The PNG image of the whole window as it is shown (every chart, panel and overlay),
        captured by the native web view. Raises VelmoraError when the capture failed and
        VelmoraTimeout when no image came within `timeout` seconds."""
        filename = f"velmora-window-{uuid.uuid4().hex}.png"
        with self.events(ScreenshotEvent.ACTION, LogEvent.ACTION) as answers:
            self.take_window_screenshot(filename=filename)
            deadline = time.monotonic() + timeout
            while True:
                remaining = deadline - time.monotonic()
                try:
                    event = answers.get(max(remaining, 0.0))
                except VelmoraTimeout:
                    raise VelmoraTimeout(f"no window screenshot within {timeout} s") from None
                if isinstance(event, ScreenshotEvent) and event.filename == filename:
                    return event.png
                if isinstance(event, LogEvent) and event.level == "ERROR" and filename in event.message:
                    raise VelmoraError(event.message)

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
        with self._state_lock:
            self._callbacks[action].append(callback)

        def remove() -> None:
            with self._state_lock:
                if callback in self._callbacks[action]:
                    self._callbacks[action].remove(callback)

        return remove

    def events(self, *actions: str, timeout: Optional[float] = None) -> Subscription:
        """An iterator over the events of the given actions (all when none is given) that arrive
        from now on. Iteration ends when Velmora exits (after its "exit" event), or when no event
        came for `timeout` seconds."""
        return Subscription(self, actions, timeout)

    def wait_for(
        self, action: str, predicate: Optional[Callable[[Event], bool]] = None, timeout: float = 10.0
    ) -> Event:
        """The next event of `action` (that satisfies `predicate`) arriving after this call."""
        deadline = time.monotonic() + timeout
        with self.events(action) as sub:
            while True:
                remaining = deadline - time.monotonic()
                try:
                    event = sub.get(max(remaining, 0.0))
                except VelmoraTimeout:
                    raise VelmoraTimeout(f"no {action!r} event within {timeout} s") from None
                if predicate is None or predicate(event):
                    return event

    # --- internals -------------------------------------------------------------------------------

    def _add_subscription(self, entry) -> None:
        with self._state_lock:
            if self._exit_event is None:
                self._subscriptions.append(entry)
                return
        # Already ended: the new subscription sees the exit and ends.
        actions, q = entry
        if actions is None or ExitEvent.ACTION in actions:
            q.put(self._exit_event)
        q.put(_END)

    def _remove_subscription(self, entry) -> None:
        with self._state_lock:
            if entry in self._subscriptions:
                self._subscriptions.remove(entry)

    def _deliver(self, event: Event) -> None:
        with self._state_lock:
            targets = [q for actions, q in self._subscriptions if actions is None or event.action in actions]
            has_callbacks = bool(self._callbacks.get(event.action) or self._callbacks.get("*"))
        for q in targets:
            q.put(event)
        if has_callbacks:
            self._callback_queue.put(event)

    def _run_callbacks(self) -> None:
        while True:
            event = self._callback_queue.get()
            if event is _END:
                return
            if isinstance(event, _Restore):
                self._restore_scene(event.reloaded)
                continue
            with self._state_lock:
                callbacks = list(self._callbacks.get(event.action, ())) + list(self._callbacks.get("*", ()))
            for callback in callbacks:
                try:
                    callback(event)
                except Exception:
                    logger.exception("velmora: the %r callback %r failed", event.action, callback)

    def _read_stdout(self) -> None:
        stdout = self._process.stdout
        try:
            for raw in iter(stdout.readline, b""):
                text = raw.decode("utf-8", errors="replace").rstrip("\n")
                if text == READY_LINE:
                    self._ready_seen = True
                    self._ready.set()
                    continue
                if not text.strip():
                    continue
                event = parse_line(text)
                _log_event(event, self.page_warnings)
                if isinstance(event, RemoveIndicatorEvent):
                    self._forget_series(indicator=event.indicator)  # its series ids are free again
                if isinstance(event, PageReloadedEvent):
                    logger.warning("velmora: the page was reloaded in a new web process (%s)", event.reason)
                    self._callback_queue.put(_Restore(event))
                self._deliver(event)
        except (OSError, ValueError) as exc:
            logger.error("velmora: reading its output failed: %s", exc)
        finally:
            stdout.close()
            self._finish()

    def _finish(self) -> None:
        code = self._process.wait()
        for thread in self._threads[1:2]:
            thread.join(5.0)  # let the stderr tail complete before it is reported
        event = ExitEvent(ExitEvent.ACTION, {"returncode": code}, returncode=code)
        with self._state_lock:
            closing = self._closing
        if closing or code == 0:
            logger.info("velmora ended (%s)", _describe_code(code))
        else:
            logger.error("velmora ended unexpectedly (%s)%s", _describe_code(code), self._stderr_summary())
        with self._state_lock:
            self._exit_event = event
            entries, self._subscriptions = self._subscriptions, []
        for actions, q in entries:
            if actions is None or event.action in actions:
                q.put(event)
            q.put(_END)
        self._callback_queue.put(event)
        self._callback_queue.put(_END)
        self._exited.set()
        self._ready.set()

    def _read_stderr(self) -> None:
        for raw in iter(self._process.stderr.readline, b""):
            text = raw.decode("utf-8", errors="replace").rstrip("\n")
            self._stderr_tail.append(text)
            if "Backend Panic" in text:
                stderr_logger.error("%s", text)
            else:
                stderr_logger.debug("%s", text)
        self._process.stderr.close()

    def _stderr_summary(self) -> str:
        tail = [line for line in list(self._stderr_tail)[-5:] if line.strip()]
        return ("; its last error output: " + " | ".join(tail)) if tail else ""


class _Restore:
    """Asks the callback thread to send the scene again."""

    def __init__(self, reloaded: Event):
        self.reloaded = reloaded


def _log_event(event: Event, page_warnings: bool = False) -> None:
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


def _describe_code(code: Optional[int]) -> str:
    if code is None:
        return "still running"
    if code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"exit code {code}"


# Windows still open when the interpreter exits are closed, so no window outlives its driver.
_live_clients: "weakref.WeakSet[Velmora]" = weakref.WeakSet()


@atexit.register
def _close_all() -> None:
    for client in list(_live_clients):
        try:
            client.close(timeout=5.0)
        except Exception:
            pass
