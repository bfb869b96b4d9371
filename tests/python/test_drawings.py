"""Drawings the person makes in the window and price alerts, as the client hears them and as its
scene keeps them (no display needed: a stand-in binary writes the lines the page would send)."""
import json
import time
import unittest

import support  # noqa: F401  (puts the package on sys.path)
from support import FAKE

from velmora import (
    AlertEvent,
    DrawingCreatedEvent,
    DrawingEvent,
    DrawingRemovedEvent,
    Scene,
    Velmora,
)

POINTS = [{"time": 1700000000, "price": 101.5}, {"time": 1700003600, "price": 104.25}]


class DrawingEventsTest(unittest.TestCase):
    def test_the_program_hears_drawings_and_alerts_through_on(self):
        v = Velmora.start(FAKE, ready_timeout=30)
        self.addCleanup(v.close)
        heard = []
        v.on("drawing_created", heard.append)
        v.on("drawing_removed", heard.append)
        v.on("alert_triggered", heard.append)
        lines = [
            {
                "action": "drawing_created",
                "data": {
                    "chartId": "chart-1",
                    "id": "d-1",
                    "type": "trend_line",
                    "points": POINTS,
                    "options": {"color": "#2196F3"},
                    "restored": True,
                },
            },
            {"action": "drawing_removed", "data": {"chartId": "chart-1", "id": "d-1"}},
            {
                "action": "alert_triggered",
                "data": {
                    "chartId": "chart-0",
                    "seriesId": "main",
                    "id": "a-1",
                    "price": 105,
                    "time": 1700003600,
                    "value": 105.5,
                    "direction": "up",
                },
            },
        ]
        with v.events("alert_triggered") as events:
            for line in lines:
                v.send({"action": "emit", "data": {"line": json.dumps(line)}})
            events.get(20)
        # Callbacks run on their own thread, in order: the last one may still be on its way.
        for _ in range(200):
            if len(heard) >= 3:
                break
            time.sleep(0.05)
        created, removed, alert = heard[:3]
        self.assertIsInstance(created, DrawingCreatedEvent)
        self.assertIsInstance(created, DrawingEvent)
        self.assertEqual(
            (created.chart_id, created.id, created.type, created.points, created.restored),
            ("chart-1", "d-1", "trend_line", POINTS, True),
        )
        self.assertIsInstance(removed, DrawingRemovedEvent)
        self.assertEqual(removed.id, "d-1")
        self.assertIsInstance(alert, AlertEvent)
        self.assertEqual(
            (alert.series_id, alert.id, alert.price, alert.value, alert.direction), ("main", "a-1", 105, 105.5, "up")
        )

    def test_create_alert_sends_the_command(self):
        v = Velmora.start(FAKE, ready_timeout=30)
        self.addCleanup(v.close)
        with v.events("echo") as events:
            v.create_alert("main", "a-1", 105.0, condition="crossing_up", chart_id="chart-2")
            v.remove_alert("a-1")
            v.set_drawing_tools(False)
            echoed = []
            while len(echoed) < 3:
                data = events.get(20).data
                if data["action"] != "set_timezone":  # sent by the client at start
                    echoed.append(data)
        self.assertEqual(
            echoed,
            [
                {
                    "action": "create_alert",
                    "chartId": "chart-2",
                    "seriesId": "main",
                    "id": "a-1",
                    "price": 105.0,
                    "condition": "crossing_up",
                },
                {"action": "remove_alert", "id": "a-1"},
                {"action": "set_drawing_tools", "visible": False},
            ],
        )


class SceneDrawingsTest(unittest.TestCase):
    def test_a_drawing_the_person_moved_or_removed_comes_back_as_it_is_now(self):
        scene = Scene()
        line = {
            "action": "create_line_tool",
            "chartId": "chart-0",
            "id": "tl",
            "data": {"type": "trendline", "start_time": 1, "start_price": 2, "end_time": 3, "end_price": 4},
        }
        box = {
            "action": "create_box",
            "chartId": "chart-0",
            "id": "bx",
            "data": {"start_time": 1, "top_price": 5, "bottom_price": 1},
        }
        alert = {"action": "create_alert", "chartId": "chart-0", "seriesId": "main", "id": "a", "price": 3}
        for command in (line, box, alert, {"action": "set_drawing_tools", "visible": False}):
            scene.record(command)
        scene.record_drawing(
            "drawing_changed",
            {
                "chartId": "chart-0",
                "id": "tl",
                "type": "trend_line",
                "points": POINTS,
                "options": {"color": "#F23645", "width": 4},
            },
        )
        scene.record_drawing("drawing_removed", {"chartId": "chart-0", "id": "bx"})
        scene.record_drawing(
            "drawing_changed",
            {"chartId": "chart-0", "id": "person-1", "type": "trend_line", "points": POINTS, "options": {}},
        )
        commands = scene.commands()
        self.assertEqual(
            [c["action"] for c in commands],
            ["create_line_tool", "update_line_tool", "create_alert", "set_drawing_tools"],
        )
        self.assertEqual(
            commands[1]["data"],
            {
                "start_time": POINTS[0]["time"],
                "start_price": 101.5,
                "end_time": POINTS[1]["time"],
                "end_price": 104.25,
                "color": "#F23645",
                "width": 4,
            },
        )
        scene.record({"action": "remove_alert", "id": "a"})
        self.assertNotIn("create_alert", [c["action"] for c in scene.commands()])


if __name__ == "__main__":
    unittest.main()
