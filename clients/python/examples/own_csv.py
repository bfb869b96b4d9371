"""Your own CSV as candles with volume, a marker, a price line, a box, a trend line and a watermark.

    python3 own_csv.py [FILE.csv]        # data/prices.csv when no file is given

Any file with a date column and open/high/low/close[/volume] columns works, whatever their case.
"""
import os
import sys

from velmora import Velmora, frames

SHOT = os.environ.get("VELMORA_EXAMPLE_SCREENSHOT")  # the tests: save the whole window there and end

path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data", "prices.csv")
table = frames.series_table(frames.read_file(path))  # read and checked before the window opens
times, closes = table.times, table.column("close")
highs, lows = table.column("high"), table.column("low")

with Velmora.start() as v:
    v.confirm()  # the page listens
    v.configure_chart({"layout": {"background": {"color": "#0f1419"}}, "timeScale": {"rightOffset": 4}})
    series = v.plot(table, volume=True, title=os.path.basename(path))
    top = max(range(len(closes)), key=closes.__getitem__)
    v.add_markers_bulk(
        series,
        [
            {
                "time": times[top],
                "position": "aboveBar",
                "shape": "arrowDown",
                "color": "#ffb300",
                "text": "highest close",
            }
        ],
    )
    v.create_price_line(series, "last", {"price": closes[-1], "color": "#42a5f5", "title": "last"})
    v.create_box(
        "recent",
        times[-20],
        max(highs[-20:]),
        min(lows[-20:]),
        times[-1],
        color="rgba(66,165,245,0.12)",
        border_color="#42a5f5",
        text="last 20 bars",
    )
    v.create_line_tool("trend", "trendline", times[0], closes[0], times[-1], closes[-1], color="#ab47bc", width=2)
    v.set_watermark("MY DATA", color="rgba(255,255,255,0.07)", font_size=56)
    if SHOT:
        with open(SHOT, "wb") as f:
            f.write(v.window_screenshot(timeout=60))
    else:
        v.wait()  # until the window is closed
