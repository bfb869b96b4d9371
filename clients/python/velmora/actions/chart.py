"""Layout, chart appearance, time zone and the time scale."""
from __future__ import annotations

from typing import Mapping, Optional

from .base import ActionBase, Options, wire_fields


class ChartActions(ActionBase):
    # --- layout and chart appearance -------------------------------------------------------------

    def set_layout(self, layout: str = "single") -> None:
        """ "single", "2x1", "1x2", "1p2" or "2x2"; also hides the loading screen."""
        self._act("set_layout", layout=layout)

    def configure_chart(self, data: Options, chart_id: str = "chart-0") -> None:
        """Chart options of lightweight-charts, applied as given."""
        self._act("configure_chart", chart_id, data=dict(data))

    def configure_price_scale(
        self,
        scale_id: str = "right",
        mode: Optional[int] = None,
        auto_scale: Optional[bool] = None,
        invert_scale: Optional[bool] = None,
        scale_margins: Optional[Mapping[str, float]] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """mode: 0 normal, 1 logarithmic, 2 percentage, 3 indexed to 100."""
        self._act(
            "configure_price_scale",
            chart_id,
            data=wire_fields(
                dict(
                    scale_id=scale_id,
                    mode=mode,
                    auto_scale=auto_scale,
                    invert_scale=invert_scale,
                    scale_margins=scale_margins,
                )
            ),
        )

    def set_crosshair_mode(self, mode: int, chart_id: str = "chart-0") -> None:
        """0 normal, 1 magnet, 2 hidden."""
        self._act("set_crosshair_mode", chart_id, data={"mode": mode})

    def set_watermark(
        self,
        text: str,
        color: Optional[str] = None,
        font_size: Optional[float] = None,
        horz_align: Optional[str] = None,
        vert_align: Optional[str] = None,
        chart_id: str = "chart-0",
    ) -> None:
        """A text watermark across the chart (`horz_align` left/center/right, `vert_align` top/center/bottom)."""
        self._act(
            "set_watermark",
            chart_id,
            data=wire_fields(
                dict(text=text, color=color, font_size=font_size, horz_align=horz_align, vert_align=vert_align)
            ),
        )

    def set_timezone(self, timezone: str) -> None:
        """The IANA time zone of every time label on all charts."""
        self._act("set_timezone", data={"timezone": timezone})

    def set_tooltip(self, enabled: bool) -> None:
        """Turns the floating tooltip over the charts on or off."""
        self._act("set_tooltip", data={"enabled": bool(enabled)})

    def set_sync(self, enabled: bool) -> None:
        """Couples the visible ranges and crosshairs of the shown charts."""
        self._act("set_sync", data={"enabled": bool(enabled)})

    def ensure_pane_layout(self, chart_id: str = "chart-0") -> None:
        """Lays out the indicator bands below the chart's price area again."""
        self._act("ensurePaneLayout", chart_id)

    # --- time scale ------------------------------------------------------------------------------

    def fit_content(self, chart_id: str = "chart-0") -> None:
        """Fits the time scale to all data of the chart."""
        self._act("fit_content", chart_id)

    def set_visible_range(self, from_: float, to: float, chart_id: str = "chart-0") -> None:
        """Shows the time range from `from_` to `to` (UNIX seconds)."""
        self._act("set_visible_range", chart_id, data=wire_fields(dict(from_=from_, to=to)))
