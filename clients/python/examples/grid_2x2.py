"""Four markets in a 2x2 grid with their time ranges and crosshairs in sync.

    python3 grid_2x2.py
"""
import os

from velmora import Market, Velmora

SHOT = os.environ.get("VELMORA_EXAMPLE_SCREENSHOT")  # the tests: save the whole window there and end

with Velmora.start() as v:
    v.confirm()
    v.set_layout("2x2")
    start = 1704067200  # the same hours on every chart, so that sync lines them up
    for number, (name, price) in enumerate([("AAA", 120.0), ("BBB", 48.5), ("CCC", 0.82), ("DDD", 3150.0)]):
        market = Market(price, seed=number, interval=3600, start_time=start + 240 * 3600)
        chart = f"chart-{number}"
        v.plot(market.history(240), volume=number % 2 == 0, title=name, chart=chart)
        v.set_watermark(name, color="rgba(255,255,255,0.08)", font_size=40, chart_id=chart)
    v.set_sync(True)
    if SHOT:
        with open(SHOT, "wb") as f:
            f.write(v.window_screenshot(timeout=60))
    else:
        v.wait()
