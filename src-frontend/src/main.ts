// Application script entry: importing a module registers its actions and hooks; start-up runs last.
import { publish, publishGlobals, getSeriesForChart } from './core/state';
import { installErrorHooks, disableContextMenu } from './core/error-hooks';
import { SyncManager } from './core/sync';
import { initCharts } from './core/chart-grid';
import { CommandHandlers } from './core/actions';
import { CommandQueue, handleCommand } from './core/command-queue';
import { startPage } from './core/startup';
import './ui/notifications';
import './ui/shell';
import './core/tooltip';
import './core/crosshair-readout';
import './ui/legend';
import './core/time-labels';
import './core/appearance';
import './core/series-registry';
import './core/series-actions';
import './core/panes';
import './ui/trading-panels';
import './ui/info-panel';
import './ui/indicators';
import './ui/screenshot';

publishGlobals();
disableContextMenu();
installErrorHooks();
publish({ getSeriesForChart, SyncManager });
publish({ CommandQueue, CommandHandlers, handleCommand, initCharts });
void startPage();
