"""Indicators: the window's built-in ones, the search catalogue, parameters and settings dialog, removal."""
from __future__ import annotations

from typing import Any, Mapping, Optional

from .base import ActionBase, Options, checked_chart, wire_fields

BUILTIN_INDICATORS = ("sma", "ema", "wma", "vwap", "bollinger", "rsi", "macd", "stochastic", "atr", "volume_sma")


class IndicatorActions(ActionBase):
    # --- indicators ------------------------------------------------------------------------------

    def create_indicator(
        self,
        id: str,
        indicator: str,
        type: str,
        params: Optional[Options] = None,
        options: Optional[Options] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """A built-in indicator the window computes itself from series `id`, live on every tick.

        `type` is one of "sma", "ema", "wma", "vwap", "bollinger", "rsi", "macd", "stochastic",
        "atr", "volume_sma"; its lines are series `indicator` or `indicator:line`."""
        self._act(
            "create_indicator",
            chart_id,
            id=id,
            indicator=indicator,
            type=type,
            params=None if params is None else dict(params),
            options=None if options is None else dict(options),
        )

    def add_indicator(
        self,
        type: str,
        *,
        series: Optional[str] = None,
        chart: str = "chart-0",
        indicator: Optional[str] = None,
        options: Optional[Options] = None,
        **params: Any,
    ) -> str:
        """Adds a built-in indicator over a chart's series and returns its id: `add_indicator("rsi",
        period=14)`, `add_indicator("bollinger", period=20, stddev=2)`, `add_indicator("macd")`.

        `series` defaults to what `plot` drew on `chart`; `indicator` to the type, numbered when that
        id was used ("rsi-2"). The window computes it (create_indicator)."""
        chart = checked_chart(chart)
        if type not in BUILTIN_INDICATORS:
            raise ValueError(f"type is one of {', '.join(BUILTIN_INDICATORS)}, not {type!r}")
        if series is None:
            series = getattr(self, "_plotted", {}).get(chart)
        if series is None:
            raise ValueError(f"no series to compute {type} from on {chart}: plot one first or name it with series=")
        used = self.__dict__.setdefault("_indicator_ids", set())
        if indicator is None:
            number = 1
            while (type if number == 1 else f"{type}-{number}") in used:
                number += 1
            indicator = type if number == 1 else f"{type}-{number}"
        used.add(indicator)
        self.create_indicator(series, indicator, type, params or None, options, chart_id=chart)
        return indicator

    def set_available_indicators(self, data: Mapping[str, Mapping[str, Any]]) -> None:
        """The search catalogue: type id to {"name": ..., "is_overlay": ...}."""
        self._act("set_available_indicators", data={k: dict(v) for k, v in data.items()})

    def register_indicator_metadata(
        self,
        indicator: str,
        params: Optional[Options] = None,
        schema: Optional[Options] = None,
        owner_id: Any = None,
        ind_type: Any = None,
    ) -> None:
        """Parameters and parameter schema ({name: {"type", "default", "min", "max", "step"}})."""
        self._act(
            "register_indicator_metadata",
            indicator=indicator,
            data=wire_fields(dict(params=params, schema=schema, owner_id=owner_id, ind_type=ind_type)),
        )

    def update_indicator(self, indicator: str, params: Options) -> None:
        """Stores new parameters; the page answers with an "update_indicator" event."""
        self._act("update_indicator", indicator=indicator, params=dict(params))

    def remove_indicator(self, indicator: str, chart_id: str = "chart-0") -> None:
        """Removes the indicator's series and legend group; answered by a "remove_indicator" event."""
        self._act("remove_indicator", chart_id, indicator=indicator)
        self._forget_series(indicator=indicator)

    def open_indicator_settings(self, indicator: str) -> None:
        """Opens the settings dialog of the indicator instance."""
        self._act("open_indicator_settings", indicator=indicator)
