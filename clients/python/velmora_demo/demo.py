"""velmora-demo: a synthetic market played in real time, to show what Velmora does.

    velmora-demo                          # until the window is closed
    velmora-demo --duration 8 --screenshot demo.png
    velmora-demo --scenes market,trading  # only some of what it can show

Chart 0 carries the traded instrument: candles with volume ("market"), a moving average and an RSI
in a band of its own ("indicators"), crossover markers ("markers"), RSI levels and a resistance line
("price-lines"), a range box ("box"), a planned position ("position") and a support trend line
("trend-line"). BUY and SELL in the execution panel open positions that this program tracks, shows
in the positions and history tables and draws on the chart ("trading"); the indicator search adds
moving averages, RSI and momentum, whose settings can be edited ("catalogue"). The info panel reads
the market's state ("info"). Three more instruments fill the 2x2 grid, kept in step by the charts'
synchronisation ("sync").
"""
from __future__ import annotations

import argparse
import itertools
import logging
import os
import shutil
import subprocess
import sys
import threading
import time
from typing import Any, Dict, List, Optional

from velmora import (
    AddIndicatorEvent,
    ClosePositionEvent,
    Market,
    RemoveIndicatorEvent,
    TradeEvent,
    UpdateIndicatorEvent,
    Velmora,
    VelmoraClosed,
)

from .indicators import CATALOGUE, COLOURS, SCHEMAS, Indicator, rsi, sma

log = logging.getLogger("velmora.demo")

UP, DOWN = "#26a69a", "#ef5350"
HISTORY = 300


# --- the demo ------------------------------------------------------------------------------------

# What the demo can show; `velmora-demo --scenes` picks some.
SCENES = (
    "market",
    "indicators",
    "markers",
    "price-lines",
    "box",
    "position",
    "trend-line",
    "info",
    "trading",
    "catalogue",
    "sync",
)
# What it shows by default.
DEFAULT_SCENES = SCENES


