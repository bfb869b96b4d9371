"""Publishing a session to Redis, for windows started elsewhere with `velmora attach`.

`Velmora.publish("redis://host:6379/0", "desk")` returns a `Velmora` over a `RedisTransport`: the
same methods as a local window, whose command lines go to the stream `velmora:<name>:in` (one entry
per line, its field `line` holding the line) instead of a process's standard input. The client's
scene (`velmora.Scene`) is written as the snapshot `velmora:<name>:snapshot` (a hash: `lines`, the
scene's commands as JSON lines, and `upto`, the id of the last input entry they include) every
`snapshot_every` lines, every `snapshot_interval` seconds when something changed, when a viewer asks,
and on close; a late viewer starts from it. The input stream is trimmed only behind the snapshot
before the newest (entries older than that are in both snapshots), so a viewer that was away for up to
a snapshot period still finds every entry it missed.

Action lines from viewers (BUY/SELL clicks, screenshots) arrive through `velmora:<name>:out` and
become the same events as from a local window, with the viewer's id added as `data["viewer"]`.

While the broker cannot be reached, `write` waits and tries again (with back-off, a warning once), so
the program is held back rather than lines lost. Uses redis-py (Debian: python3-redis; pip: redis);
credentials in the address (redis://user:pass@, rediss:// with `ssl_ca_certs=` for TLS) go to
redis-py only and are never logged.
"""
from __future__ import annotations

import json
import logging
import os
import re
import threading
import time
import warnings
from typing import Any, Callable, Dict, List, Optional
from urllib.parse import parse_qsl, urlencode, urlsplit, urlunsplit

from ._checks import checked_action
from .errors import VelmoraError, VelmoraWarning
from .transport import EndHandler, LineHandler, Transport, TransportClosed
from .wire import encode_command

logger = logging.getLogger("velmora")


def session_keys(name: str) -> Dict[str, str]:
    """The Redis keys of session `name`."""
    return {part: f"velmora:{name}:{part}" for part in ("in", "out", "snapshot")}


