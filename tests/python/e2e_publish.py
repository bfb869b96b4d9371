"""A bot publishing through Redis and a window attached to it: the real binary with the echo fixture
page (velmora-fixture beside VELMORA_BIN) under Xvfb, a private redis-server on 127.0.0.1."""
import json
import os
import shutil
import subprocess
import threading
import time
import unittest

import support
from test_publish import free_port

from velmora import Velmora

BINARY = os.environ.get("VELMORA_BIN", "")
FIXTURE = os.path.join(os.path.dirname(BINARY), "velmora-fixture") if BINARY else ""
MISSING = support.missing_for_window()
if not shutil.which("redis-server"):
    MISSING.append("`redis-server` on PATH")
if FIXTURE and not os.access(FIXTURE, os.X_OK):
    MISSING.append(f"the fixture host {FIXTURE}")


class Viewer:
    """`velmora-fixture attach ...`, its output lines collected."""

    def __init__(self, *args):
        self.process = subprocess.Popen(
            [FIXTURE, "attach", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
        )
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def send(self, command):
        self.process.stdin.write((json.dumps(command) + "\n").encode())
        self.process.stdin.flush()

    def wait(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(predicate(line) for line in list(self.lines)):
                return
            time.sleep(0.05)
        raise AssertionError("no matching line; last lines:\n" + "\n".join(self.lines[-10:]))

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self._reader.join(5)
        self.process.stdin.close()
        self.process.stdout.close()


@support.needs(MISSING)
class PublishToWindowTest(unittest.TestCase):
    def setUp(self):
        port = free_port()
        self.server = subprocess.Popen(
            ["redis-server", "--port", str(port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no"],
            stdout=subprocess.DEVNULL,
        )
        self.addCleanup(self.server.wait, 10)
        self.addCleanup(self.server.terminate)
        time.sleep(0.3)
        self.url = f"redis://127.0.0.1:{port}/0"

    def test_a_click_in_a_window_reaches_the_bot_with_the_viewer_id(self):
        bot = Velmora.publish(self.url, "desk")
        self.addCleanup(bot.close)
        viewer = Viewer(f"{self.url}/desk", "--viewer", "desk-7")
        self.addCleanup(viewer.close)
        # A probe sent before the window follows could be covered by a snapshot (the bot takes one
        # every few seconds and when a window asks), which stands for the lines before it: send it once
        # the window follows the stream.
        viewer.wait(lambda line: '"message":"following redis://' in line, timeout=60)
        bot.send({"fixture": "seq", "n": 1, "action": "probe_line"})
        viewer.wait(lambda line: line.startswith('{"action":"seq","data":1}'))
        click = {
            "fixture": "invoke",
            "cmd": "emit_to_backend",
            "args": {"action": "trade", "data": {"side": "buy", "qty": 1, "tp": None, "sl": None}},
        }
        viewer.send(click)
        event = bot.wait_for("trade", timeout=20)
        self.assertEqual((event.side, event.data["viewer"]), ("buy", "desk-7"))


if __name__ == "__main__":
    unittest.main()
