"""Data as people have it (frames, series, rows, CSV files) against what is sent or the exact error."""
import datetime as dt
import json
import os
import tempfile
import unittest

import support
from support import require_pandas
from test_actions import Recorder

from velmora import DataError, VelmoraError
from velmora import frames

pandas = require_pandas()

T0 = 1700000000  # 2023-11-14 22:13:20 UTC
nan = float("nan")
BARS = [
    {"time": T0 + 60 * i, "open": 1.5 + i, "high": 2.25 + i, "low": 1.0 + i, "close": 2.0 + i, "volume": 10 + i}
    for i in range(3)
]
LINE = [{"time": b["time"], "value": b["close"]} for b in BARS]


# What frames send as series data: their volumes go with set_volume_data.
FRAME_BARS = [{k: v for k, v in b.items() if k != "volume"} for b in BARS]


def rows_of(data):
    """The points of `data` in either wire form: a list of points, or columns (null: left out)."""
    if not isinstance(data, dict):
        return data
    names = list(data)
    return [{k: v for k, v in zip(names, values) if v is not None} for values in zip(*data.values())]


def sent(call, form=None):
    """The points of the one set_series_data line `call(recorder)` writes; `form` (list or dict), when
    given, is the wire form it must have."""
    rec = Recorder()
    call(rec)
    (line,) = [ln for ln in rec.lines if ln["action"] == "set_series_data"]
    if form is not None:
        assert isinstance(line["data"], form), f"sent as {type(line['data']).__name__}, not {form.__name__}"
    return rows_of(line["data"])