class Demo:
    def __init__(self, v: Velmora, seed: int = 7, tick: float = 0.25, scenes=DEFAULT_SCENES):
        unknown = set(scenes) - set(SCENES)
        if unknown:
            raise ValueError(f"unknown scenes {', '.join(sorted(unknown))}; the scenes are {', '.join(SCENES)}")
        self.v = v
        self.scenes = set(scenes) | {"market"}
        self.lock = threading.Lock()
        self.main = Market(184.0, seed=seed, tick=tick)
        self.others = [  # chart id, series id, name, market, kind
            ("chart-1", "alt", "ALT/USD", Market(62.0, seed=seed + 1, tick=tick, volatility=0.003), "candles"),
            ("chart-2", "idx", "Index", Market(4120.0, seed=seed + 2, tick=tick, volatility=0.0012), "area"),
            ("chart-3", "fx", "EUR/USD", Market(1.08, seed=seed + 3, tick=tick, volatility=0.0008), "line"),
        ]
        self.bars: List[Dict[str, Any]] = []
        self.indicators: Dict[str, Indicator] = {}
        self.counter = itertools.count(1)
        self.positions: List[Dict[str, Any]] = []
        self.history: List[Dict[str, Any]] = []

    # set-up

    def setup(self) -> None:
        """Sends what the chosen scenes show and starts answering the panels."""
        v = self.v
        self._market()
        if "catalogue" in self.scenes:
            # The catalogue first: the legend titles the indicators by its names ("RSI (14)").
            v.set_available_indicators(CATALOGUE)
            v.on("add_indicator", self.on_add_indicator)
            v.on("update_indicator", self.on_update_indicator)
            v.on("remove_indicator", self.on_remove_indicator)
        if "indicators" in self.scenes:
            # The standard ones are the window's own: computed there, over the whole history, live.
            v.add_indicator("sma", series="main", period=20)
            v.add_indicator("bollinger", series="main", period=20, stddev=2)
            v.add_indicator("rsi", series="main", period=14)
        if "catalogue" in self.scenes:
            # One the window does not have: the demo computes it and sends its points.
            self.add_indicator("momentum", 10)
        self._drawings()
        if "trading" in self.scenes:
            v.set_trading_visibility(True)
            v.update_positions([])
            v.update_history([])
            v.on("trade", self.on_trade)
            v.on("close_position", self.on_close_position)
        if "info" in self.scenes:
            self._info()
        if "sync" in self.scenes:
            v.set_sync(True)
        v.show_notification("Demo market running: a synthetic instrument, live", "success", 6000)

    def _market(self) -> None:
        """Four instruments in a 2x2 grid; the traded one with volume and a watermark."""
        v = self.v
        v.set_layout("2x2")
        self.bars = self.main.history(HISTORY)
        v.create_candlestick_series(
            "main",
            {"upColor": UP, "downColor": DOWN, "borderVisible": False, "wickUpColor": UP, "wickDownColor": DOWN},
            name="DEMO/USD",
        )
        v.set_series_data("main", self.bars)
        v.set_volume_data("main", self.bars)
        v.set_watermark("DEMO/USD", color="rgba(255, 255, 255, 0.06)", font_size=40)
        for chart_id, series_id, name, market, kind in self.others:
            self._other_series(chart_id, series_id, name, market, kind)

    def _other_series(self, chart_id: str, series_id: str, name: str, market: Market, kind: str) -> None:
        bars = market.history(HISTORY)
        if kind == "candles":
            self.v.create_candlestick_series(
                series_id, {"upColor": UP, "downColor": DOWN}, name=name, chart_id=chart_id
            )
            self.v.set_series_data(series_id, bars, chart_id)
        elif kind == "area":
            self.v.create_area_series(
                series_id,
                {
                    "lineColor": "#2962ff",
                    "topColor": "rgba(41, 98, 255, 0.4)",
                    "bottomColor": "rgba(41, 98, 255, 0.02)",
                },
                name=name,
                chart_id=chart_id,
            )
            self.v.set_series_data(series_id, [{"time": b["time"], "value": b["close"]} for b in bars], chart_id)
        else:
            self.v.create_line_series(
                series_id,
                {
                    "color": "#ffb74d",
                    "lineWidth": 2,
                    "priceFormat": {"type": "price", "precision": market.decimals, "minMove": 10**-market.decimals},
                },
                name=name,
                chart_id=chart_id,
            )
            self.v.set_series_data(series_id, [{"time": b["time"], "value": b["close"]} for b in bars], chart_id)

    def _drawings(self) -> None:
        """Markers at moving-average crossovers, RSI levels and a resistance line, a range box, a
        support trend line and a planned long position, all taken from the history. The box, the trend
        line and the position (whose card stands left of its start) each get their own stretch of the
        last 175 bars, so that none covers another in the window's 2x2 grid."""
        v, bars, scenes = self.v, self.bars, self.scenes
        if "markers" in scenes:
            v.add_markers_bulk("main", self._crossover_markers())
        if "price-lines" in scenes:
            if "indicators" in scenes:
                # The built-in RSI's line is the series "rsi".
                for name, level, colour in (("high", 70, DOWN), ("low", 30, UP)):
                    v.create_price_line(
                        "rsi",
                        f"rsi-{name}",
                        {
                            "price": level,
                            "color": colour,
                            "lineWidth": 1,
                            "lineStyle": 2,
                            "axisLabelVisible": False,
                        },
                    )
            v.create_price_line(
                "main",
                "resistance",
                {
                    "price": max(b["high"] for b in bars[-120:]),
                    "color": DOWN,
                    "lineWidth": 1,
                    "lineStyle": 2,
                    "title": "Resistance",
                },
            )
        if "box" in scenes:
            box = bars[-125:-95]
            v.create_box(
                "range",
                box[0]["time"],
                max(b["high"] for b in box),
                min(b["low"] for b in box),
                box[-1]["time"],
                color="rgba(41, 98, 255, 0.12)",
                border_color="#2962ff",
                text="Range",
            )
        if "trend-line" in scenes:
            first = min(bars[-175:-150], key=lambda b: b["low"])
            second = min(bars[-145:-130], key=lambda b: b["low"])
            v.create_line_tool(
                "support",
                "trendline",
                first["time"],
                first["low"],
                second["time"],
                second["low"],
                color="#00e5ff",
                width=2,
                text="Support",
            )
        if "position" in scenes:
            entry_bar = bars[-35]
            entry = entry_bar["close"]
            v.create_position(
                "plan",
                entry,
                round(entry * 1.02, 2),
                round(entry * 0.99, 2),
                start_time=entry_bar["time"],
                end_time=bars[-3]["time"],
                type="long",
                quantity=2,
            )

    def _crossover_markers(self) -> List[Dict[str, Any]]:
        closes = [b["close"] for b in self.bars]
        fast, slow = sma(closes, 9), sma(closes, 20)
        markers = []
        for i in range(1, len(self.bars)):
            if None in (fast[i - 1], slow[i - 1], fast[i], slow[i]):
                continue
            if fast[i - 1] <= slow[i - 1] and fast[i] > slow[i]:
                markers.append(
                    {
                        "time": self.bars[i]["time"],
                        "position": "belowBar",
                        "shape": "arrowUp",
                        "color": UP,
                        "text": "X",
                        "id": f"x{i}",
                    }
                )
            elif fast[i - 1] >= slow[i - 1] and fast[i] < slow[i]:
                markers.append(
                    {
                        "time": self.bars[i]["time"],
                        "position": "aboveBar",
                        "shape": "arrowDown",
                        "color": DOWN,
                        "text": "X",
                        "id": f"x{i}",
                    }
                )
        return markers

    # indicators

    def add_indicator(self, kind: str, period: Optional[int] = None) -> Indicator:
        period = period or SCHEMAS[kind]["period"]["default"]
        ind = Indicator(f"{kind}-{next(self.counter)}", kind, period, next(COLOURS))
        options: Dict[str, Any] = {"color": ind.colour, "lineWidth": 2 if ind.overlay else 1, "priceLineVisible": False}
        if not ind.overlay:
            options["priceScaleId"] = f"pane_{ind.instance}"
        self.v.create_line_series(
            ind.series_id,
            options,
            name=ind.label,
            indicator=ind.instance,
            human_name=ind.label,
            indicator_type_name=kind,
            indicator_params={"period": period},
            indicator_metadata=SCHEMAS[kind],
            ind_type=kind,
        )
        if "catalogue" in self.scenes:
            self.v.register_indicator_metadata(ind.instance, {"period": period}, SCHEMAS[kind], ind_type=kind)
        self._send_points(ind)
        self.indicators[ind.instance] = ind
        return ind

    def _send_points(self, ind: Indicator) -> None:
        """The indicator's values over the bars so far, as its series' data."""
        self.v.set_series_data(
            ind.series_id,
            ind.points(self.bars),
            indicator=ind.instance,
            name=ind.label,
            human_name=ind.label,
            indicator_type_name=ind.kind,
        )

    def on_add_indicator(self, event: AddIndicatorEvent) -> None:
        if event.type not in CATALOGUE:
            self.v.show_notification(f"Unknown indicator {event.type}", "error")
            return
        with self.lock:
            self.add_indicator(event.type)

    def on_update_indicator(self, event: UpdateIndicatorEvent) -> None:
        with self.lock:
            ind = self.indicators.get(event.indicator)
            period = event.params.get("period")
            if ind is None or not isinstance(period, int) or period < 1:
                self.v.show_notification("The period must be a whole number of at least 1", "warning")
                return
            ind.period = period
            self._send_points(ind)

    def on_remove_indicator(self, event: RemoveIndicatorEvent) -> None:
        with self.lock:
            self.indicators.pop(event.indicator, None)

    # trading

    def on_trade(self, event: TradeEvent) -> None:
        with self.lock:
            qty = event.qty
            if not isinstance(qty, (int, float)) or qty <= 0:
                self.v.show_notification("Enter a quantity above 0", "error")
                return
            price = self.bars[-1]["close"]
            long = event.side == "buy"
            sign = 1 if long else -1
            tp = event.tp or round(price * (1 + sign * 0.01), 2)
            sl = event.sl or round(price * (1 - sign * 0.005), 2)
            position = {
                "id": f"P{next(self.counter)}",
                "side": event.side,
                "qty": qty,
                "entry": price,
                "price": price,
                "tp": tp,
                "sl": sl,
                "pnl": 0.0,
            }
            self.positions.append(position)
            if "position" in self.scenes:
                self.v.create_position(
                    position["id"],
                    price,
                    tp,
                    sl,
                    start_time=self.bars[-1]["time"],
                    type="long" if long else "short",
                    quantity=qty,
                )
            self._publish_positions()

    def on_close_position(self, event: ClosePositionEvent) -> None:
        with self.lock:
            position = next((p for p in self.positions if p["id"] == event.id), None)
            if position is not None:
                self._close(position, self.bars[-1]["close"])

    def _close(self, position: Dict[str, Any], price: float) -> None:
        self.positions.remove(position)
        self.history.append(
            {
                "side": position["side"],
                "qty": position["qty"],
                "entry": position["entry"],
                "exit": price,
                "pnl": self._pnl(position, price),
            }
        )
        if "position" in self.scenes:
            self.v.remove_position(position["id"])
        self.v.update_history(self.history)
        self._publish_positions()

    @staticmethod
    def _pnl(position: Dict[str, Any], price: float) -> float:
        sign = 1 if position["side"] == "buy" else -1
        return round(sign * (price - position["entry"]) * position["qty"], 2)

    def _publish_positions(self) -> None:
        price = self.bars[-1]["close"]
        for p in self.positions:
            p["price"], p["pnl"] = price, self._pnl(p, price)
        self.v.update_positions(self.positions)

    # the market moving

    def step(self) -> None:
        """One tick: every instrument trades once; indicators, positions and the panel follow."""
        with self.lock:
            bar = self.main.next_tick()
            new_bar = bar["time"] != self.bars[-1]["time"]
            if new_bar:
                self.bars.append(bar)
            else:
                self.bars[-1] = bar
            self.v.update_series_data("main", bar)
            self.v.update_volume_data("main", bar)
            for ind in self.indicators.values():
                points = ind.points(self.bars)
                if points and points[-1]["time"] == bar["time"]:
                    self.v.update_series_data(ind.series_id, points[-1])
            for chart_id, series_id, _, market, kind in self.others:
                other = market.next_tick()
                point = other if kind == "candles" else {"time": other["time"], "value": other["close"]}
                self.v.update_series_data(series_id, point, chart_id)
            for position in list(self.positions):
                long = position["side"] == "buy"
                hit_tp = bar["close"] >= position["tp"] if long else bar["close"] <= position["tp"]
                hit_sl = bar["close"] <= position["sl"] if long else bar["close"] >= position["sl"]
                if hit_tp or hit_sl:
                    self._close(position, bar["close"])
            if self.positions:
                self._publish_positions()
            if new_bar and "info" in self.scenes:
                self._info()

    def _info(self) -> None:
        closes = [b["close"] for b in self.bars]
        fast, slow = sma(closes, 9)[-1], sma(closes, 20)[-1]
        strength = rsi(closes, 14)[-1]
        change = (closes[-1] - closes[-30]) / closes[-30] * 100
        self.v.update_info_panel(
            {
                "Trend": "Bullish" if fast > slow else "Bearish",
                "Signal": "Buy" if strength < 35 else "Sell" if strength > 65 else "Neutral",
                "RSI": f"{strength:.1f}",
                "Regime": "Sideways" if abs(change) < 1 else "Trending",
            }
        )

    def run(self, duration: Optional[float]) -> None:
        deadline = None if duration is None else time.monotonic() + duration
        while self.v.alive and (deadline is None or time.monotonic() < deadline):
            time.sleep(self.main.tick)
            self.step()


