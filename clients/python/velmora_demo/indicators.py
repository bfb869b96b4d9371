"""The demo's own indicators: the catalogue entry it adds to the search box (an indicator the window
does not have built in), its parameter schema and the arithmetic over closing prices that the demo's
markers and info panel use for their signals. The standard indicators on its charts are the window's
built-in ones (`create_indicator`), which the window computes and keeps live itself."""
from __future__ import annotations

import itertools
from typing import Any, Dict, List, Optional

# The indicators this program computes itself, as the search box lists them.
# The search box lists the window's built-ins after these.
CATALOGUE = {
    "momentum": {"name": "Momentum", "is_overlay": False},
}
SCHEMAS = {
    "sma": {"period": {"type": "int", "default": 20, "min": 2, "max": 200, "step": 1}},
    "ema": {"period": {"type": "int", "default": 50, "min": 2, "max": 200, "step": 1}},
    "rsi": {"period": {"type": "int", "default": 14, "min": 2, "max": 100, "step": 1}},
    "momentum": {"period": {"type": "int", "default": 10, "min": 1, "max": 100, "step": 1}},
}
COLOURS = itertools.cycle(["#f5c542", "#29b6f6", "#ab47bc", "#ff7043", "#66bb6a", "#ec407a"])


# --- arithmetic ----------------------------------------------------------------------------------


def sma(values: List[float], period: int) -> List[Optional[float]]:
    out: List[Optional[float]] = [None] * len(values)
    total = 0.0
    for i, v in enumerate(values):
        total += v
        if i >= period:
            total -= values[i - period]
        if i >= period - 1:
            out[i] = round(total / period, 4)
    return out


def ema(values: List[float], period: int) -> List[Optional[float]]:
    out: List[Optional[float]] = [None] * len(values)
    k, current = 2.0 / (period + 1), None
    for i, v in enumerate(values):
        current = v if current is None else v * k + current * (1 - k)
        if i >= period - 1:
            out[i] = round(current, 4)
    return out


def rsi(values: List[float], period: int) -> List[Optional[float]]:
    out: List[Optional[float]] = [None] * len(values)
    gain = loss = 0.0
    for i in range(1, len(values)):
        change = values[i] - values[i - 1]
        up, down = max(change, 0.0), max(-change, 0.0)
        if i <= period:
            gain += up / period
            loss += down / period
        else:
            gain = (gain * (period - 1) + up) / period
            loss = (loss * (period - 1) + down) / period
        if i >= period:
            out[i] = 100.0 if loss == 0 else round(100 - 100 / (1 + gain / loss), 2)
    return out


def momentum(values: List[float], period: int) -> List[Optional[float]]:
    return [None if i < period else round(v - values[i - period], 4) for i, v in enumerate(values)]


FORMULAS = {"sma": sma, "ema": ema, "rsi": rsi, "momentum": momentum}


class Indicator:
    """One indicator instance on chart 0: its series, parameters and where it is drawn."""

    def __init__(self, instance: str, kind: str, period: int, colour: str):
        self.instance, self.kind, self.period, self.colour = instance, kind, period, colour
        self.series_id = f"{instance}-line"

    @property
    def overlay(self) -> bool:
        return CATALOGUE[self.kind]["is_overlay"]

    @property
    def label(self) -> str:
        return f"{self.kind.upper()} ({self.period})"

    def points(self, bars: List[Dict[str, Any]]) -> List[Dict[str, Any]]:
        values = FORMULAS[self.kind]([b["close"] for b in bars], self.period)
        return [{"time": b["time"], "value": v} for b, v in zip(bars, values) if v is not None]