class RowsTest(unittest.TestCase):
    """Lists of point dicts: what works without pandas."""

    def test_rows_are_checked_and_converted(self):
        ms = [{"Date": b["time"] * 1000, "Close": b["close"]} for b in BARS]
        iso = [
            {
                "time": dt.datetime.fromtimestamp(b["time"], dt.timezone.utc).isoformat().replace("+00:00", "Z"),
                "value": b["close"],
            }
            for b in BARS
        ]
        cases = [
            ("points as the wire has them", LINE, {}, LINE),
            ("aliases in any case, milliseconds", ms, {}, [{"time": p["time"], "close": p["value"]} for p in LINE]),
            ("ISO 8601 text", iso, {}, LINE),
            (
                "business days pass as they are",
                [{"time": "2024-01-02", "value": 1}],
                {},
                [{"time": "2024-01-02", "value": 1}],
            ),
            ("sort=True", [LINE[2], LINE[0], LINE[1]], {"sort": True}, LINE),
            (
                "dedupe=True keeps the last",
                [LINE[0], {**LINE[0], "value": 9}, LINE[1]],
                {"dedupe": True},
                [{**LINE[0], "value": 9}, LINE[1]],
            ),
            (
                "columns= maps other names",
                [{"when": p["time"], "last": p["value"]} for p in LINE],
                {"columns": {"when": "time", "last": "value"}},
                LINE,
            ),
        ]
        for name, data, kwargs, expected in cases:
            with self.subTest(name):
                self.assertEqual(sent(lambda v: v.set_series_data("s", data, **kwargs)), expected)

    def test_time_order_finds_every_problem_and_the_rows_to_keep(self):
        cases = [
            # times, sort, dedupe -> kept rows, rows out of order, repeated times (row, the row before)
            ([1, 2, 3], False, False, [0, 1, 2], [], []),
            ([3, 1, 1, 2, 0], False, False, [0, 2, 3, 4], [(1, 0), (4, 3)], [(2, 1)]),
            ([3, 1, 1, 2, 0], True, False, [4, 2, 3, 0], [], [(2, 1)]),
            ([2, 2, 1, 2], True, True, [2, 3], [], []),
            ([1, 1, 0, 0], False, True, [1, 3], [(2, 1)], []),
            (["2024-01-03", "2024-01-02"], False, False, [0, 1], [(1, 0)], []),
        ]
        for times, sort, dedupe, keep, late, repeated in cases:
            with self.subTest(times=times, sort=sort, dedupe=dedupe):
                self.assertEqual(
                    frames.time_order(times, sort=sort, dedupe=dedupe), frames.TimeOrder(keep, late, repeated)
                )

    def test_mistakes_raise_with_the_row_and_the_fix_and_send_nothing(self):
        cases = [
            (
                "out of order",
                [LINE[1], LINE[0]],
                r"row 1 \(2023-11-14 22:13:20 UTC\) comes before row 0 \(2023-11-14 22:14:20 UTC\): "
                r"sort the rows .* or pass sort=True",
            ),
            (
                "duplicate times",
                [LINE[0], LINE[0]],
                r"rows 0 and 1 have the same time \(2023-11-14 22:13:20 UTC\): aggregate them, or pass dedupe=True",
            ),
            (
                "infinity",
                [LINE[0], {**LINE[1], "value": float("inf")}],
                r"row 1: value is inf, a number that is not finite: replace or drop the row",
            ),
            (
                "text in a price",
                [{**LINE[0], "value": "1,234"}],
                r"row 0: value is the text '1,234': convert the column to numbers",
            ),
            ("no time", [{"value": 1}], r"the points have no time"),
            (
                "business days out of order",
                [{"time": "2024-01-03", "value": 1}, {"time": "2024-01-02", "value": 1}],
                r"row 1 \(2024-01-02\) comes before row 0 \(2024-01-03\)",
            ),
            (
                "bad text time",
                [{"time": "yesterday", "value": 1}],
                r"the field 'time' holds .*yesterday.*(ISO 8601|pandas.to_datetime)",
            ),
            (
                "two columns for one field",
                [{"Date": T0, "time": T0, "value": 1}],
                r"the columns 'Date' and 'time' both give the field 'time'",
            ),
            ("columns= names a missing column", LINE, r"columns= names 'Last', which the data does not have"),
        ]
        for name, data, pattern in cases:
            with self.subTest(name):
                rec = Recorder()
                kwargs = {"columns": {"Last": "close"}} if name.startswith("columns=") else {}
                with self.assertRaisesRegex(DataError, pattern):
                    rec.set_series_data("s", data, **kwargs)
                self.assertEqual(rec.lines, [])

    def test_a_single_update_is_converted_like_the_series(self):
        cases = [
            ({"Time": T0 * 1000, "Close": 2.5}, {"time": T0, "close": 2.5}),
            ({"time": dt.datetime.fromtimestamp(T0, dt.timezone.utc), "value": 1}, {"time": T0, "value": 1}),
            ({"time": T0, "value": 1, "color": "#fff"}, {"time": T0, "value": 1, "color": "#fff"}),
        ]
        for point, expected in cases:
            with self.subTest(point=point):
                rec = Recorder()
                rec.update_series_data("s", point)
                self.assertEqual(rec.lines[0]["data"], expected)

    def test_nan_in_a_point_dict_is_refused_when_sent_but_a_missing_frame_cell_is_left_out(self):
        with self.assertRaisesRegex(
            ValueError, r"set_series_data: data\[1\].value is nan: numbers that are not finite"
        ):
            Recorder().set_series_data("s", [LINE[0], {**LINE[1], "value": float("nan")}])
        self.assertEqual(sent(lambda v: v.set_series_data("s", [{"time": 5, "value": 1}])), [{"time": 5, "value": 1}])

    def test_a_reused_series_id_is_refused_until_the_series_is_removed(self):
        rec = Recorder()
        rec.create_candlestick_series("main")
        with self.assertRaisesRegex(
            VelmoraError, r"the series id 'main' is already used on chart-0: remove_series\('main'\) first"
        ):
            rec.create_line_series("main", chart_id="chart-1")
        rec.remove_series("main")
        rec.create_line_series("main", chart_id="chart-1")
        rec.clear_all_series("chart-1")
        rec.create_line_series("rsi", indicator="rsi-1")
        rec.remove_indicator("rsi-1")
        rec.create_line_series("main")
        rec.create_line_series("rsi")
        self.assertEqual([ln["action"] for ln in rec.lines].count("create_line_series"), 4)

    def test_a_price_format_goes_out_only_when_a_precision_is_asked_for(self):
        # Without one the window infers the precision from the prices it gets (the step they take), and
        # follows it while they stream; a priceFormat from the client would fix it for good.
        points = [{"time": T0 + i, "value": v} for i, v in enumerate([184.999997, 185.089999, 155.0])]
        columns = {"time": [T0, T0 + 1], "value": [1.08345, 1.0835]}
        cases = (
            (points, {}, None),
            (columns, {}, None),
            (points, {"options": {"color": "#fff"}}, None),
            (points, {"precision": 4}, {"type": "price", "precision": 4, "minMove": 0.0001}),
            (columns, {"precision": 0}, {"type": "price", "precision": 0, "minMove": 1}),
            # The caller's own priceFormat wins over precision=.
            (points, {"precision": 4, "options": {"priceFormat": {"type": "volume"}}}, {"type": "volume"}),
        )
        for data, kwargs, expected in cases:
            with self.subTest(kwargs=kwargs, columnar=isinstance(data, dict)):
                rec = Recorder()
                rec.plot(data, **kwargs)
                self.assertEqual(rec.lines[0]["action"], "create_line_series")
                self.assertEqual(rec.lines[0]["options"].get("priceFormat"), expected)


