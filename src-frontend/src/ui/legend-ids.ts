// Element ids of the legend's rows, groups and value fields. Series and indicator ids come from the
// controlling process and may hold any character (spaces, ".", ":", quotes, "<"), so these ids are only
// ever looked up with getElementById or inside an attribute selector whose value is escaped; they are
// never pasted into a selector as they are.

export const legendIds = {
  container: (chartId: string): string => `${chartId}-legend`,
  /** The row of a series: plain row, candlestick row or a group's series row. */
  item: (chartId: string, seriesId: string): string => `${chartId}-legend-item-${seriesId}`,
  value: (chartId: string, seriesId: string): string => `${chartId}-legend-val-${seriesId}`,
  status: (chartId: string, seriesId: string): string => `${chartId}-status-${seriesId}`,
  group: (chartId: string, indicatorId: string): string => `${chartId}-legend-group-${indicatorId}`,
  groupRow: (chartId: string, indicatorId: string): string => `${chartId}-group-row-${indicatorId}`,
  groupContent: (chartId: string, indicatorId: string): string => `${chartId}-group-content-${indicatorId}`,
};

function idSelector(id: string): string {
  return `[id="${CSS.escape(id)}"]`;
}

/** The first element under `root` (in document order) whose id is exactly `id`. */
export function firstById(root: ParentNode, id: string): HTMLElement | null {
  return root.querySelector<HTMLElement>(idSelector(id));
}

/**
 * Every element under `root` whose id is exactly `id`. The value field of an indicator's first series
 * exists twice (the group header's and the series row's), and both are filled.
 */
export function allById(root: ParentNode, id: string): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(idSelector(id)));
}
