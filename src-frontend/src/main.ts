// Application script entry. The feature modules export the tables of the actions they handle; they
// are joined here into the page's one action table (the compiler refuses an action two tables handle,
// and a table that misses an action of the catalogue or has one it does not list). The modules are imported in a fixed order, as
// their hooks run in the order they were added (the legend and the tooltip put their elements into a
// new chart's cell before the overlays add their layers); start-up runs last. Nothing is put on the
// global object but the inspection handle (inspect.ts).
import { installErrorHooks, disableContextMenu } from './core/error-hooks';
import { syncActions } from './core/sync';
import { chartGridActions } from './core/chart-grid';
import { installActionTable, joinActionTables, type ActionName, type CompleteActionTable } from './core/actions';
import { startPage } from './core/startup';
import { legendActions } from './ui/legend';
import { tooltipActions } from './ui/tooltip';
import { boxActions } from './overlays/boxes';
import { positionToolActions } from './overlays/position-tools';
import { lineToolActions } from './overlays/line-tools';
import { drawingActions } from './overlays/drawings';
import { notificationActions } from './ui/notifications';
import './ui/shell';
import './ui/dock';
import './ui/zone-badge';
import './ui/crosshair-readout';
import './ui/input-closed';
import { timeLabelActions } from './core/time-labels';
import { appearanceActions } from './core/appearance';
import { seriesActions } from './core/series-actions';
import { timeframeActions } from './core/timeframe';
import { historyActions } from './core/history';
import { chartHeaderActions } from './ui/chart-header';
import { paneActions } from './core/panes';
import { markerActions } from './overlays/markers';
import { priceLineActions } from './overlays/price-lines';
import { segmentedActions } from './overlays/primitives/segmented-commands';
import { tradingPanelActions } from './ui/trading-panels';
import { infoPanelActions } from './ui/info-panel';
import { indicatorActions } from './ui/indicators';
import { builtinIndicatorActions } from './core/builtin-indicators';
import { screenshotActions } from './ui/screenshot';
import { drawMarkupIcons } from './ui/icons';
import { installInspectionHandle } from './inspect';

const actionTable = joinActionTables(
  paneActions,
  appearanceActions,
  chartGridActions,
  seriesActions,
  segmentedActions,
  positionToolActions,
  boxActions,
  lineToolActions,
  markerActions,
  priceLineActions,
  tooltipActions,
  syncActions,
  timeLabelActions,
  notificationActions,
  infoPanelActions,
  legendActions,
  tradingPanelActions,
  screenshotActions,
  indicatorActions,
  builtinIndicatorActions,
  timeframeActions,
  historyActions,
  chartHeaderActions,
  drawingActions,
);
// Both directions: every catalogue action has a handler, and every handler is a catalogue action.
type UnknownHandled = Exclude<keyof typeof actionTable, ActionName>;
const onlyCatalogueActions: [UnknownHandled] extends [never] ? true : UnknownHandled = true;
void onlyCatalogueActions;
installActionTable(actionTable satisfies CompleteActionTable);

drawMarkupIcons();
installInspectionHandle();
disableContextMenu();
installErrorHooks();
void startPage();
