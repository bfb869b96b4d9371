"""Publishing a session to Redis, for windows started elsewhere with `velmora attach`.

`Velmora.publish("redis://host:6379/0", "desk")` returns a `Publisher`: the same command methods
as a local window, whose commands go to the stream `velmora:<name>:in` (one entry per command, its
field `line` holding the command's JSON line) instead of a process's standard input. The scene the
commands build is recorded (`velmora.Scene`) and written as the snapshot `velmora:<name>:snapshot`
(a hash: `lines`, the scene's commands as JSON lines, and `upto`, the id of the last input entry
they include) every `snapshot_every` commands, every `snapshot_interval` seconds when something
changed, and when a viewer asks; a late viewer starts from it. The input stream is trimmed only
behind the snapshot before the newest (entries older than that are in both snapshots), so a viewer
that was away for up to a snapshot period still finds every entry it missed.

Action lines from viewers (BUY/SELL clicks, screenshots) arrive through `velmora:<name>:out` as the
same events as from a local window, with the viewer's id in the event's `viewer` attribute.

Needs redis-py (Debian: python3-redis; pip: redis). Credentials in the address (redis://user:pass@,
rediss:// for TLS with `ssl_ca_certs`) are passed to redis-py and never logged.
"""
from __future__ import annotations

import collections
import logging
import queue
import threading
import time
from typing import Any, Callable, Dict, List, Mapping, Optional

from .actions import Actions
from .errors import VelmoraError, VelmoraTimeout
from .events import Event, parse_line
from .scene import Scene
from .wire import encode_command

logger = logging.getLogger("velmora")

Callback = Callable[[Event], None]


def session_keys(name: str) -> Dict[str, str]:
    """The Redis keys of session `name`."""
    return {part: f"velmora:{name}:{part}" for part in ("in", "out", "snapshot")}


