// The page's one inspection handle, `window.__velmora`, for tools and tests (benchmarks, the page
// tests, a developer's console). The page's own modules never use it: they reach each other through
// imports and the page hooks. The handle is frozen and cannot be replaced; the registries and objects
// it names are the live ones, and the scalar state is offered through getters only.
import { CommandHandlers } from './core/actions';
import { createLayout, initCharts, scrollToRealTime } from './core/chart-grid';
import { CommandQueue, handleCommand } from './core/command-queue';
import { charts, chartSeriesMap, getSeriesForChart, indicatorsMetadata, pageState, seriesMap } from './core/state';
import { SyncManager } from './core/sync';
import { crosshairTimeLabel, tickMarkLabel, tooltipTimeLabel } from './core/time-labels';
import { ensurePaneLayout } from './core/panes';
import { BoxManager } from './overlays/boxes';
import { LineToolManager } from './overlays/line-tools';
import { drawingModel } from './overlays/drawings';
import { MarkerManager } from './overlays/markers';
import { PositionToolManager } from './overlays/position-tools';
import { PriceLineManager } from './overlays/price-lines';
import { BandSeriesPrimitive } from './overlays/primitives/band-series';
import { SegmentedBandPrimitive } from './overlays/primitives/segmented-band';
import { SegmentedLinePrimitive } from './overlays/primitives/segmented-line';
import { availableIndicators, closeModal, setAvailableIndicators, updateIndicator } from './ui/indicators';
import { toggleLegend } from './ui/legend';
import { hideLoader, showNotification } from './ui/notifications';
import { changeLayout, togglePanel } from './ui/shell';
import { summaryFigures } from './ui/trading-panels';

export const INSPECTION_HANDLE = '__velmora';

function inspectionHandle(): object {
  return Object.freeze({
    // Registries and state.
    charts,
    seriesMap,
    chartSeriesMap,
    indicatorsMetadata,
    getSeriesForChart,
    get chartTimeZone() {
      return pageState.chartTimeZone;
    },
    get tooltipEnabled() {
      return pageState.tooltipEnabled;
    },
    get isReady() {
      return pageState.isReady;
    },
    get currentLayout() {
      return pageState.currentLayout;
    },
    get activeChartId() {
      return pageState.activeChartId;
    },
    // The command path.
    CommandQueue,
    CommandHandlers,
    handleCommand,
    // Charts, panes and time labels.
    initCharts,
    createLayout,
    scrollToRealTime,
    ensurePaneLayout,
    SyncManager,
    timeLabels: Object.freeze({ crosshair: crosshairTimeLabel, tick: tickMarkLabel, tooltip: tooltipTimeLabel }),
    // Overlays.
    MarkerManager,
    PriceLineManager,
    BoxManager,
    PositionToolManager,
    LineToolManager,
    drawingModel,
    SegmentedLinePrimitive,
    SegmentedBandPrimitive,
    BandSeriesPrimitive,
    // The workspace.
    changeLayout,
    togglePanel,
    toggleLegend,
    showNotification,
    hideLoader,
    availableIndicators,
    setAvailableIndicators,
    updateIndicator,
    closeModal,
    get lastActivePnl() {
      return summaryFigures().lastActivePnl;
    },
    get lastHistData() {
      return summaryFigures().lastHistData;
    },
  });
}

/** Sets the handle once; it can be neither reassigned nor deleted. */
export function installInspectionHandle(): void {
  Object.defineProperty(globalThis, INSPECTION_HANDLE, {
    value: inspectionHandle(),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
