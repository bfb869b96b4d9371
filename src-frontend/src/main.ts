// Application script entry: importing a module registers its actions and hooks; start-up runs last.
import { publishGlobals } from './core/state';
import { initCharts } from './core/chart-grid';
import './overlays/boxes';
import './overlays/position-tools';
import './overlays/line-tools';

publishGlobals();
initCharts();
