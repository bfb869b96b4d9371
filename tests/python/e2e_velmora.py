"""The Python client against the real binary, in a real window under Xvfb (VELMORA_BIN, DISPLAY)."""
import math
import os
import re
import signal
import subprocess
import time
import unittest
import warnings

import support
from support import page_handles

from velmora import TradeEvent, Velmora, VelmoraClosed, VelmoraWarning

BINARY = os.environ.get("VELMORA_BIN", "")
needs_window = support.needs(support.missing_for_window("xdotool", "import"))

UP, DOWN = (255, 0, 255), (0, 255, 255)  # colours found nowhere else on the page


def needs_actions(*actions):
    """Skips a test until the page handles every action it sends."""
    missing = [a for a in actions if not page_handles(a)]
    return unittest.skipIf(missing, f"the page does not handle {', '.join(missing)} yet")


def start():
    return Velmora.start(BINARY, ready_timeout=60)


def bars(count, rising):
    t0, out = 1700000000, []
    for i in range(count):
        low, high = 100 + i, 110 + i
        out.append(
            {
                "time": t0 + 60 * i,
                "open": low + 2 if rising else high - 2,
                "high": high,
                "low": low,
                "close": high - 2 if rising else low + 2,
            }
        )
    return out


def ppm(command, stdin=None):
    """(width, pixel bytes) of the PPM image an ImageMagick command writes."""
    data = subprocess.run(command, input=stdin, check=True, capture_output=True).stdout
    # The pixels start after exactly one white-space byte past the maximum value: their own first
    # bytes may be white space too (0x0b, 0x0c, ...), which a plain split would eat.
    header = re.match(rb"P6\s+(\d+)\s+\d+\s+\d+\s", data)
    assert header, data[:20]
    return int(header.group(1)), data[header.end() :]


def screen():
    return ppm(["import", "-window", "root", "-depth", "8", "ppm:-"])


def png_pixels(png):
    return ppm(["convert", "png:-", "-depth", "8", "ppm:-"], stdin=png)


