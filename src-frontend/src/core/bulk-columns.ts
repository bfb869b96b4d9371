// Bulk data as the host hands it over: typed columns in one binary body (a little-endian uint32 header
// length, the JSON header {"columns":[[name,length],...]}, spaces up to a multiple of 8 bytes, then each
// column's doubles in the header's order). Plain TypeScript: no DOM, no chart library.
//
// How each action's data is made from the columns is `BULK_DATA`'s: the columnar form as typed
// columns, which the arrival checks and the series store read like arrays (the store adopts them), or,
// where the handler works on point objects anyway, the rows rebuilt. Data that came as rows keeps its
// row form's diagnostics: `cameAsRows` tells the checks to name a fault as the rows would.

export type BulkColumnSet = Record<string, Float64Array>;

const COLUMN_NAMES = new Set(['time', 'value', 'open', 'high', 'low', 'close', 'volume']);

/** The columns of a body, as views on its buffer (no copy); throws on a body that does not add up. */
export function decodeBulk(buffer: ArrayBuffer): BulkColumnSet {
  if (buffer.byteLength < 4) throw new Error('the body is empty');
  const headerLength = new DataView(buffer).getUint32(0, true);
  if (4 + headerLength > buffer.byteLength) throw new Error('the body is cut short');
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, headerLength))) as { columns?: unknown };
  if (!Array.isArray(header.columns)) throw new Error('the body has no columns');
  const columns: BulkColumnSet = {};
  let offset = 4 + headerLength;
  for (const entry of header.columns as unknown[]) {
    const [name, length] = Array.isArray(entry) ? entry : [];
    if (typeof name !== 'string' || !COLUMN_NAMES.has(name) || name in columns)
      throw new Error('the body names an unknown column');
    if (!Number.isInteger(length) || length < 0 || offset + length * 8 > buffer.byteLength)
      throw new Error('the body is cut short');
    columns[name] = new Float64Array(buffer, offset, length as number);
    offset += (length as number) * 8;
  }
  if (offset !== buffer.byteLength) throw new Error('the body is longer than its columns');
  return columns;
}

const ROW_ORIGIN = new WeakSet<object>();

/** Whether typed columns came as rows on the wire. */
export function cameAsRows(data: object): boolean {
  return ROW_ORIGIN.has(data);
}

/** The rows the columns were read from (the fields in the order of the columns). */
export function columnsAsRows(columns: Record<string, unknown>): Array<Record<string, number>> {
  const names = Object.keys(columns).filter((name) => columns[name] instanceof Float64Array);
  const n = names.length > 0 ? (columns[names[0]] as Float64Array).length : 0;
  const rows = new Array<Record<string, number>>(n);
  for (let i = 0; i < n; i++) {
    const row: Record<string, number> = {};
    for (const name of names) row[name] = (columns[name] as Float64Array)[i];
    rows[i] = row;
  }
  return rows;
}

/** The columnar form: the typed columns themselves, marked when they came as rows. */
function asColumns(form: string, columns: BulkColumnSet): unknown {
  const data: Record<string, unknown> = { ...columns };
  if (form === 'rows') ROW_ORIGIN.add(data);
  return data;
}

/** Rows again: for handlers that build a point object per bar in any case. */
function asRows(form: string, columns: BulkColumnSet): unknown {
  return form === 'rows' ? columnsAsRows(columns) : { ...columns };
}

/**
 * The `data` of each action the host may hand over as columns, from the form it came in ("rows" or
 * "columns") and the columns. An action rides the bulk path once it is named here and in the host's
 * list (native/host/bulk.cpp).
 */
export const BULK_DATA: Record<string, (form: string, columns: BulkColumnSet) => unknown> = {
  set_series_data: asColumns,
  set_volume_data: asRows,
};
