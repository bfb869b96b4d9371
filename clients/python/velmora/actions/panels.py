"""The window's panels, notifications and screenshots."""
from __future__ import annotations

from typing import Any, Mapping, Optional

from .. import frames
from .base import ActionBase, Points, wire_fields


class PanelActions(ActionBase):
    # --- panels and notifications ----------------------------------------------------------------

    def hide_loading(self) -> None:
        """Hides the loading screen."""
        self._act("hide_loading")

    def show_notification(
        self, message: str, type: str = "info", duration: Optional[int] = None, text_color: Optional[str] = None
    ) -> None:
        """type "success", "error", "warning" or "info"; duration in ms (3000 by default)."""
        self._act(
            "show_notification",
            data=wire_fields(dict(message=message, type=type, duration=duration, text_color=text_color)),
        )

    def update_info_panel(self, data: Mapping[str, Any]) -> None:
        """Rows of the info panel, name to value; shows the panel."""
        self._act("update_info_panel", data=dict(data))

    def set_info_panel_visibility(self, visible: bool) -> None:
        """Shows or hides the info panel."""
        self._act("set_info_panel_visibility", data={"visible": bool(visible)})

    def set_legend_visibility(self, visible: bool) -> None:
        """Shows or hides the legends of all charts."""
        self._act("set_legend_visibility", data={"visible": bool(visible)})

    def set_trading_visibility(self, visible: bool) -> None:
        """Shows or hides the execution panel and the positions panel."""
        self._act("set_trading_visibility", data={"visible": bool(visible)})

    def update_positions(self, data: Points) -> None:
        """The open positions: `id`, `side`, `qty`, `entry`, `price`, `tp`, `sl`, `pnl`."""
        self._act("update_positions", data=frames.to_points(data, timed=False))

    def update_history(self, data: Points) -> None:
        """The closed trades: `side`, `qty`, `entry`, `exit`, `pnl`."""
        self._act("update_history", data=frames.to_points(data, timed=False))

    def take_screenshot(self, chart_id: str = "chart-0", filename: Optional[str] = None) -> None:
        """Asks for a "screenshot" event; `screenshot()` does this and waits for the image."""
        self._act("take_screenshot", chart_id, filename=filename)

    def take_window_screenshot(self, filename: Optional[str] = None) -> None:
        """Asks for a "screenshot" event of the whole window (its `chartId` is "window"), captured by
        the native web view with every panel and overlay; `window_screenshot()` does this and waits."""
        self._act("take_window_screenshot", filename=filename)
