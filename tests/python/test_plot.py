"""`velmora plot`: data files read with the standard library, every problem reported at once."""
import contextlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import support
from velmora import DataError, cli, frames, plotfile

DAY = 1706659200  # 2024-01-31 00:00:00 UTC
NO_PANDAS = {"pandas": None, "numpy": None}  # importing either fails


class PlotFileTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def test_layouts_that_sites_and_exchanges_write(self):
        binance = "1706659200000,42000.1,42500.5,41800,42300.25,123.4,1706662799999,5.2e6,1000,60.1,2.5e6,0\n"
        cases = [
            (
                "daily, 6 decimals and Adj Close",
                "Date,Open,High,Low,Close,Adj Close,Volume\n2024-01-31,187.149994,188.44,183.889999,185.639999,"
                "184.53,82488700\n2024-02-01,184.220001,185.88,183.43,184.25,183.15,58414500\n",
                ["open", "high", "low", "close", "Adj Close", "volume"],
                [DAY, DAY + 86400],
                185.639999,
            ),
            (
                "exchange klines without a header",
                binance + binance.replace("1706659200000", "1706662800000", 1),
                ["open", "high", "low", "close", "volume", "close_time"],
                [DAY, DAY + 3600],
                42300.25,
            ),
            (
                "Kraken klines without a header: volume after vwap",
                "1706659200,42000.1,42500.5,41800,42300.25,42200.5,123.4,1000\n",
                ["open", "high", "low", "close", "vwap", "volume"],
                [DAY],
                42300.25,
            ),
            (
                "exchange klines with a header",
                "open_time,open,high,low,close,volume,close_time\n1706659200000,1,2,0.5,1.5,10,1706662799999\n",
                ["open", "high", "low", "close", "volume", "close_time"],
                [DAY],
                1.5,
            ),
            (
                "startTime in microseconds, semicolons",
                "startTime;Open;High;Low;Close\n1706659200000000;1;2;0.5;1.25\n",
                ["open", "high", "low", "close"],
                [DAY],
                1.25,
            ),
            (
                "ISO time with zone and milliseconds, tabs",
                "timestamp\tprice\n2024-01-31T05:30:00.250+05:30\t7\n",
                ["close"],
                [DAY + 0.25],
                7,
            ),
            (
                "epoch seconds, thousands separators, a missing cell",
                'time,close,volume\n1706659200,"1,234.50",\n',
                ["close", "volume"],
                [DAY],
                1234.5,
            ),
            (
                "Price beside Open, High, Low is the close; volumes as 82.49M",
                '"Date","Price","Open","High","Low","Vol.","Change %"\n"2024-01-31","185.64","187.15","188.44",'
                '"183.89","82.49M","-0.74%"\n',
                ["close", "open", "high", "low", "volume"],
                [DAY],
                185.64,
            ),
            (
                "compact days, a byte order mark",
                "\ufeffDATE,CLOSE\n20240131,3\n",
                ["close"],
                [DAY],
                3,
            ),
        ]
        for name, text, fields, times, first in cases:
            with self.subTest(name), mock.patch.dict(sys.modules, NO_PANDAS):
                table, problems = plotfile.read_csv(self.write("f.csv", text))
                self.assertEqual(problems.messages(), [])
                self.assertEqual(table.fields[: len(fields)], fields)
                self.assertEqual(table.times, times)
                self.assertEqual(table.column("close")[0], first)
                if "Vol." in text:
                    self.assertEqual(table.column("volume"), [82490000])

    def test_dates_written_day_or_month_first(self):
        cases = [
            ("Date,Close\n01/30/2024,1\n01/31/2024,2\n", (), [DAY - 86400, DAY], []),  # 31 shows the month first
            ("Date,Close\n30.01.2024 09:30,1\n31.01.2024,2\n", (), [DAY - 86400 + 34200, DAY], []),
            ("Date,Close\n01/02/2024,1\n02/02/2024,2\n", ("--date-order", "dmy"), [DAY + 86400, DAY + 2 * 86400], []),
            # No first or second number above 12 anywhere: month first (and said once, below).
            ("Date,Close\n01/02/2024,1\n02/02/2024,2\n", (), [DAY - 29 * 86400, DAY + 2 * 86400], []),
            (
                "Date,Close\n13/02/2024,1\n02/13/2024,2\n",
                (),
                [],
                ["f.csv:2: the dates mix day-first and month-first forms (13/02/2024 ...): write them year first"],
            ),
            (
                "Date,Close\n01/31/2024,1\n",
                ("--date-order", "dmy"),
                [],
                ["f.csv:2: the time '01/31/2024', read as dmy, is no date: check --date-order"],
            ),
        ]
        for text, argv, times, problems in cases:
            with self.subTest(text=text, argv=argv), mock.patch.dict(sys.modules, NO_PANDAS):
                args = cli.parser().parse_intermixed_args([self.write("f.csv", text), *argv])
                _layout, tables, found = cli.check(args, {})
                self.assertEqual([p.replace(self.dir + os.sep, "") for p in found], problems)
                self.assertEqual(tables[0][1].times, times)

    def check(self, *argv):
        """cli.main's problems (its standard error) and exit code; the window must not start."""
        err = io.StringIO()
        with mock.patch.dict(sys.modules, NO_PANDAS), mock.patch(
            "velmora.client.Velmora.start", side_effect=AssertionError("started despite problems")
        ), contextlib.redirect_stderr(err):
            code = cli.main(list(argv))
        return code, err.getvalue().replace(self.dir + os.sep, "").splitlines()

    def test_every_problem_of_every_file_at_once_with_lines_and_flags(self):
        bad = self.write(
            "bad.csv",
            "Date,Open,High,Low,Close\n"
            "2024-01-03,1,2,0.5,1.5\n"
            "2024-01-02,1,2,0.5,1.5\n"
            "\n"
            "2024-01-02T00:00:00.000Z,1,2,0.5,1.5\n"
            "yesterday,1,2,0.5,1.5\n"
            "2024-01-05,1,2,0.5,abc\n"
            "2024-01-06,1,2,0.5\n"
            "2024-01-01,1,2,0.5,1.5\n",
        )
        untimed = self.write("untimed.csv", "When,Last\n2024-01-02,1\n")
        binary = self.write("sheet.csv", "")
        with open(binary, "wb") as f:
            f.write(b"PK\x03\x04\xff\xfe\x00")
        code, lines = self.check(bad, untimed, "missing.csv", binary, "--volume", "--timezone", "Mars/Base")
        self.assertEqual(code, 2)
        self.assertEqual(
            lines,
            [
                "velmora plot: --timezone 'Mars/Base' is not an IANA time zone name "
                "(like UTC, Europe/London or America/New_York)",
                "velmora plot: bad.csv: --volume needs a volume column; the file has open, high, low, close "
                "(name one with --column NAME=volume)",
                "velmora plot: bad.csv:3: 2024-01-02 comes before 2024-01-03 on line 2: pass --sort to sort "
                "the rows by time (also on line 9)",
                "velmora plot: bad.csv:5: the time 2024-01-02T00:00:00.000Z is also on line 3: pass --dedupe "
                "to keep the last line of each time",
                "velmora plot: bad.csv:6: the time 'yesterday' is not an ISO 8601 time (like 2024-01-31, "
                "2024-01-31 09:30:00 or 2024-01-31T09:30:00.250Z) or epoch seconds",
                "velmora plot: bad.csv:7: close is 'abc', not a number: mend the cell, or leave it empty for a gap",
                "velmora plot: bad.csv:8: 4 cells where the header has 5: mend or remove the line",
                "velmora plot: untimed.csv: --volume needs a volume column; the file has When, close "
                "(name one with --column NAME=volume)",
                "velmora plot: untimed.csv:1: no column holds the time (the columns: When, Last): name it "
                "--column 'When=time', or call it time, date, datetime or timestamp",
                "velmora plot: missing.csv: No such file or directory",
                "velmora plot: sheet.csv: not a UTF-8 text file (a CSV file, or Parquet named .parquet, is expected)",
                "velmora plot: 11 problems; nothing was sent",
            ],
        )

    def test_the_flags_named_in_the_problems_mend_them(self):
        path = self.write(
            "p.csv",
            "When,Last\n2024-02-02,3\n2024-01-31,1\n2024-02-02,4\n2024-02-01,2\n",
        )
        args = cli.parser().parse_args([path, "--sort", "--dedupe", "--column", "When=time", "--column", "Last=close"])
        with mock.patch.dict(sys.modules, NO_PANDAS):
            layout, tables, problems = cli.check(args, cli._mapping(args.column))
        self.assertEqual((layout, problems), ("single", []))
        table = tables[0][1]
        self.assertEqual(table.times, [DAY, DAY + 86400, DAY + 2 * 86400])
        self.assertEqual(table.column("close"), [1, 2, 4])  # the last line of a repeated time is kept

    def test_refused_flag_values(self):
        for argv in (
            ["--precision", "13"],
            ["--precision", "two"],
            ["--column", "nofield"],
            ["--sma", "0"],
            ["--rsi", "14.5"],
            ["--bollinger", "20"],
            ["--bollinger", "20,0"],
            ["--macd", "12,26"],
        ):
            with self.subTest(argv=argv), contextlib.redirect_stderr(io.StringIO()) as err:
                with self.assertRaises(SystemExit) as ended:
                    cli.main(["x.csv", *argv])
                self.assertEqual(ended.exception.code, 2)
                self.assertIn(argv[0], err.getvalue())


