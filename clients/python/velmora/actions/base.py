"""What every group of action methods shares: the arguments' wire names, the chart ids, one command
built and handed to `send`, and the record of the series this client created."""
from __future__ import annotations

import re
from typing import Any, Dict, Mapping, Optional, Tuple

Options = Mapping[str, Any]
Points = Any  # a list of point dicts, a pandas DataFrame, or a pandas Series of values
Point = Any  # a point dict, or a pandas Series (one row)

_CHART_ID = re.compile(r"chart-[0-3]")

# Wire names of the snake-case keyword arguments that differ from them.
WIRE_NAMES = {
    "chart_id": "chartId",
    "human_name": "humanName",
    "indicator_type_name": "indicatorTypeName",
    "indicator_type": "indicatorType",
    "indicator_params": "indicatorParams",
    "indicator_metadata": "indicatorMetadata",
    "scale_id": "scaleId",
    "auto_scale": "autoScale",
    "invert_scale": "invertScale",
    "scale_margins": "scaleMargins",
    "font_size": "fontSize",
    "horz_align": "horzAlign",
    "vert_align": "vertAlign",
    "from_": "from",
    "series_id": "seriesId",
}


def wire_fields(values: Mapping[str, Any]) -> Dict[str, Any]:
    """The given (not None) values under their wire names."""
    return {WIRE_NAMES.get(name, name): value for name, value in values.items() if value is not None}


def checked_chart(chart_id: str) -> str:
    if not isinstance(chart_id, str) or not _CHART_ID.fullmatch(chart_id):
        raise ValueError(f"chart_id must be one of chart-0 to chart-3, not {chart_id!r}")
    return chart_id


class CreatedSeries:
    """Series id -> (chart id, indicator id) of the series this client created and has not removed."""

    def __init__(self) -> None:
        self._charts: Dict[str, Tuple[str, Optional[str]]] = {}

    def __contains__(self, id: object) -> bool:
        return id in self._charts

    def get(self, id: str) -> Optional[Tuple[str, Optional[str]]]:
        return self._charts.get(id)

    def add(self, id: str, chart_id: str, indicator: Optional[str]) -> None:
        self._charts[id] = (chart_id, indicator)

    def forget(self, chart_id: Optional[str] = None, indicator: Optional[str] = None, id: Optional[str] = None) -> None:
        """Forgets series `id`, every series of `chart_id` (when no id or indicator is given), or
        every series of the indicator `indicator`."""
        for key, (chart, owner) in list(self._charts.items()):
            if (
                key == id
                or (chart_id is not None and chart == chart_id and id is None and indicator is None)
                or (indicator is not None and owner == indicator)
            ):
                self._charts.pop(key, None)


class ActionBase:
    """Builds commands and hands them to `send`, which the class that mixes the actions in provides."""

    def __init__(self) -> None:
        self._created_series = CreatedSeries()

    def send(self, command: Mapping[str, Any]) -> None:  # pragma: no cover - provided by Velmora
        raise NotImplementedError

    def _act(self, action: str, chart_id: Optional[str] = None, **fields: Any) -> None:
        command: Dict[str, Any] = {"action": action}
        if chart_id is not None:
            command["chartId"] = checked_chart(chart_id)
        command.update(wire_fields(fields))
        self.send(command)

    def _forget_series(
        self, chart_id: Optional[str] = None, indicator: Optional[str] = None, id: Optional[str] = None
    ) -> None:
        self._created_series.forget(chart_id, indicator, id)
