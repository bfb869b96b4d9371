"""A synthetic market for demos and tests: a random walk in candles with volume.

    market = Market(seed=7)
    v.set_series_data("main", market.history(300))      # finished bars ending now
    for bar in market.live():                           # the forming bar, tick by tick
        v.update_series_data("main", bar)

Chart time runs faster than the wall clock in `live()`: a bar of `interval` seconds forms over
`ticks_per_bar` ticks of `tick` seconds each.
"""
from __future__ import annotations

import random
import time
from typing import Dict, Iterator, List, Optional

Bar = Dict[str, float]


class Market:
    """A random walk of `price` in bars of `interval` seconds (`seed` makes it repeatable)."""

    def __init__(
        self,
        price: float = 100.0,
        *,
        interval: int = 60,
        seed: Optional[int] = None,
        volatility: float = 0.002,
        tick: float = 0.25,
        ticks_per_bar: int = 8,
        start_time: Optional[int] = None,
    ):
        self.interval = interval
        self.volatility = volatility
        self.tick = tick
        self.ticks_per_bar = ticks_per_bar
        self._rng = random.Random(seed)
        self._price = price
        self.decimals = 2 if price >= 10 else 4
        now = int(time.time()) if start_time is None else start_time
        self._next_time = now - now % interval
        self._bar: Optional[Bar] = None
        self._ticks = 0

    @property
    def price(self) -> float:
        """The last traded price."""
        return self._price

    @property
    def bar(self) -> Optional[Bar]:
        """The bar forming now (or the last one finished)."""
        return dict(self._bar) if self._bar else None

    def _step(self) -> float:
        self._price = max(10**-self.decimals, self._price * (1.0 + self._rng.gauss(0.0, self.volatility)))
        return round(self._price, self.decimals)

    def _open_bar(self) -> Bar:
        open_ = round(self._price, self.decimals)
        self._bar = {"time": self._next_time, "open": open_, "high": open_, "low": open_, "close": open_, "volume": 0.0}
        self._next_time += self.interval
        self._ticks = 0
        return self._bar

    def _trade(self) -> Bar:
        bar = self._bar if self._bar is not None else self._open_bar()
        price = self._step()
        bar["high"] = max(bar["high"], price)
        bar["low"] = min(bar["low"], price)
        bar["close"] = price
        bar["volume"] = round(
            bar["volume"] + self._rng.uniform(5, 50) * (1 + 40 * abs(price - bar["open"]) / bar["open"]), 2
        )
        self._ticks += 1
        return bar

    def history(self, count: int) -> List[Bar]:
        """`count` finished bars; the next bar (from `live()` or `next_bar()`) follows them."""
        self._next_time -= count * self.interval
        bars = []
        for _ in range(count):
            self._open_bar()
            for _ in range(self.ticks_per_bar):
                self._trade()
            bars.append(dict(self._bar))
        # The last bar stays the market's `bar`, finished: the next tick (`live()`, `next_tick()`) opens
        # the bar after it, at its close.
        if self._bar is not None:
            self._ticks = self.ticks_per_bar
        return bars

    def next_tick(self) -> Bar:
        """One more trade: the forming bar after it (a new bar begins after `ticks_per_bar`)."""
        if self._bar is not None and self._ticks >= self.ticks_per_bar:
            self._bar = None
        return dict(self._trade())

    def live(self, count: Optional[int] = None) -> Iterator[Bar]:
        """Yields the forming bar every `tick` seconds, `count` times or without end."""
        produced = 0
        while count is None or produced < count:
            time.sleep(self.tick)
            produced += 1
            yield self.next_tick()
