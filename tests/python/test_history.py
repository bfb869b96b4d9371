"""History on demand and timeframes in the client: `on_history` answers the window's questions with
`prepend_series_data`, and the scene keeps the timeframe and the prepended bars for a new page."""
import json
import unittest

import support  # noqa: F401  (puts the package on sys.path)
from support import FAKE

from velmora import Scene, Velmora
from velmora.events import HistoryRequestedEvent, TimeframeChangedEvent, parse_line


def bar(t, close):
    return {"time": t, "open": close, "high": close + 1, "low": close - 1, "close": close}


class OnHistoryTest(unittest.TestCase):
    def setUp(self):
        self.v = Velmora.start(FAKE, ready_timeout=30, timezone=None)
        self.addCleanup(self.v.close)
        self.echoes = self.v.events("echo")
        self.addCleanup(self.echoes.close)

    def ask(self, series_id, before):
        line = {
            "action": "history_requested",
            "data": {"chartId": "chart-1", "seriesId": series_id, "before": before, "count": 3},
        }
        self.v.send({"action": "emit", "data": {"line": json.dumps(line)}})

    def next_command(self, action):
        while True:
            command = self.echoes.get(30).data
            if command["action"] == action:
                return command

    def test_the_callback_s_bars_go_out_as_a_prepend_and_nothing_means_no_more(self):
        answers = {"main": [bar(40, 4), bar(50, 5)], "none": None}
        asked = []

        @self.v.on_history
        def history(event):
            asked.append((event.chart_id, event.series_id, event.before, event.count))
            if event.series_id == "bad":
                raise RuntimeError("no data source")
            return answers.get(event.series_id, [bar(90, 1), bar(80, 2)])

        self.ask("main", 60)
        sent = self.next_command("prepend_series_data")
        self.assertEqual((sent["chartId"], sent["id"]), ("chart-1", "main"))
        self.assertEqual(sent["data"], [bar(40, 4), bar(50, 5)])
        self.ask("none", 60)
        self.assertEqual(self.next_command("prepend_series_data")["data"], [])
        # A callback that fails answers nothing; one whose bars are out of order neither.
        # Callbacks run one at a time, in order: the next prepend out is the last question's.
        self.ask("bad", 60)
        self.ask("unsorted", 100)
        self.ask("main", 60)
        self.assertEqual(self.next_command("prepend_series_data")["data"], [bar(40, 4), bar(50, 5)])
        self.assertEqual([a[1] for a in asked], ["main", "none", "bad", "unsorted", "main"])
        self.assertEqual(asked[0], ("chart-1", "main", 60, 3))

    def test_set_timeframe_and_the_events(self):
        self.v.set_timeframe("1h", chart_id="chart-2")
        self.assertEqual(
            self.next_command("set_timeframe"), {"action": "set_timeframe", "chartId": "chart-2", "timeframe": "1h"}
        )
        event = parse_line('{"action":"timeframe_changed","data":{"chartId":"chart-0","timeframe":"5m"}}')
        self.assertIsInstance(event, TimeframeChangedEvent)
        self.assertEqual((event.chart_id, event.timeframe), ("chart-0", "5m"))
        event = parse_line('{"action":"history_requested","data":{"chartId":"c","seriesId":"s","before":9,"count":2}}')
        self.assertIsInstance(event, HistoryRequestedEvent)
        self.assertEqual((event.series_id, event.before, event.count), ("s", 9, 2))


class SceneHistoryTest(unittest.TestCase):
    def replay(self, commands):
        scene = Scene()
        for command in commands:
            scene.record(command)
        return scene.commands()

    def test_prepends_fold_into_the_data_and_the_timeframe_is_kept(self):
        create = {"action": "create_candlestick_series", "id": "s", "options": {}}
        rows = {"action": "set_series_data", "id": "s", "data": [bar(3, 3)]}
        columns = {"action": "set_series_data", "id": "s", "data": {"time": [3], "close": [3], "volume": [7]}}

        def prepend(data):
            return {"action": "prepend_series_data", "id": "s", "data": data}

        timeframe = {"action": "set_timeframe", "chartId": "chart-0", "timeframe": "1h"}
        cases = [
            (
                "rows in front of rows; the latest timeframe of a chart",
                [create, rows, timeframe, prepend([bar(2, 2)]), prepend([bar(1, 1)]), dict(timeframe, timeframe="5m")],
                [create, dict(rows, data=[bar(1, 1), bar(2, 2), bar(3, 3)]), dict(timeframe, timeframe="5m")],
            ),
            (
                "rows and columns in front of columns; a column only one side has is null on the other",
                [
                    create,
                    columns,
                    prepend({"time": [1], "close": [1]}),
                    prepend([{"time": 0, "close": 0, "color": "red"}]),
                ],
                [
                    create,
                    dict(
                        columns,
                        data={
                            "time": [0, 1, 3],
                            "close": [0, 1, 3],
                            "volume": [None, None, 7],
                            "color": ["red", None, None],
                        },
                    ),
                ],
            ),
            (
                "an empty answer and a prepend to no data change nothing",
                [create, prepend([bar(1, 1)]), rows, prepend([])],
                [create, rows],
            ),
        ]
        for name, commands, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.replay(commands), expected)


if __name__ == "__main__":
    unittest.main()