def points_of(image, rgb):
    """(x, y) of every pixel of exactly that colour."""
    width, pixels = image
    found = []
    for match in re.finditer(re.escape(bytes(rgb)), pixels):
        if match.start() % 3 == 0:
            index = match.start() // 3
            found.append((index % width, index // width))
    return found


def centre_of(image, rgb):
    points = points_of(image, rgb)
    if not points:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


@needs_window
class WindowTest(unittest.TestCase):
    """One window shared by the tests that only talk to it."""

    @classmethod
    def setUpClass(cls):
        cls.v = start()
        if page_handles("take_screenshot"):
            cls.v.confirm(timeout=60)  # a page slower than the readiness limit loses earlier lines

    @classmethod
    def tearDownClass(cls):
        cls.v.close()

    @needs_actions("create_candlestick_series", "set_series_data", "remove_series", "take_screenshot")
    def test_a_series_round_trip_shows_in_a_screenshot(self):
        v = self.v
        v.create_candlestick_series(
            "round-trip",
            {
                "upColor": "#ff00ff",
                "downColor": "#00ffff",
                "borderVisible": False,
                "wickUpColor": "#ff00ff",
                "wickDownColor": "#00ffff",
            },
        )
        cases = [(bars(40, rising=True), UP, DOWN), (bars(40, rising=False), DOWN, UP)]
        for data, shown, absent in cases:
            with self.subTest(shown=shown):
                v.set_series_data("round-trip", data)
                image = png_pixels(v.screenshot("chart-0", timeout=60))
                self.assertGreater(len(points_of(image, shown)), 500)
                self.assertEqual(points_of(image, absent), [])
        v.remove_series("round-trip")

    @needs_actions("create_line_series", "remove_series", "take_screenshot")
    def test_non_finite_numbers_are_refused_and_the_window_goes_on(self):
        v = self.v
        v.create_line_series("nan", {"color": "#ff00ff"})
        for bad in (math.nan, math.inf, -math.inf):
            with self.subTest(bad=bad), self.assertRaisesRegex(ValueError, "not finite"):
                v.set_series_data("nan", [{"time": 1700000000, "value": 1.0}, {"time": 1700000060, "value": bad}])
        self.assertTrue(v.alive)
        self.assertEqual(v.screenshot("chart-0", timeout=20)[:8], b"\x89PNG\r\n\x1a\n")
        v.remove_series("nan")

    @needs_actions("update_series_data", "update_volume_data", "update_series_options")
    def test_a_bot_hears_its_mistakes_at_the_call_and_from_the_window(self):
        v = self.v
        t0 = 1700000000
        v.create_candlestick_series("mistakes", {})
        v.set_series_data("mistakes", bars(3, rising=True))
        v.set_volume_data("mistakes", [dict(b, volume=10) for b in bars(3, rising=True)])
        v.create_line_series("hidden-line", {"visible": False})
        v.create_line_series("gone-line", {})
        v.remove_series("gone-line")
        mistakes = [
            (lambda: v.update_series_data("mistakes", dict(bars(3, True)[1])), "older than its last bar"),
            (lambda: v.update_series_data("gone-line", {"time": t0, "value": 1}), "was removed"),
            (lambda: v.update_series_data("hidden-line", {"time": t0, "value": 1}), "is hidden"),
            (
                lambda: v.update_volume_data("mistakes", {"time": t0 + 600, "open": 1, "close": 2, "volume": 5}),
                "has no bar at",
            ),
        ]
        with v.events("log") as logs:
            for call, said in mistakes:
                with self.subTest(said), warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    call()
                    here = [w for w in caught if w.category is VelmoraWarning and w.filename == __file__]
                    self.assertTrue(any(said in str(w.message) for w in here), [str(w.message) for w in caught])
            # The window says the same on its standard output, the series and the times named.
            expected = {
                f'the point of "mistakes" at {t0 + 60} (2023-11-14 22:14:20 UTC) is older than its last bar at '
                f"{t0 + 120} (2023-11-14 22:15:20 UTC)",
                'series "gone-line" was removed (the point at 1700000000 (2023-11-14 22:13:20 UTC))',
                'series "hidden-line" is hidden; the point at 1700000000 (2023-11-14 22:13:20 UTC)',
                f'"mistakes" has no bar at {t0 + 600} (2023-11-14 22:23:20 UTC) for the volume',
            }
            deadline = time.monotonic() + 30
            while expected and time.monotonic() < deadline:
                try:
                    line = logs.get(timeout=max(0.1, deadline - time.monotonic()))
                except Exception:
                    break
                expected = {e for e in expected if e not in getattr(line, "message", "")}
        self.assertEqual(expected, set(), "lines the window did not write")
        v.remove_series("mistakes")
        v.remove_series("hidden-line")

    @needs_actions("set_trading_visibility")
    def test_a_buy_click_arrives_as_a_trade_event(self):
        v = self.v
        v.set_trading_visibility(True)
        v.confirm(timeout=60)  # the panel is shown
        buy = None
        deadline = time.monotonic() + 60
        while buy is None and time.monotonic() < deadline:  # it slides in
            time.sleep(0.5)
            buy = centre_of(screen(), (0x2E, 0xBD, 0x85))
        self.assertIsNotNone(buy, "no BUY button on the screen")
        with v.events("trade") as trades:
            subprocess.run(["xdotool", "mousemove", str(buy[0]), str(buy[1]), "click", "1"], check=True)
            event = trades.get(20)
        self.assertEqual(event, TradeEvent("trade", event.data, side="buy", qty=1, tp=None, sl=None))
        v.set_trading_visibility(False)


def web_process_of(pid):
    """The pid of the WebKitWebProcess under `pid` (any depth), or None."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        parents.setdefault(int(stat[stat.rindex(")") + 2 :].split()[1]), []).append((int(entry), name))
    stack = [pid]
    while stack:
        for child, name in parents.get(stack.pop(), []):
            if name.startswith("WebKitWebProces"):
                return child
            stack.append(child)
    return None


@needs_window
class ReloadTest(unittest.TestCase):
    @needs_actions("create_candlestick_series", "set_series_data", "update_series_data", "take_screenshot")
    def test_the_scene_is_restored_after_the_web_process_is_killed(self):
        v = start()
        self.addCleanup(v.close)
        v.create_candlestick_series(
            "restored",
            {
                "upColor": "#ff00ff",
                "downColor": "#00ffff",
                "borderVisible": False,
                "wickUpColor": "#ff00ff",
                "wickDownColor": "#00ffff",
            },
        )
        data = bars(40, rising=True)
        v.set_series_data("restored", data[:30])
        for bar in data[30:]:
            v.update_series_data("restored", bar)
        before = png_pixels(v.screenshot("chart-0", timeout=60))
        self.assertGreater(len(points_of(before, UP)), 500)
        web = web_process_of(v.pid)
        self.assertIsNotNone(web, "no web process found")
        with v.events("page_reloaded", "scene_restored") as events:
            os.kill(web, signal.SIGKILL)
            reloaded, restored = events.get(60), events.get(60)
        self.assertEqual((reloaded.action, restored.action), ("page_reloaded", "scene_restored"))
        # the client's time zone, the series and its data, updates folded in
        self.assertEqual(restored.commands, 3)
        after = png_pixels(v.screenshot("chart-0", timeout=60))
        self.assertGreater(len(points_of(after, UP)), 500)
        self.assertEqual(points_of(after, DOWN), [])
        self.assertTrue(v.alive)


@needs_window
class LifecycleTest(unittest.TestCase):
    def test_close_and_sigint_end_the_child_with_code_zero_and_host_logs_reach_logging(self):
        for how in ("close", signal.SIGINT):
            with self.subTest(how=how), self.assertLogs("velmora", level="DEBUG") as logs:
                v = start()
                self.addCleanup(v.close)
                if how == "close":
                    self.assertEqual(v.close(), 0)  # SIGTERM, like a window close
                else:
                    os.kill(v.pid, how)
                    self.assertEqual(v.wait(60), 0)
                self.assertFalse(v.alive)
            self.assertTrue([r for r in logs.records if r.getMessage().startswith("plexari_lib: ")], logs.output)

    def test_a_child_that_dies_is_reported(self):
        v = start()
        self.addCleanup(v.close)
        with self.assertLogs("velmora", level="ERROR") as logs, v.events("exit") as ends:
            os.kill(v.pid, signal.SIGKILL)
            self.assertEqual(ends.get(60).returncode, -signal.SIGKILL)
        self.assertTrue(any("ended unexpectedly (killed by SIGKILL)" in line for line in logs.output), logs.output)
        with self.assertRaises(VelmoraClosed):
            v.fit_content()


if __name__ == "__main__":
    unittest.main()
