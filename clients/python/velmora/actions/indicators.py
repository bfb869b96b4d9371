"""Indicators: the search catalogue, their parameters and settings dialog, their removal."""
from __future__ import annotations

from typing import Any, Mapping, Optional

from .base import ActionBase, Options, wire_fields


class IndicatorActions(ActionBase):
    # --- indicators ------------------------------------------------------------------------------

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