@unittest.skipIf(pandas is None, "pandas is not installed")
class PrecisionTest(unittest.TestCase):
    def test_the_window_s_table_of_prices_and_decimals(self):
        path = os.path.join(support.REPO, "tests", "shared", "precision-cases.json")
        with open(path) as f:
            cases = json.load(f)["cases"]
        for name, texts, decimals in cases:
            with self.subTest(name):
                table = frames.Table(["close"], [[float(t) for t in texts]], list(range(len(texts))))
                self.assertEqual(frames.infer_precision(table), decimals)


class PandasFramesTest(unittest.TestCase):
    def frame(self, index=None, **columns):
        base = {
            "Open": [b["open"] for b in BARS],
            "High": [b["high"] for b in BARS],
            "Low": [b["low"] for b in BARS],
            "Close": [b["close"] for b in BARS],
            "Volume": [b["volume"] for b in BARS],
        }
        base.update(columns)
        return pandas.DataFrame(base, index=index)

    def test_frames_as_market_data_tools_give_them(self):
        seconds = [b["time"] for b in BARS]
        utc = pandas.to_datetime(seconds, unit="s")
        cases = [
            ("Open/High/Low/Close over a DatetimeIndex", self.frame(utc)),
            ("tz-aware index in New York", self.frame(utc.tz_localize("UTC").tz_convert("America/New_York"))),
            ("a Date column", self.frame(Date=utc)),
            ("a timestamp column of int64 seconds", self.frame(timestamp=seconds)),
            ("int64 milliseconds", self.frame(time=[s * 1000 for s in seconds])),
            ("int64 nanoseconds", self.frame(time=[s * 10**9 for s in seconds])),
            ("text times", self.frame(Datetime=[str(t) for t in utc])),
            (
                "text times with an offset",
                self.frame(date=[t.isoformat() + "+05:30" for t in (utc + pandas.Timedelta("5h30min"))]),
            ),
            ("an index named Date", self.frame(pandas.Index(seconds, name="Date"))),
            (
                "filtered, the DatetimeIndex kept",
                pandas.concat([self.frame(utc), self.frame(utc + pandas.Timedelta("1D"))]).loc[
                    lambda d: d.index < utc[-1] + pandas.Timedelta("1s")
                ],
            ),
        ]
        for name, frame in cases:
            with self.subTest(name):
                self.assertEqual(sent(lambda v: v.set_series_data("main", frame), dict), FRAME_BARS)

    def test_series_and_frame_mistakes(self):
        utc = pandas.to_datetime([b["time"] for b in BARS], unit="s")
        cases = [
            (
                "integer index left after filtering",
                self.frame().loc[[0, 2]],
                r"the index holds row numbers \(0, 2\), not times: give the frame a time column or a DatetimeIndex",
            ),
            (
                "a time column of row numbers",
                self.frame(time=[0, 1, 2]),
                r"the column 'time' holds row numbers \(0, 1, 2\)",
            ),
            (
                "unsorted index",
                self.frame(utc[::-1]),
                r"row 1 \(2023-11-14 22:14:20 UTC\) comes before row 0 .* or pass sort=True",
            ),
            ("duplicate index", self.frame(utc[[0, 0, 1]]), r"rows 0 and 1 have the same time .* pass dedupe=True"),
            ("a missing time", self.frame(Date=[utc[0], pandas.NaT, utc[2]]), r"row 1 has no time"),
            (
                "infinite close",
                self.frame(utc, Close=[1.0, float("inf"), 2.0]),
                r"row 1: close is inf, a number that is not finite",
            ),
            ("text that is no time", self.frame(Date=["a", "b", "c"]), r"holds text that is not a time"),
        ]
        for name, frame, pattern in cases:
            with self.subTest(name):
                rec = Recorder()
                with self.assertRaisesRegex(DataError, pattern):
                    rec.set_series_data("main", frame)
                self.assertEqual(rec.lines, [])
        # Row i holds the values of BARS[i] at the time of BARS[2 - i]; sorting puts the last row first.
        self.assertEqual(
            sent(lambda v: v.set_series_data("main", self.frame(utc[::-1]), sort=True)),
            [{**FRAME_BARS[2 - j], "time": BARS[j]["time"]} for j in range(3)],
        )

    def test_a_series_of_values_is_a_line_and_plot_sends_candles_volume_and_a_price_format(self):
        utc = pandas.to_datetime([b["time"] for b in BARS], unit="s")
        self.assertEqual(sent(lambda v: v.set_series_data("l", self.frame(utc)["Close"]), dict), LINE)
        rec = Recorder()
        self.assertEqual(rec.plot(self.frame(utc), volume=True, title="ABC", chart="chart-1"), "plot-chart-1")
        self.assertEqual(
            rec.lines,
            [
                {
                    "action": "create_candlestick_series",
                    "chartId": "chart-1",
                    "id": "plot-chart-1",
                    "name": "ABC",
                    # No priceFormat: the window reads the precision from the prices.
                    "options": {},
                },
                {
                    "action": "set_series_data",
                    "chartId": "chart-1",
                    "id": "plot-chart-1",
                    "data": {k: [b[k] for b in BARS] for k in ("time", "open", "high", "low", "close")},
                },
                {
                    "action": "set_volume_data",
                    "chartId": "chart-1",
                    "id": "plot-chart-1",
                    # Each bar coloured by its candle's direction, as the window colours rows.
                    "data": {
                        "time": [b["time"] for b in BARS],
                        "value": [b["volume"] for b in BARS],
                        "color": [frames.VOLUME_UP] * 3,
                    },
                },
                {"action": "fit_content", "chartId": "chart-1"},
            ],
        )
        rec.lines.clear()
        rec.plot(self.frame(utc), kind="line", chart="chart-1")  # replaces the candles
        self.assertEqual(
            [ln["action"] for ln in rec.lines],
            ["remove_series", "create_line_series", "set_series_data", "fit_content"],
        )
        self.assertEqual(rows_of(rec.lines[2]["data"]), LINE)
        with self.assertRaisesRegex(DataError, "volume=True needs a volume column"):
            Recorder().plot(self.frame(utc)["Close"], volume=True)


