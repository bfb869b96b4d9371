"""Recording the scene and sending it again when the page is reloaded (no display needed)."""
import calendar
import json
import math
import pathlib
import unittest

import support  # noqa: F401  (puts the package on sys.path)
from support import FAKE

from velmora import PageReloadedEvent, Scene, SceneRestoredEvent, Velmora
from velmora import frames
from velmora import scene as scene_module
from velmora.actions import ACTION_METHODS


def bar(t, close):
    return {"time": t, "open": close, "high": close, "low": close, "close": close}


class SceneFoldingTest(unittest.TestCase):
    def replay(self, commands):
        scene = Scene()
        for command in commands:
            scene.record(command)
        return scene.commands()

    def test_folding(self):
        create = {
            "action": "create_line_series",
            "chartId": "chart-1",
            "id": "s",
            "options": {"color": "red"},
        }
        history = {
            "action": "set_series_data",
            "chartId": "chart-1",
            "id": "s",
            "data": [bar(1, 1), bar(2, 2)],
        }

        def update(t, c):
            return {
                "action": "update_series_data",
                "chartId": "chart-1",
                "id": "s",
                "data": bar(t, c),
            }

        box = {
            "action": "create_box",
            "chartId": "chart-0",
            "id": "b",
            "data": {"start_time": 1, "top_price": 2},
        }
        cases = [
            (
                "updates fold into the data: same time replaces, later time appends",
                [create, history, update(2, 5), update(3, 6), update(3, 7)],
                [create, dict(history, data=[bar(1, 1), bar(2, 5), bar(3, 7)])],
            ),
            (
                "updates fold into columns: same time replaces the row, later time appends one",
                [
                    create,
                    dict(
                        history,
                        data={"time": [1, 2], "value": [1, 2], "color": [None, "red"]},
                    ),
                    {
                        "action": "update_series_data",
                        "chartId": "chart-1",
                        "id": "s",
                        "data": {"time": 2, "value": 5},
                    },
                    {
                        "action": "update_series_data",
                        "id": "s",
                        "data": {"time": 3, "value": 6, "color": "blue"},
                    },
                ],
                [
                    create,
                    dict(
                        history,
                        data={
                            "time": [1, 2, 3],
                            "value": [1, 5, 6],
                            "color": [None, None, "blue"],
                        },
                    ),
                ],
            ),
            (
                "volume updates fold into columnar bars with their colour",
                [
                    {
                        "action": "set_volume_data",
                        "id": "s",
                        "data": {"time": [1], "value": [10], "color": ["x"]},
                    },
                    {
                        "action": "update_volume_data",
                        "id": "s",
                        "data": {"time": 2, "open": 1, "close": 2, "volume": 7},
                    },
                ],
                [
                    {
                        "action": "set_volume_data",
                        "id": "s",
                        "data": {
                            "time": [1, 2],
                            "value": [10, 7],
                            "color": ["x", frames.VOLUME_UP],
                        },
                    }
                ],
            ),
            (
                "updates without a data set become one",
                [create, update(1, 1), update(2, 2)],
                [
                    create,
                    {
                        "action": "set_series_data",
                        "chartId": "chart-1",
                        "id": "s",
                        "data": [bar(1, 1), bar(2, 2)],
                    },
                ],
            ),
            (
                "a new data set replaces the old in its place; options merge",
                [
                    create,
                    history,
                    {"action": "set_layout", "layout": "2x2"},
                    {
                        "action": "update_series_options",
                        "chartId": "chart-1",
                        "id": "s",
                        "options": {"a": 1, "n": {"x": 1}},
                    },
                    {
                        "action": "update_series_options",
                        "chartId": "chart-1",
                        "id": "s",
                        "options": {"n": {"y": 2}},
                    },
                    dict(history, data=[bar(9, 9)]),
                    {"action": "set_layout", "layout": "single"},
                ],
                [
                    create,
                    dict(history, data=[bar(9, 9)]),
                    {"action": "set_layout", "layout": "single"},
                    {
                        "action": "update_series_options",
                        "chartId": "chart-1",
                        "id": "s",
                        "options": {"a": 1, "n": {"x": 1, "y": 2}},
                    },
                ],
            ),
            (
                "removing a series forgets its data, markers and price lines",
                [
                    create,
                    history,
                    {
                        "action": "add_marker",
                        "chartId": "chart-1",
                        "id": "s",
                        "data": {"time": 1, "id": "m"},
                    },
                    {
                        "action": "create_price_line",
                        "chartId": "chart-1",
                        "id": "s",
                        "line_id": "l",
                        "options": {"price": 1},
                    },
                    {"action": "remove_series", "chartId": "chart-1", "id": "s"},
                ],
                [],
            ),
            (
                "overlay churn leaves only what is still there; updates merge",
                [
                    box,
                    {"action": "update_box", "id": "b", "data": {"text": "a"}},
                    {"action": "update_box", "id": "b", "data": {"color": "red"}},
                    {
                        "action": "create_box",
                        "chartId": "chart-0",
                        "id": "gone",
                        "data": {},
                    },
                    {"action": "remove_box", "id": "gone"},
                    {"action": "create_position", "id": "p", "data": {}},
                    {"action": "remove_all_positions"},
                ],
                [
                    box,
                    {
                        "action": "update_box",
                        "id": "b",
                        "data": {"text": "a", "color": "red"},
                    },
                ],
            ),
            (
                "built-in indicators keep their latest parameters; removed ones and a removed source's go",
                [
                    create,
                    {
                        "action": "create_indicator",
                        "chartId": "chart-1",
                        "id": "s",
                        "indicator": "r",
                        "type": "rsi",
                    },
                    {
                        "action": "update_indicator",
                        "indicator": "r",
                        "params": {"period": 9},
                    },
                    {
                        "action": "update_indicator",
                        "indicator": "own",
                        "params": {"period": 9},
                    },
                    {
                        "action": "create_indicator",
                        "id": "s",
                        "indicator": "m",
                        "type": "macd",
                    },
                    {"action": "remove_indicator", "indicator": "m"},
                    {"action": "create_line_series", "id": "t", "options": {}},
                    {
                        "action": "create_indicator",
                        "id": "t",
                        "indicator": "e",
                        "type": "ema",
                    },
                    {"action": "remove_series", "id": "t"},
                ],
                [
                    create,
                    {
                        "action": "create_indicator",
                        "chartId": "chart-1",
                        "id": "s",
                        "indicator": "r",
                        "type": "rsi",
                        "params": {"period": 9},
                    },
                ],
            ),
            (
                "markers added and removed by id leave nothing; requests are not recorded",
                [
                    {"action": "add_marker", "id": "s", "data": {"time": 1, "id": "m"}},
                    {"action": "remove_marker", "id": "s", "marker_id": "m"},
                    {
                        "action": "take_screenshot",
                        "chartId": "chart-0",
                        "filename": "x.png",
                    },
                    {"action": "show_notification", "message": "hi"},
                ],
                [],
            ),
        ]
        for name, sent, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.replay(sent), expected)

    def test_every_action_the_scene_names_is_one_the_window_takes(self):
        named = scene_module._SERIES_CREATE | set(scene_module._REPLACE) | set(scene_module._OBJECT_OF)
        named |= scene_module.NOT_RECORDED
        self.assertEqual(sorted(named - set(ACTION_METHODS)), [])

    def test_commands_are_copies(self):
        scene = Scene()
        scene.record({"action": "set_series_data", "id": "s", "data": [bar(1, 1)]})
        scene.commands()[0]["data"].append("changed")
        self.assertEqual(scene.commands()[0]["data"], [bar(1, 1)])


