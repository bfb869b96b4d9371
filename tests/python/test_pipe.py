"""The client's pipe handling against a fake velmora (no display needed)."""
import logging
import math
import os
import tempfile
import threading
import time
import json
import unittest
import unittest.mock

import support  # noqa: F401  (puts the package on sys.path)
from support import FAKE, decode_png

from velmora import (
    local_timezone,
    ExitEvent,
    JsErrorEvent,
    LogEvent,
    Velmora,
    VelmoraClosed,
    VelmoraError,
    VelmoraTimeout,
)


def start_fake(**env):
    # No time zone command: these tests read the fake's echoes from the first command on.
    return Velmora.start(FAKE, env=env, ready_timeout=30, timezone=None)


def process_gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


class PipeTest(unittest.TestCase):
    def setUp(self):
        self.v = start_fake()
        self.addCleanup(self.v.close)

    def test_command_round_trip_keeps_every_value(self):
        command = {
            "action": "echo",
            "chartId": "chart-2",
            "data": {"text": 'é \u2028 <b>"quoted"</b>\n', "n": [0, -1.5, 1e300, True, None], "nested": {"a": {}}},
        }
        with self.v.events("echo") as echoes:
            self.v.send(command)
            self.assertEqual(echoes.get(20).data, command)

    def test_a_line_written_in_pieces_arrives_whole(self):
        with self.v.events("split") as events:
            self.v.send({"action": "split"})
            self.assertEqual(events.get(20).data, {"text": "a line in three pieces"})

    def test_output_is_drained_while_nobody_reads_events_and_callbacks_are_stuck(self):
        count, pad = 20000, 200  # about 4 MB: many times a pipe's buffer
        gate = threading.Event()
        self.v.on("flood", lambda event: gate.wait(60))  # holds the callback thread
        with tempfile.TemporaryDirectory() as tmp, self.v.events("flood", "flood_done") as events:
            done_file = os.path.join(tmp, "done")
            self.v.send({"action": "flood", "data": {"count": count, "pad": pad, "done_file": done_file}})
            deadline = time.monotonic() + 60
            while not os.path.exists(done_file):  # the fake finished writing: nothing held it up
                self.assertLess(time.monotonic(), deadline, "the fake was blocked writing its output")
                time.sleep(0.05)
            gate.set()
            received = [events.get(10) for _ in range(count + 1)]
        self.assertEqual([e.data["i"] for e in received[:-1]], list(range(count)))
        self.assertEqual(received[-1].action, "flood_done")

    def test_log_lines_reach_logging_at_their_levels(self):
        cases = [("ERROR", logging.ERROR), ("WARN", logging.WARNING), ("INFO", logging.INFO), ("DEBUG", logging.DEBUG)]
        with self.assertLogs("velmora", level="DEBUG") as logs, self.v.events("echo") as echoes:
            for level, _ in cases:
                self.v.send({"action": "log", "data": {"level": level, "message": f"a {level} record"}})
            self.v.send({"action": "js_error", "data": {"message": "x is not defined"}})
            self.v.send({"action": "mark"})
            while echoes.get(20).data["action"] != "mark":
                pass
        records = {(r.levelno, r.getMessage()) for r in logs.records}
        for level, levelno in cases:
            self.assertIn((levelno, f"fake: a {level} record"), records)
        self.assertIn((logging.ERROR, "js_error: x is not defined (app.js:3:9)"), records)

    def test_events_are_typed_and_reach_callbacks_and_iterators(self):
        seen = []
        self.v.on("js_error", seen.append)
        with self.v.events("js_error", "log") as events:
            self.v.send({"action": "js_error", "data": {"message": "boom"}})
            self.v.send({"action": "log", "data": {"level": "WARN", "message": "careful"}})
            error, log = events.get(20), events.get(20)
        self.assertIsInstance(error, JsErrorEvent)
        self.assertEqual((error.message, error.url, error.line, error.col), ("boom", "app.js", 3, 9))
        self.assertEqual(
            log,
            LogEvent(
                "log",
                {"level": "WARN", "message": "careful", "target": "fake"},
                level="WARN",
                message="careful",
                target="fake",
            ),
        )
        deadline = time.monotonic() + 20
        while not seen and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(seen, [error])

    def test_a_line_that_is_not_json_is_a_raw_event(self):
        event = None
        with self.v.events("raw") as raw:
            self.v.send({"action": "not_json"})
            event = raw.get(20)
        self.assertEqual(event.data, "this is not json")

    def test_non_finite_numbers_are_refused_and_nothing_is_written(self):
        bad_commands = [
            lambda: self.v.set_series_data("s", [{"time": 1, "value": math.nan}]),
            lambda: self.v.update_series_data("s", {"time": 1, "open": 1, "high": math.inf, "low": 1, "close": 1}),
            lambda: self.v.create_price_line("s", "l", {"price": -math.inf}),
            lambda: self.v.send({"action": "configure_chart", "data": {"width": float("nan")}}),
        ]
        with self.v.events("echo") as echoes:
            for bad in bad_commands:
                with self.assertRaisesRegex(ValueError, "not finite"):
                    bad()
            self.v.fit_content()
            self.assertEqual(echoes.get(20).data, {"action": "fit_content", "chartId": "chart-0"})

    def test_screenshot_returns_the_png_asked_for(self):
        png = self.v.screenshot("chart-1", timeout=20)
        self.assertEqual(decode_png(png), (2, 1, [[(255, 0, 0), (0, 255, 0)]]))

    def test_close_ends_the_child_with_code_zero(self):
        pid = self.v.pid
        exits = self.v.events("exit")
        self.assertEqual(self.v.close(), 0)
        self.assertEqual(self.v.close(), 0)
        self.assertFalse(self.v.alive)
        self.assertTrue(process_gone(pid))
        self.assertEqual(exits.get(20), ExitEvent("exit", {"returncode": 0}, returncode=0))
        with self.assertRaises(VelmoraClosed):
            self.v.fit_content()