def plot_through_the_client(test, text, *argv, name="p.csv"):
    """`python -m velmora plot` (pandas blocked) on a file holding `text`, against the stand-in binary:
    the commands it sent and its standard error."""
    tmp = tempfile.TemporaryDirectory()
    test.addCleanup(tmp.cleanup)
    path = os.path.join(tmp.name, name)
    with open(path, "w", newline="") as f:
        f.write(text)
    record = os.path.join(tmp.name, "record.jsonl")
    code = (
        "import sys, runpy; sys.modules['pandas'] = None; sys.modules['numpy'] = None; "
        f"sys.path.insert(0, {support.CLIENT!r}); "
        "runpy.run_module('velmora', run_name='__main__', alter_sys=True)"
    )
    shot = os.path.join(tmp.name, "w.png")
    env = dict(os.environ, FAKE_RECORD=record, TZ="UTC", VELMORA_BIN="")
    done = subprocess.run(
        [sys.executable, "-c", code, "plot", path, "--screenshot", shot, "--binary", support.FAKE, *argv],
        capture_output=True,
        text=True,
        env=env,
        timeout=120,
    )
    test.assertEqual(done.returncode, 0, done.stderr)
    with open(record) as f:
        sent = [json.loads(line) for line in f]
    return sent, done.stderr.replace(tmp.name + os.sep, "")


