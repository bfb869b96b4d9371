// Application script entry: importing a module registers its actions and hooks; start-up runs last.
import { publishGlobals } from './core/state';
import { initCharts } from './core/chart-grid';
import './ui/trading-panels';
import './ui/info-panel';
import './ui/indicators';
import './ui/screenshot';

publishGlobals();
initCharts();
