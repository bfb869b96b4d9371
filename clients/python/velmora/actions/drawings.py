"""What is drawn over the series: markers, price lines, segmented lines and bands, position tools,
boxes and line tools."""
from __future__ import annotations

from typing import Any, Optional, Sequence

from .. import frames
from .base import ActionBase, Options, Points, wire_fields


class DrawingActions(ActionBase):
    # --- markers and price lines -----------------------------------------------------------------

    def add_marker(self, id: str, data: Options, chart_id: str = "chart-0") -> None:
        """One marker (`time`, `position`, `shape`, `color`, optional `text`, `size`, `id`)."""
        self._act("add_marker", chart_id, id=id, data=dict(data))

    def add_markers_bulk(self, id: str, data: Sequence[Options], chart_id: str = "chart-0") -> None:
        """Replaces the markers of series `id` (ascending `time`)."""
        self._act("add_markers_bulk", chart_id, id=id, data=frames.to_points(data))

    def update_marker(self, id: str, marker_id: Any, data: Options, chart_id: str = "chart-0") -> None:
        """Merges `data` into the marker `marker_id` of series `id`."""
        self._act("update_marker", chart_id, id=id, marker_id=marker_id, data=dict(data))

    def remove_marker(self, id: str, marker_id: Any, chart_id: str = "chart-0") -> None:
        """Removes the marker `marker_id` of series `id`."""
        self._act("remove_marker", chart_id, id=id, marker_id=marker_id)

    def remove_all_markers(self) -> None:
        """Removes the markers of every series on every chart."""
        self._act("remove_all_markers")

    def create_price_line(self, id: str, line_id: str, options: Options, chart_id: str = "chart-0") -> None:
        """A horizontal line on series `id` (`price`, `color`, `lineWidth`, `lineStyle`, `title`...)."""
        self._act("create_price_line", chart_id, id=id, line_id=line_id, options=dict(options))

    def update_price_line(self, line_id: str, options: Options) -> None:
        """Merges `options` into the price line `line_id`."""
        self._act("update_price_line", line_id=line_id, options=dict(options))

    def remove_price_line(self, line_id: str) -> None:
        """Removes the price line `line_id`."""
        self._act("remove_price_line", line_id=line_id)

    # --- segmented lines and bands ---------------------------------------------------------------

    def create_segmented_line(
        self, id: str, data: Points, options: Optional[Options] = None, chart_id: str = "chart-0"
    ) -> None:
        """Draws series `id` as segments coloured per point (`time`, `value`, `color`)."""
        self._act("create_segmented_line", chart_id, id=id, options=options, data=frames.to_points(data))

    def create_segmented_band(
        self, id: str, data: Points, options: Optional[Options] = None, chart_id: str = "chart-0"
    ) -> None:
        """A band over series `id` from points with `time`, `top`, `bottom`, `color`."""
        self._act("create_segmented_band", chart_id, id=id, options=options, data=frames.to_points(data))

    # --- position tools, boxes, line tools -------------------------------------------------------

    def create_position(
        self,
        id: str,
        entry_price: float,
        tp_price: float,
        sl_price: float,
        start_time: Optional[float] = None,
        end_time: Optional[float] = None,
        type: Optional[str] = None,
        quantity: Optional[float] = None,
        visible: Optional[bool] = None,
        chart_id: str = "chart-0",
        locked: Optional[bool] = None,
    ) -> None:
        """A position tool; `type` "long" for a long position, anything else is short. The person can
        move and reshape it in the window unless `locked` is True."""
        self._act(
            "create_position",
            chart_id,
            id=id,
            data=wire_fields(
                dict(
                    entry_price=entry_price,
                    tp_price=tp_price,
                    sl_price=sl_price,
                    start_time=start_time,
                    end_time=end_time,
                    type=type,
                    quantity=quantity,
                    visible=visible,
                    locked=locked,
                )
            ),
        )

    def update_position(self, id: str, **data: Any) -> None:
        """Changes the given fields of a position tool (entry_price=..., visible=False, ...)."""
        self._act("update_position", id=id, data=data)

    def remove_position(self, id: str) -> None:
        """Removes position tool `id`."""
        self._act("remove_position", id=id)

    def remove_all_positions(self) -> None:
        """Removes every position tool on every chart."""
        self._act("remove_all_positions")

    def create_box(
        self,
        id: str,
        start_time: float,
        top_price: Optional[float] = None,
        bottom_price: Optional[float] = None,
        end_time: Optional[float] = None,
        *,
        start_price: Optional[float] = None,
        end_price: Optional[float] = None,
        color: Optional[str] = None,
        border_color: Optional[str] = None,
        border_width: Optional[float] = None,
        border_style: Optional[str] = None,
        visible: Optional[bool] = None,
        text: Optional[str] = None,
        text_color: Optional[str] = None,
        chart_id: str = "chart-0",
        locked: Optional[bool] = None,
    ) -> None:
        """A rectangle from `start_time` to `end_time` (absent: the right edge) between two prices.
        The person can move, reshape and delete it in the window (the client hears it as
        DrawingChangedEvent / DrawingRemovedEvent) unless `locked` is True."""
        self._act(
            "create_box",
            chart_id,
            id=id,
            data=wire_fields(
                dict(
                    start_time=start_time,
                    end_time=end_time,
                    top_price=top_price,
                    bottom_price=bottom_price,
                    start_price=start_price,
                    end_price=end_price,
                    color=color,
                    border_color=border_color,
                    border_width=border_width,
                    border_style=border_style,
                    visible=visible,
                    text=text,
                    text_color=text_color,
                    locked=locked,
                )
            ),
        )

    def update_box(self, id: str, **data: Any) -> None:
        """Changes the given fields of box `id` (same names as `create_box`, e.g. top_price=...)."""
        self._act("update_box", id=id, data=data)

    def remove_box(self, id: str) -> None:
        """Removes box `id`."""
        self._act("remove_box", id=id)

    def remove_all_boxes(self) -> None:
        """Removes every box on every chart."""
        self._act("remove_all_boxes")

    def create_line_tool(
        self,
        id: str,
        type: str,
        start_time: float,
        start_price: float,
        end_time: float,
        end_price: float,
        *,
        color: Optional[str] = None,
        width: Optional[float] = None,
        style: Optional[int] = None,
        text: Optional[str] = None,
        extended: Optional[bool] = None,
        visible: Optional[bool] = None,
        chart_id: str = "chart-0",
        locked: Optional[bool] = None,
    ) -> None:
        """`type` "trendline", "ray" or "fib"; `style` 1 dashed, 2 dotted. The person can drag it
        in the window unless `locked` is True."""
        self._act(
            "create_line_tool",
            chart_id,
            id=id,
            data=wire_fields(
                dict(
                    type=type,
                    start_time=start_time,
                    start_price=start_price,
                    end_time=end_time,
                    end_price=end_price,
                    color=color,
                    width=width,
                    style=style,
                    text=text,
                    extended=extended,
                    visible=visible,
                    locked=locked,
                )
            ),
        )

    def update_line_tool(self, id: str, **data: Any) -> None:
        """Changes the given fields of line tool `id` (same names as `create_line_tool`)."""
        self._act("update_line_tool", id=id, data=data)

    def remove_line_tool(self, id: str) -> None:
        """Removes line tool `id`."""
        self._act("remove_line_tool", id=id)

    def remove_all_line_tools(self) -> None:
        """Removes every line tool on every chart."""
        self._act("remove_all_line_tools")

    # --- the drawing toolbar and price alerts ----------------------------------------------------

    def set_drawing_tools(self, visible: bool) -> None:
        """Shows or hides the drawing toolbar at the left edge of the chart grid."""
        self._act("set_drawing_tools", visible=visible)

    def create_alert(
        self, series_id: str, id: str, price: float, condition: str = "crossing", chart_id: str = "chart-0"
    ) -> None:
        """A price alert on series `series_id`: each time a tick crosses `price` (`condition`
        "crossing", "crossing_up" or "crossing_down") the window shows a notification and the
        client gets an AlertEvent, once per crossing. A repeated `id` replaces the alert."""
        self._act("create_alert", chart_id, series_id=series_id, id=id, price=price, condition=condition)

    def remove_alert(self, id: str) -> None:
        """Removes alert `id`."""
        self._act("remove_alert", id=id)
