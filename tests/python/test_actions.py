"""The commands the action methods write, and the points they accept."""
import datetime as dt
import inspect
import json
import os
import re
import unittest

import support  # noqa: F401
from support import REPO

from velmora import frames
from velmora.actions import ACTION_METHODS, Actions
from velmora.wire import encode_command


class Recorder(Actions):
    """Keeps the lines the methods would write."""

    def __init__(self):
        super().__init__()
        self.lines = []

    def send(self, command):
        self.lines.append(json.loads(encode_command(command)))


def page_action_names():
    with open(os.path.join(REPO, "src-frontend", "src", "core", "protocol.generated.ts"), encoding="utf-8") as f:
        source = f.read()
    block = source[source.index("ACTION_NAMES = [") : source.index("] as const")]
    return re.findall(r'"([A-Za-z_]+)"', block)


def dummy(parameter):
    """A value of the parameter's kind: a mapping, a list of points, or a plain value."""
    annotation = str(parameter.annotation)
    if annotation.startswith(("Points", "Sequence")):
        return []
    return {} if annotation.startswith(("Mapping", "Options")) else 1


class ActionsTest(unittest.TestCase):
    def test_every_page_action_has_a_method_that_sends_it(self):
        self.assertEqual(sorted(ACTION_METHODS), sorted(page_action_names()))
        for action, method_name in ACTION_METHODS.items():
            with self.subTest(action=action):
                method = getattr(Recorder, method_name)
                required = [
                    p
                    for p in inspect.signature(method).parameters.values()
                    if p.name != "self" and p.default is p.empty and p.kind is p.POSITIONAL_OR_KEYWORD
                ]
                rec = Recorder()
                getattr(rec, method_name)(**{p.name: dummy(p) for p in required})
                self.assertEqual([line["action"] for line in rec.lines], [action])

    def test_methods_write_the_wire_fields(self):
        t = dt.datetime(2023, 11, 14, 22, 13, 20, tzinfo=dt.timezone.utc)
        cases = [
            (
                lambda v: v.create_candlestick_series("main", name="ABC"),
                {
                    "action": "create_candlestick_series",
                    "chartId": "chart-0",
                    "id": "main",
                    "options": {},
                    "name": "ABC",
                },
            ),
            (
                lambda v: v.create_line_series(
                    "rsi",
                    {"priceScaleId": "pane_rsi"},
                    chart_id="chart-3",
                    indicator="rsi-1",
                    human_name="RSI 14",
                    indicator_params={"period": 14},
                    owner_id=7,
                    ind_type="rsi",
                ),
                {
                    "action": "create_line_series",
                    "chartId": "chart-3",
                    "id": "rsi",
                    "options": {"priceScaleId": "pane_rsi"},
                    "indicator": "rsi-1",
                    "humanName": "RSI 14",
                    "indicatorParams": {"period": 14},
                    "owner_id": 7,
                    "ind_type": "rsi",
                },
            ),
            (
                lambda v: v.set_series_data("main", [{"time": t, "value": 1.5}], indicator_type="rsi"),
                {
                    "action": "set_series_data",
                    "chartId": "chart-0",
                    "id": "main",
                    "data": [{"time": 1700000000, "value": 1.5}],
                    "indicatorType": "rsi",
                },
            ),
            (
                lambda v: v.update_series_data("main", {"time": dt.date(2024, 1, 2), "value": 2}),
                {
                    "action": "update_series_data",
                    "chartId": "chart-0",
                    "id": "main",
                    "data": {"time": 1704153600, "value": 2},
                },
            ),
            (lambda v: v.set_layout("2x2"), {"action": "set_layout", "layout": "2x2"}),
            (
                lambda v: v.set_visible_range(10, 20, chart_id="chart-1"),
                {"action": "set_visible_range", "chartId": "chart-1", "data": {"from": 10, "to": 20}},
            ),
            (
                lambda v: v.configure_price_scale("left", auto_scale=False),
                {
                    "action": "configure_price_scale",
                    "chartId": "chart-0",
                    "data": {"scaleId": "left", "autoScale": False},
                },
            ),
            (
                lambda v: v.set_watermark("DEMO", font_size=30, horz_align="left"),
                {
                    "action": "set_watermark",
                    "chartId": "chart-0",
                    "data": {"text": "DEMO", "fontSize": 30, "horzAlign": "left"},
                },
            ),
            (
                lambda v: v.create_position("p1", 100, 110, 95, start_time=5, type="long"),
                {
                    "action": "create_position",
                    "chartId": "chart-0",
                    "id": "p1",
                    "data": {"entry_price": 100, "tp_price": 110, "sl_price": 95, "start_time": 5, "type": "long"},
                },
            ),
            (
                lambda v: v.update_position("p1", visible=False),
                {"action": "update_position", "id": "p1", "data": {"visible": False}},
            ),
            (
                lambda v: v.create_box("b", 1, 10, 9, 2, color="#fff", text="range"),
                {
                    "action": "create_box",
                    "chartId": "chart-0",
                    "id": "b",
                    "data": {
                        "start_time": 1,
                        "end_time": 2,
                        "top_price": 10,
                        "bottom_price": 9,
                        "color": "#fff",
                        "text": "range",
                    },
                },
            ),
            (
                lambda v: v.create_line_tool("t", "trendline", 1, 2.0, 3, 4.0, style=1),
                {
                    "action": "create_line_tool",
                    "chartId": "chart-0",
                    "id": "t",
                    "data": {
                        "type": "trendline",
                        "start_time": 1,
                        "start_price": 2.0,
                        "end_time": 3,
                        "end_price": 4.0,
                        "style": 1,
                    },
                },
            ),
            (
                lambda v: v.update_marker("main", 3, {"text": "x"}),
                {"action": "update_marker", "chartId": "chart-0", "id": "main", "marker_id": 3, "data": {"text": "x"}},
            ),
            (
                lambda v: v.update_price_line("l1", {"price": 5}),
                {"action": "update_price_line", "line_id": "l1", "options": {"price": 5}},
            ),
            (
                lambda v: v.show_notification("<b>hi</b>", "success", text_color="#0f0"),
                {
                    "action": "show_notification",
                    "data": {"message": "<b>hi</b>", "type": "success", "text_color": "#0f0"},
                },
            ),
            (lambda v: v.set_trading_visibility(1), {"action": "set_trading_visibility", "data": {"visible": True}}),
            (lambda v: v.take_screenshot("chart-2"), {"action": "take_screenshot", "chartId": "chart-2"}),
            (
                lambda v: v.register_indicator_metadata(
                    "rsi-1", {"period": 14}, {"period": {"type": "int", "default": 14}}
                ),
                {
                    "action": "register_indicator_metadata",
                    "indicator": "rsi-1",
                    "data": {"params": {"period": 14}, "schema": {"period": {"type": "int", "default": 14}}},
                },
            ),
            (
                lambda v: v.remove_indicator("rsi-1", "chart-1"),
                {"action": "remove_indicator", "chartId": "chart-1", "indicator": "rsi-1"},
            ),
            (lambda v: v.ensure_pane_layout(), {"action": "ensurePaneLayout", "chartId": "chart-0"}),
        ]
        for call, expected in cases:
            with self.subTest(expected=expected["action"]):
                rec = Recorder()
                call(rec)
                self.assertEqual(rec.lines, [expected])

    def test_chart_ids_outside_the_four_charts_are_refused(self):
        for chart_id in ("chart-4", "chart-", "Chart-0", "chart-0 ", 0):
            with self.subTest(chart_id=chart_id), self.assertRaisesRegex(ValueError, "chart-0 to chart-3"):
                Recorder().fit_content(chart_id)

    def test_values_json_cannot_carry_are_refused(self):
        for bad in ({1, 2}, object(), b"bytes"):
            with self.subTest(bad=bad), self.assertRaisesRegex(TypeError, "update_info_panel: data.x"):
                Recorder().update_info_panel({"x": bad})


