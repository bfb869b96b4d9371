// Price lines. The chart library draws them on their series; this registry only maps the controlling
// process's line ids (one id space for every series of every chart) to the library's line objects,
// so that lines can be changed and removed by id.
import type { CreatePriceLineOptions, IPriceLine, PriceLineOptions } from 'lightweight-charts';
import { type Command, type TypedActionTable } from '../core/actions';
import { isObject } from '../core/checks';
import { commandSeriesId } from '../core/series-registry';
import { seriesMap } from '../core/state';
import { refuseRunningCommand, warnAboutCommand, warnAboutMissing } from '../core/report';
import { optionKindProblem } from '../core/validate';

/** A price line's options with a value of each kind the library keeps (its defaults, in kind). */
const PRICE_LINE_KINDS = {
  price: 0,
  color: '',
  lineWidth: 1,
  lineStyle: 0,
  lineVisible: true,
  axisLabelVisible: true,
  title: '',
  axisLabelColor: '',
  axisLabelTextColor: '',
  id: '',
};

interface PriceLineRecord {
  seriesId: string;
  lineObj: IPriceLine;
}

export const PriceLineManager = {
  _lines: new Map<unknown, PriceLineRecord>(),

  /** Creates the line on the series; an id already in use first takes its earlier line off its series. */
  create(seriesId: string, lineId: unknown, options: Partial<PriceLineOptions>): void {
    const series = seriesMap.get(seriesId);
    if (!series) return;
    // The kinds of the options are those of a line with the library's defaults.
    const problem = optionKindProblem(options, PRICE_LINE_KINDS, 'options');
    if (problem !== undefined) return refuseRunningCommand(problem);
    if (this._lines.has(lineId)) this.remove(lineId);
    const lineObj = series.createPriceLine(options as CreatePriceLineOptions);
    this._lines.set(lineId, { seriesId, lineObj });
  },

  update(lineId: unknown, options: Partial<PriceLineOptions>): void {
    const line = this._lines.get(lineId)?.lineObj;
    if (!line) return;
    const problem = optionKindProblem(options, line.options(), 'options');
    if (problem !== undefined) return refuseRunningCommand(problem);
    line.applyOptions(options);
  },

  remove(lineId: unknown): void {
    const record = this._lines.get(lineId);
    if (!record) return;
    seriesMap.get(record.seriesId)?.removePriceLine(record.lineObj);
    this._lines.delete(lineId);
  },
};

/** The command's `options` as an object; absent counts as empty, any other kind is refused. */
function lineOptions(command: Command): Partial<PriceLineOptions> | null {
  const options = command.options;
  if (options === undefined || options === null) return {};
  if (isObject(options)) return options as Partial<PriceLineOptions>;
  warnAboutCommand(`${command.action} refused: options must be an object`);
  return null;
}

function unknownLine(command: Command, lineId: unknown, outcome: string): void {
  const message = `${command.action}: no price line ${JSON.stringify(lineId) ?? 'without a line_id'}; ${outcome}`;
  warnAboutMissing(message);
}

export const priceLineActions = {
  create_price_line(_chart, command) {
    const seriesId = commandSeriesId(command);
    const options = lineOptions(command);
    if (seriesId !== undefined && options) PriceLineManager.create(seriesId, command.line_id, options);
  },

  update_price_line(_chart, command) {
    const lineId = command.line_id;
    if (!PriceLineManager._lines.has(lineId)) return unknownLine(command, lineId, 'ignored');
    const options = lineOptions(command);
    if (options) PriceLineManager.update(lineId, options);
  },

  remove_price_line(_chart, command) {
    const lineId = command.line_id;
    if (!PriceLineManager._lines.has(lineId)) return unknownLine(command, lineId, 'nothing removed');
    PriceLineManager.remove(lineId);
  },
} satisfies TypedActionTable;