class ChildEndTest(unittest.TestCase):
    def test_a_child_that_dies_is_reported(self):
        v = start_fake()
        self.addCleanup(v.close)
        ends = []
        v.on("exit", ends.append)
        with self.assertLogs("velmora", level="ERROR") as logs, v.events() as events:
            v.send({"action": "die", "data": {"code": 7}})
            seen = list(events)  # ends with the exit
        self.assertEqual(seen[-1].returncode, 7)
        self.assertEqual(v.wait(20), 7)
        self.assertTrue(any("ended unexpectedly (exit code 7)" in m and "Backend Panic" in m for m in logs.output))
        with self.assertRaises(VelmoraClosed) as raised:
            v.fit_content()
        self.assertEqual(raised.exception.returncode, 7)
        v.close()
        self.assertEqual(ends, [seen[-1]])
        self.assertEqual(list(v.events()), [seen[-1]])  # a late subscriber sees the end at once

    def test_closing_the_window_ends_a_with_block_quietly_but_a_crash_does_not(self):
        for code, raises in ((0, False), (9, True)):
            with self.subTest(code=code):

                def run():
                    with start_fake() as v:
                        v.send({"action": "die", "data": {"code": code}})
                        v.wait(20)
                        v.fit_content()
                    return v

                if raises:
                    with self.assertRaises(VelmoraClosed), self.assertLogs("velmora", level="ERROR"):
                        run()
                else:
                    self.assertEqual(run().returncode, 0)

    def test_start_failures_are_reported_and_leave_no_process(self):
        cases = [
            ({"FAKE_READY": "die"}, 30, VelmoraError, r"exited before it was ready \(exit code 3\).*no display"),
            ({"FAKE_READY": "never"}, 1, VelmoraTimeout, r"no __READY__ within 1 s"),
        ]
        for env, ready_timeout, error, pattern in cases:
            with self.subTest(env=env):
                before = set(os.listdir("/proc"))
                with self.assertRaisesRegex(error, pattern), self.assertLogs("velmora", level="DEBUG"):
                    Velmora.start(FAKE, env=env, ready_timeout=ready_timeout)
                for pid in set(os.listdir("/proc")) - before:
                    if pid.isdigit() and os.path.exists(f"/proc/{pid}/cmdline"):
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            self.assertNotIn(b"fake_velmora", f.read())

    def test_confirm_asks_again_until_the_page_answers(self):
        v = start_fake(FAKE_DEAF="3")
        self.addCleanup(v.close)
        with v.events("echo") as echoes:
            v.confirm(timeout=30, interval=0.2)
            self.assertEqual(echoes.get(20).data["action"], "take_screenshot")  # the fourth request
        deaf = start_fake(FAKE_DEAF="1000")
        self.addCleanup(deaf.close)
        with self.assertRaisesRegex(VelmoraTimeout, "did not answer within 1 s"):
            deaf.confirm(timeout=1, interval=0.2)

    def test_the_binary_must_be_an_executable(self):
        with self.assertRaisesRegex(VelmoraError, "not an executable"):
            Velmora.start(os.path.join(support.HERE, "support.py"))


