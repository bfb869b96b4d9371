"""The page's problems surface as Python warnings without any logging set up."""
import json
import unittest
import warnings

import support  # noqa: F401
from support import FAKE

from velmora import Velmora, VelmoraWarning

LINES = [
    (
        {"action": "log", "level": "WARN", "message": "set_series_data: unknown series 'x'", "target": "page"},
        "velmora page WARN: set_series_data: unknown series 'x'",
    ),
    (
        {"action": "log", "level": "ERROR", "message": "create_box: no prices", "target": "page"},
        "velmora page ERROR: create_box: no prices",
    ),
    ({"action": "log", "level": "INFO", "message": "fine", "target": "page"}, None),
    ({"action": "log", "level": "ERROR", "message": "GLib says", "target": "plexari_lib"}, None),
    (
        {"action": "js_error", "data": {"message": "boom", "stack": "", "url": "app.js", "line": 3, "col": 9}},
        "velmora page script error: boom (app.js:3:9)",
    ),
]


class PageWarningsTest(unittest.TestCase):
    def warned(self, **start):
        v = Velmora.start(FAKE, ready_timeout=30, **start)
        self.addCleanup(v.close)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            with v.events("done") as done:
                for line, _ in LINES:
                    v.send({"action": "emit", "data": {"line": json.dumps(line)}})
                v.send({"action": "emit", "data": {"line": '{"action":"done","data":null}'}})
                done.get(20)
        return [(w.category, str(w.message)) for w in caught]

    def test_page_warn_and_error_lines_and_script_errors_are_warnings(self):
        self.assertEqual(self.warned(), [(VelmoraWarning, text) for _, text in LINES if text])

    def test_they_can_be_turned_off(self):
        self.assertEqual(self.warned(page_warnings=False), [])


if __name__ == "__main__":
    unittest.main()


class MistakesAtTheCallTest(unittest.TestCase):
    """A program's own mistakes are warned about where it makes them, before the window says so."""

    def test_each_mistake_warns_at_the_calling_line_and_is_sent_as_it_is(self):
        from test_actions import Recorder

        t0 = 1700000000
        bar = {"open": 1, "high": 2, "low": 0.5, "close": 1.5}
        cases = [
            # (setup, the call, what the warning says; None: no warning)
            ([], lambda v: v.update_series_data("s", dict(bar, time=t0 + 60)), None),
            ([], lambda v: v.update_series_data("s", dict(bar, time=(t0 + 60) * 1000)), None),  # milliseconds
            (
                [],
                lambda v: v.update_series_data("s", dict(bar, time=t0 - 60)),
                f"the point of 's' at {t0 - 60} (2023-11-14 22:12:20 UTC) is older than its last bar at "
                f"{t0 + 60} (2023-11-14 22:14:20 UTC)",
            ),
            (
                [],
                lambda v: v.update_volume_data("s", {"time": t0 + 120, "volume": 3}),
                f"'s' has no bar at {t0 + 120} (2023-11-14 22:15:20 UTC) for the volume",
            ),
            ([], lambda v: v.update_volume_data("s", {"time": t0 + 60, "volume": 3}), None),
            (
                [lambda v: v.update_series_options("s", {"visible": False})],
                lambda v: v.update_series_data("s", dict(bar, time=t0 + 60)),
                "series 's' is hidden",
            ),
            (
                [lambda v: v.update_series_options("s", {"visible": True})],
                lambda v: v.update_series_data("s", dict(bar, time=t0 + 60)),
                None,
            ),
            (
                [lambda v: v.remove_series("s")],
                lambda v: v.update_series_data("s", dict(bar, time=t0 + 120)),
                "series 's' was removed",
            ),
            (
                [lambda v: v.create_candlestick_series("s", {}), lambda v: v.clear_all_series()],
                lambda v: v.update_series_data("s", dict(bar, time=t0)),
                "series 's' was removed",
            ),
            (
                [lambda v: v.create_candlestick_series("s", {})],
                lambda v: v.update_series_data("s", dict(bar, time=t0)),
                None,
            ),
        ]
        v = Recorder()
        v.create_candlestick_series("s", {})
        v.set_series_data("s", [dict(bar, time=t0), dict(bar, time=t0 + 60)])
        for setup, call, said in cases:
            with self.subTest(said=said), warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                for step in setup:
                    step(v)
                sent = len(v.lines)
                call(v)
                self.assertEqual(len(v.lines), sent + 1, "the command goes out all the same")
                ours = [w for w in caught if w.category is VelmoraWarning]
                if said is None:
                    self.assertEqual([str(w.message) for w in ours], [])
                else:
                    self.assertEqual(len(ours), 1, [str(w.message) for w in ours])
                    self.assertIn(said, str(ours[0].message))
                    self.assertEqual(ours[0].filename, __file__)