@unittest.skipIf(pandas is None, "pandas is not installed")
class WireFormTest(unittest.TestCase):
    """Which wire form data takes: columns where the columnar form carries it, else rows."""

    def test_the_form_and_the_points_sent(self):
        import numpy

        seconds = [b["time"] for b in BARS]
        utc = pandas.to_datetime(seconds, unit="s")
        cases = [
            ("a list of rows stays rows", LINE, list, LINE),
            (
                "columns of lists, times in ms",
                {"time": [t * 1000 for t in seconds], "value": [2.0, 3.0, 4.0]},
                dict,
                LINE,
            ),
            (
                "columns of numpy arrays",
                {"Date": numpy.array(seconds), "Close": numpy.array([2.0, 3.0, 4.0])},
                dict,
                [{"time": t, "close": c} for t, c in zip(seconds, [2.0, 3.0, 4.0])],
            ),
            (
                "a gap in a line is a null",
                pandas.DataFrame({"value": [2.0, nan, 4.0]}, index=utc),
                dict,
                [LINE[0], {"time": seconds[1]}, LINE[2]],
            ),
            (
                "per-point colours, null where absent",
                pandas.DataFrame({"value": [2.0, 3.0, 4.0], "color": ["red", None, "blue"]}, index=utc),
                dict,
                [{**LINE[0], "color": "red"}, LINE[1], {**LINE[2], "color": "blue"}],
            ),
            (
                "a candle without its open",
                pandas.DataFrame(
                    {
                        "open": [nan, 2.5, 3.5],
                        "high": [2.25, 3.25, 4.25],
                        "low": [1.0, 2.0, 3.0],
                        "close": [2.0, 3.0, 4.0],
                    },
                    index=utc,
                ),
                list,
                [
                    {k: v for k, v in b.items() if k not in ("volume", "open" if i == 0 else "")}
                    for i, b in enumerate(BARS)
                ],
            ),
        ]
        for name, data, form, expected in cases:
            with self.subTest(name):
                self.assertEqual(sent(lambda v: v.set_series_data("s", data), form), expected)

    def test_columns_must_be_as_long_as_the_times(self):
        rec = Recorder()
        with self.assertRaisesRegex(DataError, r"the columns differ in length \(time has 3, value has 2\)"):
            rec.set_series_data("s", {"time": [1, 2, 3], "value": [1.0, 2.0]})
        self.assertEqual(rec.lines, [])

    def test_other_points_from_frames_follow_the_same_rules(self):
        ms = pandas.DataFrame({"time": [T0 * 1000], "position": ["aboveBar"], "shape": ["circle"]})
        trades = pandas.DataFrame({"side": ["buy", "sell"], "qty": [1.0, nan], "price": [5.0, 6.0]})
        rec = Recorder()
        rec.add_markers_bulk("s", ms)
        rec.update_history(trades)  # no time, a row-number index: trades need none
        self.assertEqual(
            [line["data"] for line in rec.lines],
            [
                [{"time": T0, "position": "aboveBar", "shape": "circle"}],
                [{"side": "buy", "qty": 1.0, "price": 5.0}, {"side": "sell", "price": 6.0}],
            ],
        )


