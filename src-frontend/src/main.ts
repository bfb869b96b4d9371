// Application script entry: importing a module registers its actions and hooks; start-up runs last.
import { publishGlobals } from './core/state';
import { initCharts } from './core/chart-grid';
import './overlays/markers';
import './overlays/price-lines';
import './overlays/primitives/segmented-commands';

publishGlobals();
initCharts();
