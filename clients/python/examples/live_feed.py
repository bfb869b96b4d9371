"""A live feed: a synthetic market ticks into the chart; BUY and SELL open positions, closing them books
the profit.

    python3 live_feed.py

Streams a bar update every 0.25 s, far below the rate the window takes (see the client's README).
"""
import itertools
import os

from velmora import ClosePositionEvent, Market, TradeEvent, Velmora

SHOT = os.environ.get("VELMORA_EXAMPLE_SCREENSHOT")  # the tests: save the whole window there and end


class Desk:
    """Open positions and closed trades, shown in the window's panels."""

    def __init__(self, v, market):
        self.v, self.market, self.open, self.history = v, market, {}, []
        self.ids = itertools.count(1)

    def on_trade(self, event: TradeEvent):
        if not event.qty or event.qty <= 0:
            self.v.show_notification("Enter a quantity first", "error")
            return
        price, pid = self.market.price, f"p{next(self.ids)}"
        self.open[pid] = {"id": pid, "side": event.side, "qty": event.qty, "entry": round(price, 2)}
        sign = 1 if event.side == "buy" else -1
        tp = event.tp or round(price * (1 + 0.01 * sign), 2)
        sl = event.sl or round(price * (1 - 0.005 * sign), 2)
        self.v.create_position(
            pid,
            price,
            tp,
            sl,
            start_time=self.market.bar["time"],
            quantity=event.qty,
            type="long" if sign > 0 else "short",
        )
        self.v.show_notification(f"{event.side.upper()} {event.qty:g} at {price:.2f}", "success")
        self.refresh()

    def on_close(self, event: ClosePositionEvent):
        position = self.open.pop(event.id, None)
        if position is None:
            return
        self.v.remove_position(event.id)
        self.history.append({**position, "exit": round(self.market.price, 2), "pnl": self.pnl(position)})
        self.v.update_history(self.history)
        self.refresh()

    def pnl(self, position):
        sign = 1 if position["side"] == "buy" else -1
        return round(sign * (self.market.price - position["entry"]) * position["qty"], 2)

    def refresh(self):
        self.v.update_positions(
            [{**p, "price": round(self.market.price, 2), "pnl": self.pnl(p)} for p in self.open.values()]
        )


def main():
    market = Market(seed=3)
    with Velmora.start() as v:
        v.confirm()
        v.set_trading_visibility(True)
        series = v.plot(market.history(200), volume=True, title="DEMO")
        desk = Desk(v, market)
        v.on("trade", desk.on_trade)
        v.on("close_position", desk.on_close)
        for tick, bar in enumerate(market.live(count=12 if SHOT else None)):
            v.update_series_data(series, bar)
            v.update_volume_data(series, bar)
            if desk.open and tick % 4 == 0:
                desk.refresh()
        if SHOT:
            with open(SHOT, "wb") as f:
                f.write(v.window_screenshot(timeout=60))


if __name__ == "__main__":
    main()
