"""The synthetic market: history, then live bars that follow it."""
import unittest

import support  # noqa: F401

from velmora import Market


class MarketTest(unittest.TestCase):
    def test_history_leaves_the_market_ready_for_live(self):
        for count in (1, 3, 50):
            with self.subTest(count=count):
                market = Market(100.0, seed=3, start_time=1700000000, tick=0, ticks_per_bar=4)
                history = market.history(count)
                self.assertEqual(market.bar, history[-1], "the last finished bar is the market's bar")
                live = list(market.live(6))
                times = [b["time"] for b in history]
                self.assertEqual(times, sorted(set(times)))
                # The first live bar is the one after the history, opening at its close; a bar forms over
                # ticks_per_bar ticks, then the next begins.
                self.assertEqual(live[0]["time"], history[-1]["time"] + 60)
                self.assertEqual(live[0]["open"], history[-1]["close"])
                self.assertEqual([b["time"] - live[0]["time"] for b in live], [0, 0, 0, 0, 60, 60])

    def test_live_without_history_starts_at_the_current_bar(self):
        market = Market(100.0, seed=3, start_time=1700000000, tick=0)
        self.assertIsNone(market.bar)
        self.assertEqual(next(market.live(1))["time"], 1700000000 - 1700000000 % 60)


if __name__ == "__main__":
    unittest.main()
