"""Times written as text: ISO 8601 and epoch numbers, read with the standard library alone."""
import subprocess
import sys
import unittest

import support
from velmora.timetext import format_time, parse_time_text

DAY = 1706659200  # 2024-01-31 00:00:00 UTC
AT_0930 = DAY + 9 * 3600 + 30 * 60


class ParseTimeText(unittest.TestCase):
    def test_accepted_forms(self):
        cases = [
            ("2024-01-31", DAY),
            ("  2024-01-31\n", DAY),
            ("2024/01/31", DAY),
            ("2024.01.31 09:30", AT_0930),
            ("20240131", DAY),
            ("20240131T093000Z", AT_0930),
            ("2024-01-31 09:30", AT_0930),
            ("2024-01-31T09:30:00", AT_0930),
            ("2024-01-31T09:30:00Z", AT_0930),
            ("2024-01-31 09:30:00 UTC", AT_0930),
            ("2024-01-31T15:00:00+05:30", AT_0930),
            ("2024-01-31T04:30:00-0500", AT_0930),
            ("2024-01-31T10:30:00+01", AT_0930),
            ("2024-01-31T09:30:00.000Z", AT_0930),
            ("2024-01-31T09:30:00.250Z", AT_0930 + 0.25),
            ("2024-01-31 09:30:00,5", AT_0930 + 0.5),
            ("2024-01-31T09:30:00.123456789Z", AT_0930 + 0.123456),
            ("1969-12-31T23:59:59Z", -1),
            (str(AT_0930), AT_0930),
            (f"{AT_0930}.5", AT_0930 + 0.5),
            (f"{AT_0930}000", AT_0930),
            (f"{AT_0930}123", AT_0930 + 0.123),
            (f"{AT_0930}000000", AT_0930),
            (f"{AT_0930}250000", AT_0930 + 0.25),
            (f"{AT_0930}000000000", AT_0930),
            ("1.7064e9", 1706400000),
            ("0", 0),
            ("2024-01-31 9:30", AT_0930),
            ("2024-01-31 9:30 AM", AT_0930),
            ("2024-01-31 9:30 pm", AT_0930 + 12 * 3600),
            ("2024-01-31 12:00 AM", DAY),
            ("31-Jan-24", DAY),
            ("31-Jan-2024", DAY),
            ("31 January 2024 09:30", AT_0930),
            ("Jan 31, 2024", DAY),
            ("January 31 2024 9:30", AT_0930),
            ("31-Jan-99", DAY - 9131 * 86400),  # 1999-01-31: two-digit years from 70 are the 1900s
        ]
        for text, seconds in cases:
            with self.subTest(text=text):
                got = parse_time_text(text)
                self.assertAlmostEqual(got, seconds, places=6)
                # Whole seconds come back as ints, which the wire writes without ".0".
                self.assertIs(type(got), int if float(seconds).is_integer() else float)

    def test_refused_with_the_text_and_what_is_accepted(self):
        cases = [
            ("", r"empty"),
            ("yesterday", r"'yesterday' is not an ISO 8601 time .*epoch seconds"),
            ("31/01/2024", r"'31/01/2024' puts the day or month first.*2024-01-31"),
            ("01/31/2024 09:30", r"day or month first"),
            ("2024-13-01", r"'2024-13-01' is not a valid time \(month"),
            ("2024-02-30", r"is not a valid time"),
            ("2024-01-31T25:00", r"is not a valid time"),
            ("2024-01-31T09:30:00+25:00", r"zone offset \+25:00 is out of range"),
            ("2024-01/31", r"is not an ISO 8601 time"),
            ("nan", r"is not an ISO 8601 time"),
            ("31-Foo-2024", r"is not an ISO 8601 time"),
            ("2024-01-31 13:00 PM", r"is not a valid time \(hour 13 with PM"),
            ("inf", r"is not an ISO 8601 time"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, message):
                    parse_time_text(text)
        with self.assertRaises(TypeError):
            parse_time_text(AT_0930)

    def test_times_without_a_zone_read_in_the_zone_given(self):
        import zoneinfo

        new_york = zoneinfo.ZoneInfo("America/New_York")
        cases = [
            ("2024-01-31 09:30", AT_0930 + 5 * 3600),  # winter: UTC-5
            ("2024-07-01 09:30", 1719840600),  # summer: UTC-4
            ("20240131", DAY + 5 * 3600),
            ("2024-01-31T09:30:00Z", AT_0930),  # a zone of its own wins
            (str(AT_0930), AT_0930),  # epoch numbers are absolute
        ]
        for text, seconds in cases:
            with self.subTest(text=text):
                self.assertEqual(parse_time_text(text, new_york), seconds)

    def test_format_keeps_fractions(self):
        cases = [
            (AT_0930, "2024-01-31 09:30:00 UTC"),
            (AT_0930 + 0.25, "2024-01-31 09:30:00.250 UTC"),
            (parse_time_text(f"{AT_0930}123"), "2024-01-31 09:30:00.123 UTC"),
            (AT_0930 + 0.000123, "2024-01-31 09:30:00.000123 UTC"),
            (10**20, repr(10**20)),
        ]
        for seconds, text in cases:
            with self.subTest(seconds=seconds):
                self.assertEqual(format_time(seconds), text)

    def test_needs_no_pandas(self):
        blocked = (
            "import sys; sys.modules['pandas'] = None; sys.modules['numpy'] = None; "
            f"sys.path.insert(0, {support.CLIENT!r}); "
            "from velmora.timetext import parse_time_text; "
            "print(parse_time_text('2024-01-31T09:30:00.250Z'))"
        )
        out = subprocess.run([sys.executable, "-c", blocked], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.strip(), str(AT_0930 + 0.25))


if __name__ == "__main__":
    unittest.main()