class Publisher(Actions):
    """A session published to Redis; see the module's description."""

    def __init__(
        self,
        url: str,
        name: str,
        *,
        snapshot_every: int = 1000,
        snapshot_interval: float = 5.0,
        client: Any = None,
        **redis_options: Any,
    ) -> None:
        if client is None:
            try:
                import redis
            except ImportError:
                raise VelmoraError(
                    "publishing to Redis needs redis-py (Debian: apt install python3-redis; pip: pip install redis)"
                ) from None
            client = redis.Redis.from_url(url, **redis_options)
        self._redis = client
        self.name = name
        self._keys = session_keys(name)
        self._scene = Scene()
        self._lock = threading.Lock()
        self._last_id: Optional[str] = None
        self._since_snapshot = 0
        self._snapshot_ids: List[str] = []
        self._snapshot_every = snapshot_every
        self._snapshot_interval = snapshot_interval
        self._callbacks: Dict[str, List[Callback]] = collections.defaultdict(list)
        self._waiters: List[queue.Queue] = []
        self._closed = threading.Event()
        # Viewer lines from now on: the newest out entry is where reading starts.
        newest = self._redis.xrevrange(self._keys["out"], count=1)
        self._out_after = _text(newest[0][0]) if newest else "0-0"
        self._reader = threading.Thread(target=self._read_out, name="velmora-publish-out", daemon=True)
        self._reader.start()
        self._ticker = threading.Thread(target=self._tick, name="velmora-publish-snapshot", daemon=True)
        self._ticker.start()

    # --- commands --------------------------------------------------------------------------------

    def send(self, command: Mapping[str, Any]) -> None:
        """Appends one command to the session's input stream (checked and encoded as for a window)."""
        line = encode_command(command).decode("ascii").rstrip("\n")
        with self._lock:
            self._last_id = _text(self._redis.xadd(self._keys["in"], {"line": line}))
            self._scene.record(command)
            self._since_snapshot += 1
            due = self._since_snapshot >= self._snapshot_every
        if due:
            self.snapshot()

    def snapshot(self) -> Optional[str]:
        """Writes the scene as the session's snapshot now and trims the input stream behind the
        snapshot before it. Returns the id the snapshot goes up to (None before any command)."""
        with self._lock:
            if self._last_id is None:
                return None
            upto = self._last_id
            lines = "\n".join(encode_command(c).decode("ascii").rstrip("\n") for c in self._scene.commands())
            self._redis.hset(self._keys["snapshot"], mapping={"upto": upto, "lines": lines})
            self._since_snapshot = 0
            if not self._snapshot_ids or self._snapshot_ids[-1] != upto:
                self._snapshot_ids.append(upto)
            if len(self._snapshot_ids) >= 2:
                # Entries before the previous snapshot's last one are in both snapshots.
                self._redis.execute_command("XTRIM", self._keys["in"], "MINID", self._snapshot_ids[-2])
                del self._snapshot_ids[:-2]
            return upto

    def close(self) -> None:
        """Writes a last snapshot and stops reading viewer lines (the session's keys stay)."""
        if self._closed.is_set():
            return
        self.snapshot()
        self._closed.set()
        self._reader.join(timeout=3)

    def __enter__(self) -> "Publisher":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # --- events ----------------------------------------------------------------------------------

    def on(self, action: str, callback: Optional[Callback] = None):
        """Calls `callback(event)` for every viewer event of `action` ("*" for all); the event's
        `viewer` attribute names the viewer. Returns a function that removes the callback; without
        `callback`, a decorator."""
        if callback is None:

            def decorate(fn: Callback) -> Callback:
                self.on(action, fn)
                return fn

            return decorate
        with self._lock:
            self._callbacks[action].append(callback)

        def remove() -> None:
            with self._lock:
                if callback in self._callbacks[action]:
                    self._callbacks[action].remove(callback)

        return remove

    def wait_for(
        self, action: str, predicate: Optional[Callable[[Event], bool]] = None, timeout: float = 10.0
    ) -> Event:
        """The next viewer event of `action` (that satisfies `predicate`) arriving after this call."""
        q: queue.Queue = queue.Queue()
        with self._lock:
            self._waiters.append(q)
        deadline = time.monotonic() + timeout
        try:
            while True:
                try:
                    event = q.get(timeout=max(deadline - time.monotonic(), 0.0))
                except queue.Empty:
                    raise VelmoraTimeout(f"no {action!r} event within {timeout} s") from None
                if event.action == action and (predicate is None or predicate(event)):
                    return event
        finally:
            with self._lock:
                self._waiters.remove(q)

    # --- internals -------------------------------------------------------------------------------

    def _tick(self) -> None:
        while not self._closed.wait(self._snapshot_interval):
            with self._lock:
                changed = self._since_snapshot > 0
            if changed:
                self._guarded(self.snapshot)

    def _guarded(self, fn: Callable[[], Any]) -> None:
        try:
            fn()
        except Exception as exc:  # the broker away: the next tick tries again
            logger.warning("velmora: publishing to Redis failed: %s", exc)

    def _read_out(self) -> None:
        while not self._closed.is_set():
            try:
                reply = self._redis.xread({self._keys["out"]: self._out_after}, count=100, block=500)
            except Exception as exc:
                logger.warning("velmora: reading viewer lines from Redis failed: %s", exc)
                self._closed.wait(1.0)
                continue
            for _stream, entries in reply or ():
                for entry_id, fields in entries:
                    self._out_after = _text(entry_id)
                    self._viewer_entry({_text(k): _text(v) for k, v in fields.items()})

    def _viewer_entry(self, fields: Dict[str, str]) -> None:
        viewer = fields.get("viewer")
        if fields.get("request") == "snapshot":
            self._guarded(self.snapshot)
            return
        line = fields.get("line")
        if line is None:
            return
        event = parse_line(line)
        object.__setattr__(event, "viewer", viewer)
        with self._lock:
            callbacks = list(self._callbacks.get(event.action, ())) + list(self._callbacks.get("*", ()))
            waiters = list(self._waiters)
        for q in waiters:
            q.put(event)
        for callback in callbacks:
            try:
                callback(event)
            except Exception:
                logger.exception("velmora: the %r callback %r failed", event.action, callback)


def _text(value: Any) -> str:
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


__all__ = ["Publisher", "session_keys"]
