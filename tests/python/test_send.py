"""The client's send path: the quick encoding of plain commands gives exactly the lines the full
encoder gives, a burst arrives whole and in order, and a child that stops reading holds the sender."""
import datetime
import os
import stat
import tempfile
import threading
import time
import unittest

from support import FAKE  # noqa: F401  (puts the client on sys.path)
from velmora import Velmora, VelmoraClosed
from velmora.client import _plain_line
from velmora.wire import encode_command

from test_pipe import start_fake


class PlainLineTest(unittest.TestCase):
    def test_plain_commands_encode_as_the_full_encoder_does_and_others_are_left_to_it(self):
        cases = [
            (
                {
                    "action": "update_series_data",
                    "chartId": "chart-0",
                    "id": "s",
                    "data": {"time": 1, "open": 1.5, "close": -0.0, "x": None, "up": True, "t": 'é\u2028"<'},
                },
                True,
            ),
            ({"action": "fit_content", "big": 1e300, "n": 12345678901234567890}, True),
            ({"action": "a", "data": {"time": datetime.datetime(2020, 1, 1)}}, False),
            ({"action": "a", "data": {"v": float("nan")}}, False),
            ({"action": "a", "v": float("inf")}, False),
            ({"action": "a", "data": {1: 2}}, False),
            ({"action": "a", 1: 2}, False),
            ({"action": "a", "data": [1, 2]}, False),
            ({"action": "a", "data": {"n": {"deep": 1}}}, False),
            ({"action": ""}, False),
        ]
        for command, plain in cases:
            with self.subTest(command=command):
                line = _plain_line(command)
                self.assertEqual(line is not None, plain)
                if plain:
                    self.assertEqual(line, encode_command(command))


class BurstTest(unittest.TestCase):
    def test_a_burst_arrives_whole_and_in_order(self):
        v = start_fake()
        self.addCleanup(v.close)
        count = 5000
        with v.events("echo") as echoes:
            for i in range(count):
                v.send({"action": "echo", "data": {"i": i, "pad": "x" * 300}})
            received = [echoes.get(30).data["data"]["i"] for _ in range(count)]
        self.assertEqual(received, list(range(count)))

    def test_a_child_that_does_not_read_holds_the_sender_and_a_close_releases_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            deaf = os.path.join(tmp, "velmora")
            with open(deaf, "w") as f:
                f.write("#!/bin/sh\necho __READY__\nexec sleep 600\n")
            os.chmod(deaf, os.stat(deaf).st_mode | stat.S_IEXEC)
            v = Velmora.start(deaf)
            sent = []
            outcome = []

            def flood():
                try:
                    for i in range(100_000):  # about 10 MB: more than the pipe and the client hold
                        v.send({"action": "echo", "data": {"i": i, "pad": "x" * 80}})
                        sent.append(i)
                except VelmoraClosed:
                    outcome.append("closed")

            sender = threading.Thread(target=flood, daemon=True)
            sender.start()
            time.sleep(3)
            held_at = len(sent)
            time.sleep(1)
            self.assertTrue(sender.is_alive())
            self.assertEqual(len(sent), held_at, "the sender went on while nothing was read")
            self.assertLess(held_at, 50_000)
            v.close(timeout=5)
            sender.join(30)
            self.assertFalse(sender.is_alive())
            self.assertEqual(outcome, ["closed"])


if __name__ == "__main__":
    unittest.main()
