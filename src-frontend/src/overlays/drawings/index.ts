// The drawings: the model, its layer, the gestures, the toolbar and the page's drawing actions.
import { type TypedActionTable } from '../../core/actions';
import './layer';
import './gestures';
import './bot-drawings';
import './menu';
import './saved';
import { alertActions } from './alerts';
import { setToolbarVisible } from './toolbar';

export { drawingModel } from './model';

export const drawingActions = {
  set_drawing_tools: (_chart, command) => setToolbarVisible(command.visible),
  create_alert: alertActions.create_alert,
  remove_alert: alertActions.remove_alert,
} satisfies TypedActionTable;