POINT_RULES = pathlib.Path(__file__).resolve().parents[1] / "shared" / "point-rules.json"


class PointRulesTest(unittest.TestCase):
    """The scene keeps a series' points as the page does, over the table the page's own test reads
    (tests/unit/point-rules.test.mjs): what it sends again after a reload is what the page held."""

    @staticmethod
    def seconds(time):
        if isinstance(time, str):
            return float(calendar.timegm(tuple(int(x) for x in time.split("-")) + (0, 0, 0)))
        if isinstance(time, dict):
            return float(calendar.timegm((time["year"], time["month"], time["day"], 0, 0, 0)))
        return float(time)

    def kept(self, data, candles):
        """[time in seconds, value] of each point the page takes from `data` sent again (a point
        without a value is left out), checking that their times increase as the page requires."""
        if isinstance(data, dict):
            values = data["close"] if candles else data.get("value", data.get("close"))
            rows = [{"time": t, "value": v} for t, v in zip(data["time"], values)]
            every = [self.seconds(t) for t in data["time"]]  # the columnar form: every row's time counts
        else:
            rows = [
                {"time": p["time"], "value": p["close"] if candles else p.get("value", p.get("close"))} for p in data
            ]
            every = None
        out = []
        for row in rows:
            value = row["value"]
            if isinstance(value, str):
                value = float(value)
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                out.append([self.seconds(row["time"]), float(value)])
        times = every if every is not None else [t for t, _ in out]
        self.assertTrue(all(a < b for a, b in zip(times, times[1:])), times)
        return out

    def test_the_shared_table(self):
        table = json.loads(POINT_RULES.read_text(encoding="utf-8"))
        for case in table["cases"]:
            with self.subTest(case["name"]):
                candles = case["series"] == "candlestick"
                scene = Scene()
                scene.record({"action": f"create_{case['series']}_series", "id": "s"})
                if case["data"] is not None:
                    scene.record({"action": "set_series_data", "id": "s", "data": case["data"]})
                for point in case["updates"]:
                    scene.record({"action": "update_series_data", "id": "s", "data": point})
                sent = [c for c in scene.commands() if c["action"] == "set_series_data"]
                self.assertEqual(len(sent), 1)
                kept = self.kept(sent[0]["data"], candles)
                expect = [[float(t), float(v)] for t, v in case["expect"]]
                self.assertEqual(kept, expect)
                self.assertTrue(all(math.isfinite(v) for _, v in kept))


