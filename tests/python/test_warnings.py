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