class RedisTransport(Transport):
    """Command lines to a Redis session's input stream; viewers' action lines back from its output
    stream. See the module's description."""

    def __init__(
        self,
        url: Optional[str],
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
            url = url or os.environ.get("VELMORA_REDIS_URL")
            if not url:
                raise VelmoraError("no Redis address: give one, or set VELMORA_REDIS_URL")
            parts = urlsplit(url)
            if parts.password is None and os.environ.get("REDISCLI_AUTH") and "password" not in redis_options:
                redis_options["password"] = os.environ["REDISCLI_AUTH"]  # as redis-cli takes it
            client = redis.Redis.from_url(_with_tls_names(url), **redis_options)
        self._redis = client
        self.name = name
        self._keys = session_keys(name)
        self._owner: Any = None
        self._lock = threading.Lock()  # the counters below
        self._last_id: Optional[str] = None
        self._since_snapshot = 0
        self._snapshot_ids: List[str] = []
        self._snapshot_every = snapshot_every
        self._snapshot_interval = snapshot_interval
        self._wake = threading.Event()  # a snapshot is due
        self._stopped = threading.Event()
        self._threads: List[threading.Thread] = []
        # Viewer lines from now on: reading starts after the newest entry of each viewer stream there is.
        self._out_after: Dict[str, str] = {}
        self._next_scan = 0.0
        self._find_viewer_streams(from_newest=True)

    def bind(self, owner: Any) -> None:
        """The client whose scene (`owner.scene`, under `owner._send_lock`) the snapshots write."""
        self._owner = owner

    # --- Transport -------------------------------------------------------------------------------

    def start(self, on_line: LineHandler, on_end: EndHandler) -> None:
        self._threads = [
            threading.Thread(target=self._read_out, args=(on_line,), name="velmora-redis-out", daemon=True),
            threading.Thread(target=self._snapshots, name="velmora-redis-snapshot", daemon=True),
        ]
        for thread in self._threads:
            thread.start()

    def write(self, data: bytes) -> None:
        lines = [line for line in data.decode("utf-8").split("\n") if line]
        if not lines:
            return
        wait = 0.2
        warned = False
        while True:
            if self._stopped.is_set():
                raise TransportClosed("the publisher is closed")
            try:
                pipe = self._redis.pipeline(transaction=False)
                for line in lines:
                    pipe.xadd(self._keys["in"], {"line": line})
                ids = pipe.execute()
                break
            except Exception as exc:  # the broker away: the program waits, nothing is lost
                if not warned:
                    logger.warning("velmora: the broker cannot be reached (%s); trying again", exc)
                    warned = True
                self._stopped.wait(wait)
                wait = min(wait * 2, 5.0)
        if warned:
            logger.info("velmora: the broker took the lines again")
        with self._lock:
            self._last_id = _text(ids[-1])
            self._since_snapshot += len(lines)
            if self._since_snapshot >= self._snapshot_every:
                self._wake.set()

    def close(self, timeout: float) -> None:
        if not self._stopped.is_set():
            self._guarded(self.snapshot)
        self._stopped.set()
        self._wake.set()

    def end(self) -> None:
        self._stopped.set()
        self._wake.set()

    def join(self, timeout: float) -> None:
        for thread in self._threads:
            if thread is not threading.current_thread():
                thread.join(timeout)

    # --- snapshots -------------------------------------------------------------------------------

    def snapshot(self) -> Optional[str]:
        """Writes the bound client's scene as the session's snapshot now and trims the input stream
        behind the snapshot before it. Returns the id the snapshot goes up to (None before any line
        or without a scene)."""
        owner = self._owner
        if owner is None or owner.scene is None:
            return None
        with owner._send_lock:  # the scene and the last id agree
            with self._lock:
                upto = self._last_id
                self._since_snapshot = 0
            if upto is None:
                return None
            lines = "\n".join(encode_command(c).decode("utf-8").rstrip("\n") for c in owner.scene.commands())
            self._redis.hset(self._keys["snapshot"], mapping={"upto": upto, "lines": lines})
        if not self._snapshot_ids or self._snapshot_ids[-1] != upto:
            self._snapshot_ids.append(upto)
        if len(self._snapshot_ids) >= 2:
            # Entries before the previous snapshot's last one are in both snapshots.
            self._redis.execute_command("XTRIM", self._keys["in"], "MINID", self._snapshot_ids[-2])
            del self._snapshot_ids[:-2]
        return upto

    def _snapshots(self) -> None:
        while not self._stopped.is_set():
            self._wake.wait(self._snapshot_interval)
            self._wake.clear()
            if self._stopped.is_set():
                return
            with self._lock:
                changed = self._since_snapshot > 0
            if changed:
                self._guarded(self.snapshot)

    def _guarded(self, fn: Callable[[], Any]) -> None:
        try:
            fn()
        except Exception as exc:  # the broker away: the next snapshot tries again
            logger.warning("velmora: writing the snapshot failed: %s", exc)

    # --- viewer lines ----------------------------------------------------------------------------

    def _find_viewer_streams(self, from_newest: bool = False) -> None:
        """Adds the session's viewer streams not read yet: `out`, and `out:<viewer>` of each viewer.
        Streams found at start are read from their newest entry on, later ones from their start."""
        out = self._keys["out"]
        keys = [out] + [_text(k) for k in self._redis.scan_iter(match=f"{out}:*", count=1000, _type="STREAM")]
        for key in keys:
            if key in self._out_after or (key != out and _viewer_of(key, out) is None):
                continue
            newest = self._redis.xrevrange(key, count=1) if from_newest else None
            self._out_after[key] = _text(newest[0][0]) if newest else "0-0"
        self._next_scan = time.monotonic() + VIEWER_SCAN_INTERVAL

    def _read_out(self, on_line: LineHandler) -> None:
        out = self._keys["out"]
        while not self._stopped.is_set():
            try:
                if time.monotonic() >= self._next_scan:
                    self._find_viewer_streams()
                reply = self._redis.xread(dict(self._out_after), count=100, block=500)
            except Exception as exc:
                logger.warning("velmora: reading viewer lines failed: %s", exc)
                self._stopped.wait(1.0)
                continue
            for stream, entries in reply or ():
                key = _text(stream)
                for entry_id, fields in entries:
                    self._out_after[key] = _text(entry_id)
                    # Whatever an entry holds, the reader goes on with the next one.
                    try:
                        line = self._viewer_line(fields, None if key == out else _viewer_of(key, out))
                        if line is not None:
                            on_line(line)
                    except Exception as exc:
                        _refuse(_text(entry_id), key, str(exc) or type(exc).__name__)

    def _viewer_line(self, raw: Any, stream_viewer: Optional[str] = None) -> Optional[str]:
        """The output line a viewer's entry stands for, with its id in `data["viewer"]`: the id its
        stream `out:<viewer>` names (which only that viewer may write, see docs/remote.md), else the
        entry's field `viewer`. None for a request (a snapshot is then written). ValueError for an
        entry that is not a viewer's line of the catalogue."""
        if not isinstance(raw, dict):
            raise ValueError("the entry has no fields")
        fields = {_text(k): _text(v) for k, v in raw.items()}
        viewer = stream_viewer or fields.get("viewer")
        if not viewer or len(viewer) > 64:
            raise ValueError("the entry names no viewer")
        if fields.get("request") == "snapshot":
            self._snapshot_asked()
            return None
        line = fields.get("line")
        if line is None:
            raise ValueError("the entry has neither `line` nor `request`")
        message = checked_action(line)
        if message["action"] == "page_reloaded":
            # A viewer's page restores itself from the snapshot; the scene is never sent again for it.
            self._snapshot_asked()
            return None
        message["data"]["viewer"] = viewer
        return json.dumps(message, separators=(",", ":"), sort_keys=True)

    def _snapshot_asked(self) -> None:
        self._wake.set()
        with self._lock:
            self._since_snapshot = max(self._since_snapshot, 1)


def _with_tls_names(url: str) -> str:
    """`url` with its query's `cert=`/`key=` (a client certificate and its key, as `velmora attach
    --cert/--key` takes them) under redis-py's names, `ssl_certfile=`/`ssl_keyfile=`."""
    parts = urlsplit(url)
    if not parts.query:
        return url
    names = {"cert": "ssl_certfile", "key": "ssl_keyfile", "ca": "ssl_ca_certs"}
    query = [(names.get(k, k), v) for k, v in parse_qsl(parts.query, keep_blank_values=True)]
    return urlunsplit(parts._replace(query=urlencode(query)))


# How often the session's viewer streams are looked for (SCAN), in seconds.
VIEWER_SCAN_INTERVAL = 2.0
_VIEWER_ID = re.compile(r"[A-Za-z0-9._-]{1,64}")


def _viewer_of(key: str, out: str) -> Optional[str]:
    """The viewer id a stream `<out>:<viewer>` names, None when it names none."""
    viewer = key[len(out) + 1 :]
    return viewer if key.startswith(out + ":") and _VIEWER_ID.fullmatch(viewer) else None


def _refuse(entry_id: str, stream: str, why: str) -> None:
    message = f"velmora: viewer entry {entry_id} was refused: {why[:300]} (stream {stream})"
    logger.warning(message)
    warnings.warn(message, VelmoraWarning, stacklevel=2)


def _text(value: Any) -> str:
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


__all__ = ["RedisTransport", "session_keys"]
