// Bulk lines from the host (event `bulk`): a long `set_series_data` or `set_volume_data` that the host
// took apart into typed columns. The line holds the columns' binary body in base64, a space and the
// command's other fields as JSON ({"form":"rows"|"columns","command":{...}}); the body is decoded
// natively into Float64Array columns and queued with the command, so the script engine never parses
// the bulk as JSON. The host sends nothing more until the bridge call of this line has returned, so
// the command keeps its place among the lines around it.
import { BULK_DATA, decodeBulk } from './bulk-columns';
import { isObject } from './checks';
import { CommandQueue } from './command-queue';
import { reportCommandProblem } from './report';

type Base64Decoder = (text: string) => Uint8Array;

/** The bytes of base64 text: natively where the engine can, else through atob. */
function fromBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function handleBulk(payload: unknown): Promise<void> | undefined {
  const text = typeof payload === 'string' ? payload : '';
  const from = text.charCodeAt(0) === 32 ? 1 : 0;
  const space = text.indexOf(' ', from);
  let line: unknown;
  try {
    line = space > 0 ? JSON.parse(text.slice(space + 1)) : undefined;
  } catch {
    line = undefined;
  }
  if (!isObject(line) || !isObject(line.command) || typeof line.form !== 'string') {
    reportCommandProblem('ERROR', 'a bulk line from the host could not be read');
    return undefined;
  }
  const command = line.command;
  const action = typeof command.action === 'string' ? command.action : '';
  const makeData = Object.prototype.hasOwnProperty.call(BULK_DATA, action) ? BULK_DATA[action] : undefined;
  const context = { action, chartId: command.chartId, id: command.id ?? command.seriesId ?? command.series_id };
  if (!makeData) {
    reportCommandProblem('ERROR', `bulk data for "${action}", which takes none`, context);
    return undefined;
  }
  try {
    const bytes = fromBase64(text.slice(from, space));
    command.data = makeData(line.form, decodeBulk(bytes.buffer as ArrayBuffer));
  } catch (err) {
    const reason = err instanceof Error ? err.message : String(err);
    reportCommandProblem(
      'ERROR',
      `the data of this ${action} could not be read (${reason}); the command was not applied`,
      context,
    );
    return undefined;
  }
  CommandQueue.push(command);
  return CommandQueue.room();
}