class RestoreTest(unittest.TestCase):
    def start(self, **kwargs):
        v = Velmora.start(FAKE, ready_timeout=30, **kwargs)
        self.addCleanup(v.close)
        return v

    def test_a_reloaded_page_gets_the_scene_again_then_the_program_is_told(self):
        v = self.start(timezone="Europe/London")
        v.set_layout("2x2")
        v.create_line_series("s", {"color": "red"}, chart_id="chart-2")
        v.set_series_data("s", [{"time": 1, "value": 1}], chart_id="chart-2")
        v.update_series_data("s", {"time": 2, "value": 2}, chart_id="chart-2")
        v.take_screenshot()
        reloaded = []
        v.on("page_reloaded", reloaded.append)
        with v.events("echo", "scene_restored") as events:
            v.send({"action": "reload", "data": {"reason": "crashed"}})
            # echoes of the commands sent before may still be on their way when the subscription starts
            while events.get(20).data["action"] != "reload":
                pass
            echoed, restored = [], None
            while restored is None or len(echoed) < 4:
                event = events.get(20)
                if isinstance(event, SceneRestoredEvent):
                    restored = event
                else:
                    echoed.append(event.data)
        self.assertEqual(
            echoed,
            [
                {"action": "set_timezone", "data": {"timezone": "Europe/London"}},
                {"action": "set_layout", "layout": "2x2"},
                {
                    "action": "create_line_series",
                    "chartId": "chart-2",
                    "id": "s",
                    "options": {"color": "red"},
                },
                {
                    "action": "set_series_data",
                    "chartId": "chart-2",
                    "id": "s",
                    "data": [{"time": 1, "value": 1}, {"time": 2, "value": 2}],
                },
            ],
        )
        self.assertEqual((restored.commands, restored.reason), (4, "crashed"))
        self.assertIsInstance(
            reloaded[0] if reloaded else v.wait_for("page_reloaded", timeout=0.1),
            PageReloadedEvent,
        )

    def test_opting_out_sends_nothing_but_still_tells_the_program(self):
        v = self.start(restore_scene=False)
        v.set_layout("2x2")
        with v.events("echo", "scene_restored") as events:
            v.send({"action": "reload"})
            while events.get(20).data["action"] != "reload":
                pass
            restored = events.get(20)
        self.assertIsInstance(restored, SceneRestoredEvent)
        self.assertEqual(restored.commands, 0)
        self.assertIsNone(v.scene)


if __name__ == "__main__":
    unittest.main()