class FileTest(unittest.TestCase):
    def test_a_csv_file_reads_into_what_plot_takes(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "prices.csv")
            with open(path, "w") as f:
                f.write("Date,Open,High,Low,Close,Volume\n")
                for b in BARS:
                    day = dt.datetime.fromtimestamp(b["time"], dt.timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
                    f.write(f"{day},{b['open']},{b['high']},{b['low']},{b['close']},{b['volume']}\n")
            data = frames.read_file(path)
            expected = FRAME_BARS if frames.is_pandas(data) else BARS
            self.assertEqual(sent(lambda v: v.set_series_data("main", data)), expected)
            if not _has_parquet():
                with self.assertRaisesRegex(
                    DataError, r"none.parquet: reading Parquet needs pandas with pyarrow or fastparquet installed"
                ):
                    frames.read_file(os.path.join(tmp, "none.parquet"))


class WithoutPandasTest(unittest.TestCase):
    """A CSV read with the standard library alone gives the times pandas would give."""

    def test_time_text_in_a_csv_becomes_seconds(self):
        from unittest import mock

        day = 1704153600  # 2024-01-02 00:00 UTC
        cases = [
            ("a day", "2024-01-02", day),
            ("a day in eight digits", "20240102", day),
            ("a date-time with an offset", "2024-01-02T05:30:00+05:30", day),
            ("epoch milliseconds", "1704153600000", day),
            ("a fraction of a second", "2024-01-02 00:00:00.5", day + 0.5),
        ]
        with tempfile.TemporaryDirectory() as tmp, mock.patch.dict("sys.modules", {"pandas": None}):
            for name, text, seconds in cases:
                with self.subTest(name):
                    path = os.path.join(tmp, "prices.csv")
                    with open(path, "w") as f:
                        f.write(f"Date,Close\n{text},1.5\n")
                    table = frames.series_table(frames.read_file(path))
                    self.assertEqual((table.times, table.column("close")), ([seconds], [1.5]))
            with open(path, "w") as f:
                f.write("Date,Close\n2024-01-02,1\nyesterday,2\n")
            with self.assertRaisesRegex(DataError, r"prices.csv: data row 2: .*'yesterday'"):
                frames.read_file(path)
            with open(path, "w") as f:
                f.write("Date,Close\n2024-01-03,2\n2024-01-02,1\n")
            with self.assertRaisesRegex(DataError, r"row 1 \(2024-01-02\) comes before row 0 \(2024-01-03\)"):
                frames.series_table(frames.read_file(path))


def _has_parquet():
    for name in ("pyarrow", "fastparquet"):
        try:
            __import__(name)
            return True
        except ImportError:
            pass
    return False


if __name__ == "__main__":
    unittest.main()
