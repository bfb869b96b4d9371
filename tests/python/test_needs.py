"""support.needs: a test that cannot run is skipped with the reason, and under CI fails with it."""
import os
import unittest
from unittest import mock

import support


def outcome(ci, missing):
    """Runs a decorated test class and a decorated test function; (skipped, errors) of each."""
    with mock.patch.dict(os.environ, {"CI": ci}):

        @support.needs(missing)
        class Decorated(unittest.TestCase):
            def test_it(self):
                pass

        class Plain(unittest.TestCase):
            @support.needs(missing)
            def test_it(self):
                pass

    results = []
    for case in (Decorated, Plain):
        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(case).run(result)
        results.append((len(result.skipped), len(result.errors), result.testsRun))
    return results


class NeedsTest(unittest.TestCase):
    def test_outcome_by_ci_and_missing(self):
        cases = [
            # (CI, missing, (skipped, errors, run) for the class and for the function)
            ("", [], [(0, 0, 1), (0, 0, 1)]),
            ("true", [], [(0, 0, 1), (0, 0, 1)]),
            ("", ["xdotool"], [(1, 0, 1), (1, 0, 1)]),
            ("true", ["xdotool"], [(0, 1, 0), (0, 1, 1)]),
            ("TRUE", ["a display"], [(0, 1, 0), (0, 1, 1)]),
        ]
        for ci, missing, expected in cases:
            with self.subTest(ci=ci, missing=missing):
                self.assertEqual(outcome(ci, missing), expected)

    def test_the_message_names_what_is_missing(self):
        with mock.patch.dict(os.environ, {"CI": "true"}):

            @support.needs(["`xdotool` on PATH"])
            def probe():
                pass

        with self.assertRaisesRegex(RuntimeError, "cannot run without `xdotool` on PATH"):
            probe()

    def test_missing_for_window_lists_each_absent_need(self):
        with mock.patch.dict(os.environ, {"VELMORA_BIN": "", "DISPLAY": ""}):
            missing = support.missing_for_window("no-such-program-here")
        self.assertEqual(len(missing), 3)
        self.assertTrue(missing[0].startswith("VELMORA_BIN"))
        self.assertIn("`no-such-program-here` on PATH", missing[2])


if __name__ == "__main__":
    unittest.main()
