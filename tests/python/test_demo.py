"""The demo's conversation with a fake velmora: what it draws and how it answers the panels."""
import json
import time
import unittest

from support import FAKE, page_handles

from velmora import Velmora
from velmora_demo import DEFAULT_SCENES, SCENES, Demo


class Conversation:
    """A demo talking to the fake: `next_command` reads what it sent, `emit` plays the page."""

    scenes = SCENES

    def setUp(self):
        self.v = Velmora.start(FAKE, ready_timeout=30)
        self.addCleanup(self.v.close)
        self.echoes = self.v.events("echo")
        self.addCleanup(self.echoes.close)
        self.demo = Demo(self.v, tick=0.01, scenes=self.scenes)
        self.demo.setup()
        self.sent = []

    def emit(self, action, data):
        self.v.send({"action": "emit", "data": {"line": json.dumps({"action": action, "data": data})}})

    def next_command(self, action, predicate=lambda c: True):
        """The next command of `action` the demo sent (as the fake echoed it)."""
        while True:
            command = self.echoes.get(30).data
            self.sent.append(command)
            if command["action"] == action and predicate(command):
                return command

    def sent_while_running(self):
        self.demo.run(0.3)
        self.v.send({"action": "mark"})
        self.next_command("mark")
        return {c["action"] for c in self.sent} - {"mark", "emit"}  # the test's own


class AllScenesTest(Conversation, unittest.TestCase):
    def test_all_scenes_show_everything(self):
        self.assertEqual(
            sorted(
                {
                    "set_layout",
                    "create_candlestick_series",
                    "set_volume_data",
                    "update_series_data",
                    "update_volume_data",
                    "create_line_series",
                    "create_area_series",
                    "set_watermark",
                    "set_sync",
                    "add_markers_bulk",
                    "create_price_line",
                    "create_position",
                    "create_box",
                    "create_line_tool",
                    "update_info_panel",
                    "set_trading_visibility",
                    "update_positions",
                    "update_history",
                    "set_available_indicators",
                    "register_indicator_metadata",
                    "create_indicator",
                }
                - self.sent_while_running()
            ),
            [],
        )

    def test_the_standard_indicators_are_the_windows_own(self):
        created = [self.next_command("create_indicator") for _ in range(3)]
        self.assertEqual(
            [(c["id"], c["indicator"], c["type"], c.get("params")) for c in created],
            [
                ("main", "sma", "sma", {"period": 20}),
                ("main", "bollinger", "bollinger", {"period": 20, "stddev": 2}),
                ("main", "rsi", "rsi", {"period": 14}),
            ],
        )
        # The RSI's levels sit on its line, the series "rsi".
        levels = [self.next_command("create_price_line", lambda c: c["id"] == "rsi")["line_id"] for _ in range(2)]
        self.assertEqual(sorted(levels), ["rsi-high", "rsi-low"])

    def test_the_programs_own_indicator_band_and_its_legend_group(self):
        own = self.next_command("create_line_series", lambda c: c.get("ind_type") == "momentum")
        self.assertTrue(own["options"]["priceScaleId"].startswith("pane_"))
        self.assertEqual(own["humanName"], "MOMENTUM (10)")
        self.next_command("set_series_data", lambda c: c["id"] == own["id"])

    def test_buy_opens_a_position_and_its_close_button_closes_it(self):
        self.emit("trade", {"side": "buy", "qty": 2, "tp": None, "sl": None})
        positions = self.next_command("update_positions", lambda c: c["data"])["data"]
        tool = next(c for c in self.sent if c["action"] == "create_position" and c["id"] == positions[0]["id"])
        self.assertEqual([(p["side"], p["qty"], p["id"]) for p in positions], [("buy", 2, tool["id"])])
        self.assertEqual(tool["data"]["type"], "long")
        self.assertGreater(tool["data"]["tp_price"], tool["data"]["entry_price"])

        position = positions[0]
        self.emit("close_position", {"id": position["id"], "side": "buy", "qty": 2, "entry": position["entry"]})
        self.assertEqual(self.next_command("remove_position")["id"], position["id"])
        history = self.next_command("update_history")["data"]
        self.assertEqual([(t["side"], t["qty"], t["entry"]) for t in history], [("buy", 2, position["entry"])])
        self.assertEqual(self.next_command("update_positions")["data"], [])

    def test_a_trade_without_quantity_is_answered_with_an_error(self):
        self.emit("trade", {"side": "sell", "qty": None, "tp": None, "sl": None})
        note = self.next_command("show_notification", lambda c: c["data"]["type"] == "error")
        self.assertIn("quantity", note["data"]["message"])
        self.assertEqual(self.demo.positions, [])

    def test_indicators_from_the_search_and_the_settings_dialog(self):
        self.emit("add_indicator", {"type": "momentum"})
        created = self.next_command(
            "create_line_series", lambda c: c.get("ind_type") == "momentum" and c["indicator"] != "momentum-1"
        )
        instance = created["indicator"]
        self.emit("update_indicator", {"indicator": instance, "ind_type": "momentum", "params": {"period": 5}})
        data = self.next_command(
            "set_series_data", lambda c: c["id"] == created["id"] and c.get("humanName") == "MOMENTUM (5)"
        )
        self.assertEqual(len(data["data"]), len(self.demo.bars) - 5)
        self.emit("remove_indicator", {"indicator": instance})
        deadline = time.monotonic() + 30
        while instance in self.demo.indicators:  # the callback runs on the client's own thread
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        mark = len(self.sent)
        self.demo.step()
        self.v.send({"action": "mark"})
        self.next_command("mark")
        updated = {c["id"] for c in self.sent[mark:] if c["action"] == "update_series_data"}
        self.assertIn("main", updated)
        self.assertNotIn(created["id"], updated)


class DefaultScenesTest(Conversation, unittest.TestCase):
    """What `velmora-demo` shows without --scenes: only what the page can do."""

    scenes = DEFAULT_SCENES

    def test_the_demo_uses_only_actions_the_page_handles(self):
        for action, data in (
            ("trade", {"side": "buy", "qty": 1, "tp": None, "sl": None}),
            ("add_indicator", {"type": "momentum"}),
        ):
            self.emit(action, data)
        deadline = time.monotonic() + 30
        while len(self.demo.positions) + len(self.demo.history) < 1 or len(self.demo.indicators) < 2:
            self.assertLess(time.monotonic(), deadline, "the demo did not answer")
            time.sleep(0.01)
        actions = self.sent_while_running()
        self.assertEqual(sorted(a for a in actions if not page_handles(a)), [])
        self.assertIn("create_candlestick_series", actions)


if __name__ == "__main__":
    unittest.main()
