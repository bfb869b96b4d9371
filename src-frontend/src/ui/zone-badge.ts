// The zone the time labels are in, shown in each chart's corner under the price axis, beside the time
// axis ("UTC+5:30"; the zone's name in its title). It follows `set_timezone`.
import { chartCreated, timeZoneChanged } from '../core/page-hooks';
import { pageState } from '../core/state';
import { zoneLabel } from '../core/time-labels';

const BADGE_CLASS = 'time-zone-badge';

function fill(badge: HTMLElement, zone: string): void {
  badge.textContent = zoneLabel(zone);
  badge.title = `Time labels in ${zone}`;
}

chartCreated.add((_chartId, _chart, cell) => {
  if (cell.querySelector(`.${BADGE_CLASS}`)) return;
  const badge = document.createElement('div');
  badge.className = BADGE_CLASS;
  fill(badge, pageState.chartTimeZone);
  // Before the floating tooltip, which stays the cell's last element.
  cell.insertBefore(badge, cell.querySelector('.floating-tooltip'));
});

timeZoneChanged.add((zone) => {
  for (const badge of Array.from(document.querySelectorAll<HTMLElement>(`.${BADGE_CLASS}`))) fill(badge, zone);
});
