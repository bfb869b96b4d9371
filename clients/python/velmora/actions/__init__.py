"""One method per inbound action.

Arguments are named as the fields on the wire, in snake case (`chart_id` is `chartId`,
`human_name` is `humanName`); fields given as None are left out of the command so that the page
applies its own defaults. Every method builds one command and hands it to `send`; anything not
covered here can be sent raw with `send({...})`.

Series are addressed by their `id`; position tools, boxes, line tools, markers, price lines and
indicators by their own ids. Charts are "chart-0" to "chart-3".
"""
from __future__ import annotations

from typing import Dict

from .base import WIRE_NAMES as _WIRE_NAMES  # noqa: F401 (the catalogue test reads it)
from .drawings import DrawingActions
from .indicators import IndicatorActions
from .panels import PanelActions
from .plot import PlotActions

__all__ = ["ACTION_METHODS", "Actions"]


class Actions(PlotActions, DrawingActions, PanelActions, IndicatorActions):
    """The inbound actions; `send` is provided by the class that mixes this in."""


# Public methods of Actions that are not an action of their own name.
_NOT_ACTIONS = frozenset({"send", "plot", "ensure_pane_layout", "add_indicator"})

ACTION_METHODS: Dict[str, str] = {
    "ensurePaneLayout": "ensure_pane_layout",
    **{
        name: name
        for name in dir(Actions)
        if not name.startswith("_") and name not in _NOT_ACTIONS and callable(getattr(Actions, name))
    },
}
"""Action name to the method that sends it: the whole inbound vocabulary."""