class StartRaceTest(unittest.TestCase):
    """A child that ends at once, while the client's threads are still being started."""

    def test_a_start_that_fails_raises_every_time_and_never_hangs(self):
        with tempfile.TemporaryDirectory() as tmp:
            binary = os.path.join(tmp, "ends-at-once")
            with open(binary, "w") as f:
                f.write("#!/bin/sh\necho going >&2\nexit 3\n")
            os.chmod(binary, 0o755)
            start_thread = threading.Thread.start

            def slow_start(thread):
                time.sleep(0.02)  # the child's output ends before the next thread is started
                start_thread(thread)

            with unittest.mock.patch.object(threading.Thread, "start", slow_start):
                for attempt in range(25):
                    with self.subTest(attempt=attempt), self.assertLogs("velmora", level="DEBUG"):
                        # A hang would end in VelmoraTimeout after ready_timeout instead.
                        with self.assertRaisesRegex(VelmoraError, r"exited before it was ready \(exit code 3\)"):
                            Velmora.start(binary, ready_timeout=60, timezone=None)


class TimeZoneTest(unittest.TestCase):
    """What `start(timezone=...)` sends before anything else."""

    def first_lines(self, environ, **start):
        with tempfile.TemporaryDirectory() as tmp, unittest.mock.patch.dict(os.environ, environ):
            record = os.path.join(tmp, "input")
            v = Velmora.start(FAKE, env={"FAKE_RECORD": record}, ready_timeout=30, **start)
            try:
                with v.events("echo") as echoes:
                    v.send({"action": "mark"})
                    while echoes.get(20).data.get("action") != "mark":
                        pass
            finally:
                v.close()
            with open(record, encoding="utf-8") as file:
                return [json.loads(line) for line in file]

    def test_the_local_zone_by_default_a_given_zone_or_none(self):
        zone = lambda name: {"action": "set_timezone", "data": {"timezone": name}}  # noqa: E731
        cases = [
            ({"TZ": "America/Chicago"}, {}, [zone("America/Chicago")]),
            ({"TZ": ":Europe/Paris"}, {}, [zone("Europe/Paris")]),
            ({"TZ": "/usr/share/zoneinfo/Asia/Tokyo"}, {}, [zone("Asia/Tokyo")]),
            ({"TZ": "America/Chicago"}, {"timezone": "Europe/Berlin"}, [zone("Europe/Berlin")]),
            ({"TZ": "America/Chicago"}, {"timezone": None}, []),
        ]
        for environ, start, expected in cases:
            with self.subTest(environ=environ, start=start):
                lines = self.first_lines(environ, **start)
                self.assertEqual(lines[-1]["action"], "mark")
                self.assertEqual(lines[:-1], expected)

    def test_local_timezone_without_tz_reads_the_system_and_is_a_zone_name(self):
        with unittest.mock.patch.dict(os.environ, {"TZ": ""}):
            name = local_timezone()
        self.assertRegex(name, r"^(UTC|[A-Za-z_]+(/[A-Za-z0-9_+-]+)+)$")


if __name__ == "__main__":
    unittest.main()
