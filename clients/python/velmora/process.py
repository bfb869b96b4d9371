"""The velmora process: finding the binary, starting it, its error output, stopping it."""
from __future__ import annotations

import collections
import logging
import os
import shutil
import signal
import subprocess
import threading
from typing import Deque, Mapping, Optional, Sequence

from .errors import VelmoraError

logger = logging.getLogger("velmora")
stderr_logger = logging.getLogger("velmora.stderr")

_STDERR_TAIL = 40
_ZONEINFO_MARK = "zoneinfo/"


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


def describe_code(code: Optional[int]) -> str:
    """An exit code in words: "exit code 3", "killed by SIGKILL", "still running"."""
    if code is None:
        return "still running"
    if code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"exit code {code}"


class Process:
    """A started velmora binary with pipes on its standard streams. Its error output is drained
    by a thread of its own (started here, before anything can wait on it): kept as a short tail
    for error messages and handed to the logger "velmora.stderr"."""

    def __init__(
        self,
        binary: str,
        args: Sequence[str] = (),
        env: Optional[Mapping[str, str]] = None,
        cwd: Optional[str] = None,
    ):
        self.binary = binary
        child_env = dict(os.environ)
        child_env.update(env or {})
        try:
            self.popen = subprocess.Popen(
                [binary, *args],
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=child_env,
                cwd=cwd,
            )
        except OSError as exc:
            raise VelmoraError(f"cannot start {binary}: {exc}") from exc
        self._stderr_tail: Deque[str] = collections.deque(maxlen=_STDERR_TAIL)
        self._stderr_thread = threading.Thread(target=self._read_stderr, name="velmora-stderr", daemon=True)
        self._stderr_thread.start()

    @property
    def pid(self) -> int:
        return self.popen.pid

    @property
    def stdin(self):
        return self.popen.stdin

    @property
    def stdout(self):
        return self.popen.stdout

    @property
    def returncode(self) -> Optional[int]:
        return self.popen.returncode

    def running(self) -> bool:
        return self.popen.poll() is None

    def wait(self) -> int:
        """Waits for the end, then for its error output to be read to the end (at most 5 s more)."""
        code = self.popen.wait()
        if self._stderr_thread is not threading.current_thread():
            self._stderr_thread.join(5.0)
        return code

    def stop(self, timeout: float) -> None:
        """SIGTERM (a window close), then SIGKILL when it has not ended after `timeout` seconds."""
        if self.popen.poll() is not None:
            return
        try:
            self.popen.send_signal(signal.SIGTERM)
            self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            logger.warning("velmora did not end within %s s of SIGTERM; killing it", timeout)
            self.popen.kill()
            self.popen.wait()
        except ProcessLookupError:
            pass

    def join(self, timeout: float) -> None:
        """Waits for the error output's thread and closes the input pipe."""
        if self._stderr_thread is not threading.current_thread():
            self._stderr_thread.join(timeout)
        try:
            self.popen.stdin.close()
        except OSError:
            pass

    def stderr_summary(self) -> str:
        """The last lines of error output, for an error message ("" when there were none)."""
        tail = [line for line in list(self._stderr_tail)[-5:] if line.strip()]
        return ("; its last error output: " + " | ".join(tail)) if tail else ""

    def _read_stderr(self) -> None:
        stderr = self.popen.stderr
        try:
            for raw in iter(stderr.readline, b""):
                text = raw.decode("utf-8", errors="replace").rstrip("\n")
                self._stderr_tail.append(text)
                if "Backend Panic" in text:
                    stderr_logger.error("%s", text)
                else:
                    stderr_logger.debug("%s", text)
        except (OSError, ValueError):
            pass
        finally:
            stderr.close()