def bars_sent(sent, series="plot-chart-0"):
    """(time, close) of each bar `set_series_data` sent for `series`, rows or columns alike."""
    data = next(c["data"] for c in sent if c["action"] == "set_series_data" and c["id"] == series)
    if isinstance(data, dict):
        closes = data.get("close") or data.get("value")
        return list(zip(data["time"], closes))
    return [(p["time"], p.get("close", p.get("value"))) for p in data]


JAN_3_2022 = 1641168000  # 2022-01-03 00:00:00 UTC
NOV_5_2019_0930 = 1572946200  # 2019-11-05 09:30:00 UTC


class DownloadedFilesTest(unittest.TestCase):
    """Files as sites and exchanges write them, written here in each form, open with no flags: the bars
    that reach the wire, the lines drawn beside them and what is said on the way."""

    def test_each_form_charts_with_no_flags(self):
        day = 86400
        cases = [
            # name, file text, flags, bars (time, close), other lines drawn, a notice expected on stderr
            (
                "US intraday, one-digit hour, day and month undecided",
                "Date,Open,High,Low,Close,Volume\n11/5/2019 9:30,10,11,9,10.5,100\n"
                "11/5/2019 9:31,10.5,11,10,10.75,50\n",
                (),
                [(NOV_5_2019_0930, 10.5), (NOV_5_2019_0930 + 60, 10.75)],
                [],
                "read month first",
            ),
            (
                "ISO with a one-digit hour",
                "time,close\n2019-11-05 9:30,1\n2019-11-05 10:30,2\n",
                (),
                [(NOV_5_2019_0930, 1), (NOV_5_2019_0930 + 3600, 2)],
                [],
                None,
            ),
            (
                "3-Jan-22",
                "Date,Open,High,Low,Close\n3-Jan-22,1,2,0.5,1.5\n4-Jan-22,1.5,2,1,1.75\n",
                (),
                [(JAN_3_2022, 1.5), (JAN_3_2022 + day, 1.75)],
                [],
                None,
            ),
            (
                "03-Jan-2022",
                "Date,Close\n03-Jan-2022,1\n04-Jan-2022,2\n",
                (),
                [(JAN_3_2022, 1), (JAN_3_2022 + day, 2)],
                [],
                None,
            ),
            (
                "Jan 3, 2022, newest first, Price as the close, volumes as 1.2M",
                '"Date","Price","Open","High","Low","Vol.","Change %"\n'
                '"Jan 04, 2022","2.5","2","3","1.5","1.2M","25.00%"\n'
                '"Jan 03, 2022","2","1","2.5","1","900K","1.00%"\n',
                (),
                [(JAN_3_2022, 2), (JAN_3_2022 + day, 2.5)],
                [],
                "newest first",
            ),
            (
                "compact days and Last",
                "DATE,LAST\n20201020,3\n20201021,4\n",
                (),
                [(1603152000, 3), (1603152000 + day, 4)],
                [],
                None,
            ),
            (
                "epoch seconds under Timestamp",
                "Timestamp,Open,High,Low,Close\n1641168000,1,2,0.5,1.5\n1641168060,1.5,2,1,1.25\n",
                (),
                [(JAN_3_2022, 1.5), (JAN_3_2022 + 60, 1.25)],
                [],
                None,
            ),
            (
                "milliseconds and a second time column, newest first, two volumes",
                "unix,date,symbol,open,high,low,close,Volume BTC,Volume USDT\n"
                "1641168060000,2022-01-03 00:01:00,BTCUSDT,2,3,1,2.5,1,2.5\n"
                "1641168000000,2022-01-03 00:00:00,BTCUSDT,1,2,1,2,1,2\n",
                (),
                [(JAN_3_2022, 2), (JAN_3_2022 + 60, 2.5)],
                [],
                "newest first",
            ),
            (
                "row numbers before the date are never the time",
                "Timestamp,Date,Close\n0,2022-01-03,1\n1,2022-01-04,2\n",
                (),
                [(JAN_3_2022, 1), (JAN_3_2022 + day, 2)],
                [],
                None,
            ),
            (
                "Start Date and <Field> Price",
                "Start Date,Open Price,High Price,Low Price,Close Price\n2022-01-03,1,2,0.5,1.5\n",
                (),
                [(JAN_3_2022, 1.5)],
                [],
                None,
            ),
            (
                "Adj Close beside Close, Bollinger bands with blank cells, a signal",
                "Date,Open,High,Low,Close,Adj Close,Upper,Lower,Signal\n"
                "2022-01-03,10,12,9,11,10.5,,,0\n"
                "2022-01-04,11,13,10,12,11.5,13,9,1\n",
                (),
                [(JAN_3_2022, 11), (JAN_3_2022 + day, 12)],
                ["Adj Close", "Upper", "Lower", "Signal"],
                None,
            ),
            (
                "exchange time in New York, read in its zone",
                "time,close\n2024-07-01 09:30,1\n2024-07-01 09:31,2\n",
                ("--data-timezone", "America/New_York"),
                [(1719840600, 1), (1719840660, 2)],
                [],
                None,
            ),
        ]
        for name, text, argv, bars, lines, notice in cases:
            with self.subTest(name):
                sent, err = plot_through_the_client(self, text, *argv)
                self.assertEqual(bars_sent(sent), bars)
                made = [c["name"] for c in sent if c["action"] == "create_line_series" and c["id"] != "plot-chart-0"]
                self.assertEqual(made, lines if bars and len(bars[0]) else [])
                if notice:
                    self.assertIn(notice, err)
                    self.assertEqual(err.count(notice), 1, err)

    def test_other_columns_as_lines_their_gaps_and_scales(self):
        text = "Date,Close,Upper,Signal\n2022-01-03,100,,0\n2022-01-04,101,104,1\n2022-01-05,102,105,0\n"
        sent, _ = plot_through_the_client(self, text)
        upper = bars_sent(sent, "plot-chart-0:Upper")
        # The blank cell: a point with no value, which the chart draws as a gap.
        self.assertEqual(upper, [(JAN_3_2022, None), (JAN_3_2022 + 86400, 104), (JAN_3_2022 + 2 * 86400, 105)])
        options = {c["id"]: c["options"] for c in sent if c["action"] == "create_line_series"}
        self.assertNotIn("priceScaleId", options["plot-chart-0:Upper"])  # in the prices' range: their scale
        self.assertEqual(options["plot-chart-0:Signal"]["priceScaleId"], "pane_Signal")  # 0/1: a band below
        sent, _ = plot_through_the_client(self, text, "--no-extra")
        self.assertEqual([c["id"] for c in sent if c["action"] == "create_line_series"], ["plot-chart-0"])

    def test_a_file_without_a_price_says_what_it_found_and_the_hint_works(self):
        text = "Date,Bid Size,Ask Size\n2022-01-03,1,2\n"
        code, lines = PlotFileTest.check(self, self.write(text))
        self.assertEqual(code, 2)
        self.assertIn(
            "p.csv: no price column: the file has Date, Bid Size, Ask Size; a price is a column named close, last, "
            "price, value, adj close, or open/high/low/close together (in any case, 'Close Price' and close_price "
            "too): name it --column 'Bid Size=close'",
            lines[0],
        )
        sent, _ = plot_through_the_client(self, text, "--column", "Bid Size=close")
        self.assertEqual(bars_sent(sent), [(JAN_3_2022, 1)])

    def test_column_for_one_file_of_several(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        other = os.path.join(tmp.name, "b.csv")
        with open(other, "w") as f:
            f.write("Date,Bid\n2022-01-03,7\n")
        sent, err = plot_through_the_client(
            self,
            "Date,Bid,Ask\n2022-01-03,1,2\n",
            other,
            "--column",
            "b.csv:Bid=close",
            "--column",
            "p.csv:Ask=close",
            "--column",
            "p.csv:Bid=unused",
        )
        self.assertEqual(bars_sent(sent, "plot-chart-0"), [(JAN_3_2022, 2)])
        self.assertEqual(bars_sent(sent, "plot-chart-1"), [(JAN_3_2022, 7)])

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def write(self, text, name="p.csv"):
        return PlotFileTest.write(self, name, text)


class MillisecondsTest(unittest.TestCase):
    def test_exchange_klines_as_points_have_their_time(self):
        rows = [{"open_time": (DAY + 60 * i) * 1000, "open": 1, "high": 2, "low": 0.5, "close": 1.5} for i in range(2)]
        self.assertEqual([p["time"] for p in frames.series_points(rows)], [DAY, DAY + 60])

    def test_messages_keep_the_milliseconds_of_the_times_they_name(self):
        points = [{"time": DAY + 0.25, "value": 1}, {"time": DAY + 0.125, "value": 2}]
        with self.assertRaisesRegex(DataError, r"00:00:00\.125 UTC\) comes before row 0 \(2024-01-31 00:00:00\.250"):
            frames.series_points(points)


class PythonDashMTest(unittest.TestCase):
    """`python -m velmora plot` without pandas, against the stand-in binary: what reaches the wire."""

    def run_plot(self, *argv, tz="Asia/Tokyo", others=(), main=None):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        csv = os.path.join(tmp.name, "p.csv")
        with open(csv, "w") as f:
            f.write(
                main or "time,open,high,low,close\n2024-01-31T09:30:00Z,1.5,2,1,1.75\n1706693460,1.75,2.5,1.5,2.25\n"
            )
        for number, text in enumerate(others):
            with open(os.path.join(tmp.name, f"o{number}.csv"), "w") as f:
                f.write(text)
            argv += (os.path.join(tmp.name, f"o{number}.csv"),)
        record = os.path.join(tmp.name, "record.jsonl")
        code = (
            "import sys, runpy; sys.modules['pandas'] = None; sys.modules['numpy'] = None; "
            f"sys.path.insert(0, {support.CLIENT!r}); "
            "runpy.run_module('velmora', run_name='__main__', alter_sys=True)"
        )
        shot = os.path.join(tmp.name, "w.png")
        env = dict(os.environ, FAKE_RECORD=record, TZ=tz, VELMORA_BIN="")
        done = subprocess.run(
            [sys.executable, "-c", code, "plot", csv, "--screenshot", shot, "--binary", support.FAKE, *argv],
            capture_output=True,
            text=True,
            env=env,
            timeout=120,
        )
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.getsize(shot) > 0)
        with open(record) as f:
            return [json.loads(line) for line in f]

    def test_the_file_reaches_the_wire_with_the_zone_and_precision_asked_for(self):
        cases = [
            # No --timezone: this machine's zone, as the help says; no --precision: no priceFormat, the
            # window reads the precision from the prices.
            ((), "Asia/Tokyo", None),
            (("--timezone", "America/New_York", "--precision", "4"), "America/New_York", 4),
        ]
        for argv, zone, places in cases:
            with self.subTest(argv=argv):
                sent = self.run_plot(*argv)
                by_action = {c["action"]: c for c in sent}
                self.assertEqual(by_action["set_timezone"]["data"], {"timezone": zone})
                self.assertEqual(
                    by_action["create_candlestick_series"]["options"].get("priceFormat", {}).get("precision"), places
                )
                self.assertEqual(
                    [(p["time"], p["close"]) for p in by_action["set_series_data"]["data"]],
                    [(1706693400, 1.75), (1706693460, 2.25)],
                )

    def test_indicator_flags_become_the_windows_own_indicators_on_the_files_chart(self):
        sent = self.run_plot("--sma", "20", "--sma", "5", "--bollinger", "20,2.5", "--rsi", "14", "--macd")
        created = [c for c in sent if c["action"] == "create_indicator"]
        self.assertEqual(
            [(c["chartId"], c["id"], c["indicator"], c["type"], c.get("params")) for c in created],
            [
                ("chart-0", "plot-chart-0", "sma", "sma", {"period": 20}),
                ("chart-0", "plot-chart-0", "sma-2", "sma", {"period": 5}),
                ("chart-0", "plot-chart-0", "bollinger", "bollinger", {"period": 20, "stddev": 2.5}),
                ("chart-0", "plot-chart-0", "rsi", "rsi", {"period": 14}),
                ("chart-0", "plot-chart-0", "macd", "macd", {"fast": 12, "slow": 26, "signal": 9}),
            ],
        )
        # After the series and its data.
        actions = [c["action"] for c in sent]
        self.assertLess(actions.index("set_series_data"), actions.index("create_indicator"))

    def test_a_file_of_days_is_shown_in_its_own_zone(self):
        # Tokyo is this machine's zone here: a UTC midnight there is 09:00, and in New York the day before.
        cases = [
            ((), "Date,Close\n2024-01-31,1\n2024-02-01,2\n", "UTC"),
            (("--data-timezone", "America/New_York"), "Date,Close\n2024-01-31,1\n2024-02-01,2\n", "America/New_York"),
            (("--timezone", "Europe/London"), "Date,Close\n2024-01-31,1\n2024-02-01,2\n", "Europe/London"),
        ]
        for argv, text, zone in cases:
            with self.subTest(argv=argv):
                sent = self.run_plot(*argv, main=text)
                by_action = {c["action"]: c for c in sent}
                self.assertEqual(by_action["set_timezone"]["data"], {"timezone": zone})

    def test_charts_are_coupled_only_when_their_files_share_time(self):
        cases = [
            ("Date,Close\n2024-01-31,1\n2024-02-01,2\n", True),  # the day holds the other file's minute
            ("Date,Close\n2023-01-02,1\n2023-01-03,2\n", False),  # a year earlier: each chart would be empty
        ]
        for other, coupled in cases:
            with self.subTest(other=other):
                sent = self.run_plot(others=[other])
                syncs = [c for c in sent if c["action"] == "set_sync"]
                self.assertEqual(syncs, [{"action": "set_sync", "data": {"enabled": True}}] if coupled else [])

    def test_unknown_word(self):
        done = subprocess.run(
            [sys.executable, "-m", "velmora", "plott"],
            capture_output=True,
            text=True,
            cwd=support.CLIENT,
            timeout=60,
        )
        self.assertEqual(done.returncode, 2)
        self.assertIn("'plott' is not a command of the client", done.stderr)


if __name__ == "__main__":
    unittest.main()
