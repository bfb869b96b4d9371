// Application script entry: importing a module registers its actions and hooks; start-up runs last.
import { publishGlobals } from './core/state';
import { initCharts } from './core/chart-grid';
import './core/time-labels';
import './core/appearance';
import './core/series-registry';
import './core/series-actions';
import './core/panes';

publishGlobals();
initCharts();