from support import require_pandas  # noqa: E402

pandas = require_pandas()  # optional, but required under CI


@unittest.skipIf(pandas is None, "pandas is not installed")
class PandasTest(unittest.TestCase):
    def test_frames_and_series_become_points(self):
        index = pandas.to_datetime([1700000000, 1700000060], unit="s")
        frame = pandas.DataFrame(
            {
                "open": [1.0, 2.0],
                "high": [2.0, 3.0],
                "low": [0.5, 1.5],
                "close": [1.5, float("nan")],
                "volume": [10, 20],
            },
            index=index,
        )
        rec = Recorder()
        rec.set_series_data("main", frame)
        rec.set_series_data("line", pandas.Series([1.5, 2.5], index=index))
        rec.update_series_data("main", frame.iloc[0])
        rec.set_volume_data("main", frame.reset_index().rename(columns={"index": "time"}))
        bars = [
            {"time": 1700000000, "open": 1.0, "high": 2.0, "low": 0.5, "close": 1.5, "volume": 10},
            {"time": 1700000060, "open": 2.0, "high": 3.0, "low": 1.5, "volume": 20},
        ]
        times = [1700000000, 1700000060]
        self.assertEqual(
            [line["data"] for line in rec.lines],
            [
                bars,  # a candle without its close: only rows can say so
                {"time": times, "value": [1.5, 2.5]},
                bars[0],
                {"time": times, "value": [10, 20], "color": [frames.VOLUME_UP, frames.VOLUME_DOWN]},
            ],
        )


if __name__ == "__main__":
    unittest.main()