def save_screen(v: Velmora, path: str) -> None:
    """The whole screen when an X display and ImageMagick's `import` are there, else chart 0."""
    display, grabber = os.environ.get("DISPLAY"), shutil.which("import")
    if display and grabber:
        result = subprocess.run([grabber, "-window", "root", path], capture_output=True)
        if result.returncode == 0:
            return
        log.warning("import failed (%s); saving chart 0 alone", result.stderr.decode(errors="replace").strip())
    with open(path, "wb") as f:
        f.write(v.screenshot("chart-0"))


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="velmora-demo", description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--velmora",
        metavar="PATH",
        help="the velmora binary (default: $VELMORA_BIN, else velmora on PATH, else build/velmora)",
    )
    parser.add_argument(
        "--duration", type=float, metavar="SECONDS", help="stop after this long (default: when the window is closed)"
    )
    parser.add_argument("--screenshot", metavar="PNG", help="save a screenshot at the end, then close")
    parser.add_argument("--tick", type=float, default=0.25, metavar="SECONDS", help="time between trades")
    parser.add_argument("--seed", type=int, default=7, help="seed of the synthetic market")
    parser.add_argument(
        "--scenes",
        default=",".join(DEFAULT_SCENES),
        help=f"what to show, from {','.join(SCENES)} (default: %(default)s)",
    )
    parser.add_argument("--quiet", action="store_true", help="log warnings and errors only")
    args = parser.parse_args(argv)
    scenes = [name for name in args.scenes.split(",") if name]
    unknown = set(scenes) - set(SCENES)
    if unknown:
        parser.error(f"unknown scenes {', '.join(sorted(unknown))}; the scenes are {', '.join(SCENES)}")
    logging.basicConfig(
        level=logging.WARNING if args.quiet else logging.INFO, format="%(asctime)s %(name)s %(levelname)s %(message)s"
    )
    duration = args.duration
    if args.screenshot and duration is None:
        duration = 8.0
    try:
        with Velmora.start(args.velmora) as v:
            v.confirm()  # nothing is sent before the page listens
            demo = Demo(v, seed=args.seed, tick=args.tick, scenes=scenes)
            demo.setup()
            demo.run(duration)
            if args.screenshot and v.alive:
                v.confirm(timeout=120)  # the page has caught up with every command sent
                time.sleep(0.5)  # and drawn them
                save_screen(v, args.screenshot)
                log.info("screenshot saved to %s", args.screenshot)
    except VelmoraClosed as exc:
        log.error("%s", exc)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
