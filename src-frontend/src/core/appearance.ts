// How a chart looks apart from its series: free-form chart options, one price scale's options, the
// crosshair mode and text watermarks.
import type { DeepPartial, ChartOptions } from 'lightweight-charts';
import { type TypedActionTable, type Command } from './actions';
import { lwc } from './lwc';
import { refuseRunningCommand, warnAboutCommand } from './report';
import { optionKindProblem } from './validate';

const WATERMARK_DEFAULTS = { color: 'rgba(255, 255, 255, 0.1)', fontSize: 48, horzAlign: 'center', vertAlign: 'center' } as const;
const DEFAULT_SCALE_MARGINS = { top: 0.05, bottom: 0.05 };

/** The command's `data` as an object; a command without one fails with a message naming the action. */
function requireData<C extends Command>(command: C): NonNullable<C['data']> {
  const data = command.data;
  if (data === null || typeof data !== 'object') throw new Error(`${command.action} needs a data object`);
  return data as NonNullable<C['data']>;
}

/**
 * A chart's `width` and `height` in pixels: a chart larger than the screen gets a canvas the engine
 * cannot draw (the chart goes blank and screenshots come back empty), so a larger size is cut to the
 * screen's with a warning. A negative size refuses the command (its text returned).
 */
function boundSize(options: Record<string, unknown>): string | undefined {
  const limits = { width: window.screen.width, height: window.screen.height };
  const cut: string[] = [];
  for (const key of ['width', 'height'] as const) {
    const value = options[key];
    if (typeof value !== 'number') continue;
    if (value < 0) return `"data.${key}" must be at least 0, not ${value}`;
    const limit = Math.max(1, Math.round(limits[key] || value));
    if (value > limit) {
      cut.push(`"data.${key}" ${value} is cut to the screen's ${limit}`);
      options[key] = limit;
    }
  }
  // One line for both: the rate limit takes two lines that differ only in names and numbers as repeats.
  if (cut.length > 0) warnAboutCommand(`${cut.join(', ')} pixels (a larger chart cannot be drawn)`);
  return undefined;
}

export const appearanceActions = {
  configure_chart(chart, command) {
    const options = requireData(command);
    const problem = optionKindProblem(options, chart!.options(), 'data');
    if (problem !== undefined) return refuseRunningCommand(problem);
    const sizeProblem = boundSize(options);
    if (sizeProblem !== undefined) return refuseRunningCommand(sizeProblem);
    chart!.applyOptions(options as DeepPartial<ChartOptions>);
  },

  configure_price_scale(chart, command) {
    const data = requireData(command);
    chart!.priceScale(data.scaleId || 'right').applyOptions({
      visible: true,
      mode: data.mode !== undefined ? data.mode : 0,
      autoScale: data.autoScale !== undefined ? data.autoScale : true,
      invertScale: data.invertScale || false,
      scaleMargins: data.scaleMargins || DEFAULT_SCALE_MARGINS,
    });
  },

  set_crosshair_mode(chart, command) {
    const data = requireData(command);
    if (typeof data.mode !== 'number') throw new Error('set_crosshair_mode needs a numeric data.mode');
    chart!.applyOptions({ crosshair: { mode: data.mode } });
  },

  set_watermark(chart, command) {
    const data = command.data ?? {};
    if (typeof data !== 'object' || data.text === undefined || data.text === null) {
      throw new Error('set_watermark needs data.text');
    }
    // No handle is kept: a watermark stays for the life of the page and later ones are drawn with it.
    lwc().createTextWatermark(chart!.panes()[0], {
      horzAlign: data.horzAlign || WATERMARK_DEFAULTS.horzAlign,
      vertAlign: data.vertAlign || WATERMARK_DEFAULTS.vertAlign,
      lines: [
        {
          text: String(data.text),
          color: data.color || WATERMARK_DEFAULTS.color,
          fontSize: data.fontSize || WATERMARK_DEFAULTS.fontSize,
        },
      ],
    });
    // Attaching a pane primitive does not repaint the pane by itself: ask for a redraw.
    chart!.applyOptions({});
  },
} satisfies TypedActionTable;
