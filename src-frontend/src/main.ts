// Application script entry: importing a module registers its actions and hooks; start-up runs last.
import { publishGlobals } from './core/state';
import { initCharts } from './core/chart-grid';
import './core/sync';
import './core/tooltip';
import './core/crosshair-readout';
import './ui/legend';

publishGlobals();
initCharts();
