"""How command lines reach a Velmora window and its output lines come back.

`Transport` is what the client needs of any carrier: queue whole lines for writing, in order, with
back-pressure; hand every output line to a callback and say when the output has ended; flush and
close. `PipeTransport` carries them over the standard streams of a child process.
"""
from __future__ import annotations

import abc
import logging
import threading
from typing import IO, Callable, Optional

logger = logging.getLogger("velmora")

LineHandler = Callable[[str], None]
EndHandler = Callable[[], None]


class TransportClosed(OSError):
    """Nothing more can be written: the transport is closed, or its peer stopped reading."""


class Transport(abc.ABC):
    """A carrier of command lines to a window and of its output lines back."""

    @abc.abstractmethod
    def start(self, on_line: LineHandler, on_end: EndHandler) -> None:
        """Begins carrying: every output line (without its line feed) goes to `on_line`, and
        `on_end` is called once when there will be no more. A transport without output (one that
        only publishes) never calls them."""

    @abc.abstractmethod
    def write(self, data: bytes) -> None:
        """Queues whole lines (each ending in a line feed) to be written in order, as one piece;
        waits while too much is queued. Raises TransportClosed when nothing more can be written."""

    @abc.abstractmethod
    def close(self, timeout: float) -> None:
        """Writes what is queued (waiting at most `timeout` seconds), then stops writing."""

    def end(self) -> None:
        """The peer is gone: writers waiting for room stop waiting (TransportClosed)."""

    def join(self, timeout: float) -> None:
        """Waits (at most `timeout` seconds) for the transport's own threads to end."""


class PipeTransport(Transport):
    """Lines over a child's standard input and output. A writer thread writes whatever has piled up
    in one call (a burst costs one system call, not one per line); a reader thread reads the output
    to its end, so the child never blocks on a full pipe whatever the program does meanwhile."""

    # Bytes queued for the writer thread; past this, `write` waits (the pipe to the child is full
    # then, so the child is the one behind).
    BUFFER = 1 << 20

    def __init__(self, stdin: IO[bytes], stdout: IO[bytes]):
        self._stdin = stdin
        self._stdout = stdout
        self._outgoing = bytearray()
        self._changed = threading.Condition()
        self._error: Optional[OSError] = None
        self._closing = False
        self._ended = False
        self._threads = []

    def start(self, on_line: LineHandler, on_end: EndHandler) -> None:
        # Both threads exist and run before either can wait on the other.
        self._threads = [
            threading.Thread(target=self._write_loop, name="velmora-stdin", daemon=True),
            threading.Thread(target=self._read_loop, args=(on_line, on_end), name="velmora-stdout", daemon=True),
        ]
        for thread in self._threads:
            thread.start()

    def write(self, data: bytes) -> None:
        with self._changed:
            while True:
                self._check_writable()
                if len(self._outgoing) < self.BUFFER:
                    if not self._outgoing:
                        self._changed.notify_all()
                    self._outgoing += data
                    return
                self._changed.wait(0.5)

    def close(self, timeout: float) -> None:
        with self._changed:
            self._changed.wait_for(lambda: not self._outgoing or self._error is not None or self._ended, timeout)
            self._closing = True
            self._changed.notify_all()

    def end(self) -> None:
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def join(self, timeout: float) -> None:
        for thread in self._threads:
            if thread is not threading.current_thread():
                thread.join(timeout)

    def _check_writable(self) -> None:
        if self._ended:
            raise TransportClosed("the peer has ended")
        if self._error is not None:
            raise TransportClosed(str(self._error))
        if self._closing:
            raise TransportClosed("velmora is being closed")

    def _write_loop(self) -> None:
        while True:
            with self._changed:
                self._changed.wait_for(lambda: self._outgoing or self._closing)
                if not self._outgoing:
                    return
                chunk = bytes(self._outgoing)
                self._outgoing.clear()
                self._changed.notify_all()  # writers waiting for room may go on
            try:
                self._stdin.write(chunk)
                self._stdin.flush()
            except (OSError, ValueError) as exc:
                with self._changed:
                    self._error = exc if isinstance(exc, OSError) else OSError(str(exc))
                    self._outgoing.clear()
                    self._changed.notify_all()
                return

    def _read_loop(self, on_line: LineHandler, on_end: EndHandler) -> None:
        try:
            for raw in iter(self._stdout.readline, b""):
                on_line(raw.decode("utf-8", errors="replace").rstrip("\n"))
        except (OSError, ValueError) as exc:
            logger.error("velmora: reading its output failed: %s", exc)
        finally:
            try:
                self._stdout.close()
            finally:
                on_end()
