#!/usr/bin/env node
// Generates, from the wire's catalogue in protocol/*.schema.json:
//   src-frontend/src/core/protocol.generated.ts  the page's action names, per-action field checks and
//                                                TypeScript command types
//   docs/protocol.md                             the protocol reference
//   src-frontend/src/core/outbound.generated.ts  the names of the action lines the page sends out
//   native/host/outbound-actions.generated.h     the action lines emit_to_backend lets through
//   clients/python/velmora/_outbound.py          the Python client's event class of every output line
//   clients/python/velmora/_volume.py            the colours of volume bars, which the client's
//                                                columnar form carries per bar
//
//   node scripts/gen-protocol.mjs            rewrites these files in the repository
//   node scripts/gen-protocol.mjs --out DIR  writes them under DIR instead
//   node scripts/gen-protocol.mjs --check    generates into a temporary directory and exits 1 when a
//                                            committed file differs
//
// The catalogue uses a small subset of JSON Schema: type (a name or a list of names), const, enum,
// default, description, required, properties, items, examples, $ref to "#/$defs/<name>", plus these
// keywords of its own on an action:
//   x-group      the section of the reference the action is listed in
//   x-target     "chart": acts on the command's chart; "page": acts on the whole page (the command's
//                chart must still exist); "none": runs even when no chart exists
//   x-series-id  the action needs a series id in `id` (or its aliases `seriesId`, `series_id`)
//   x-series     "existing": that series must exist
//   x-data       "points" / "point" / "volume": the series data checks run on `data`
//   x-volume-colours  {"up", "down"}: the colours of volume bars under a candle that closed up (or
//                level) and down; exactly one action says them
// and these on a field (besides type, enum, minimum, maximum and the items of an array):
//   x-colour     the field is a colour; its text names the field in the warning when it is not one
//   x-options    an object of lightweight-charts options: colours and numbers inside it are checked
//   x-time       a time the chart library places: UNIX seconds, a "YYYY-MM-DD" day or a {year, month,
//                day} object, checked as the times of series data are
//   x-otherwise  a value outside `enum` is not refused but warned about; the text says what is done
// and on an action line (outbound.schema.json):
//   x-source     "host": the host writes the line itself; the page may not send it (default "page")
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUTPUTS = {
  ts: join('src-frontend', 'src', 'core', 'protocol.generated.ts'),
  md: join('docs', 'protocol.md'),
  pageOutbound: join('src-frontend', 'src', 'core', 'outbound.generated.ts'),
  nativeOutbound: join('native', 'host', 'outbound-actions.generated.h'),
  pythonEvents: join('clients', 'python', 'velmora', '_outbound.py'),
  pythonVolume: join('clients', 'python', 'velmora', '_volume.py'),
  pythonSchemas: join('clients', 'python', 'velmora', '_outbound_schemas.py'),
};

/** Bits of the field type mask the page's checker tests; 0 stands for any type. */
const TYPE_BITS = { string: 1, number: 2, boolean: 4, object: 8, array: 16, null: 32 };

async function loadJson(name) {
  return JSON.parse(await readFile(join(root, 'protocol', name), 'utf8'));
}

function resolver(schema) {
  return function resolve(node) {
    if (node && typeof node.$ref === 'string') {
      const name = node.$ref.replace(/^#\/\$defs\//, '');
      const target = schema.$defs[name];
      if (!target) throw new Error(`unresolved $ref ${node.$ref}`);
      const { $ref, ...rest } = node;
      return { ...resolve(target), ...rest };
    }
    return node;
  };
}

function typesOf(node) {
  if (node.type === undefined) return [];
  return Array.isArray(node.type) ? node.type : [node.type];
}

function typeMask(node) {
  let mask = 0;
  for (const type of typesOf(node)) {
    const bit = type === 'integer' ? TYPE_BITS.number : TYPE_BITS[type];
    if (bit === undefined) throw new Error(`unsupported type ${type}`);
    mask |= bit;
  }
  return mask;
}

const SERIES_ID_FIELDS = new Set(['id', 'seriesId', 'series_id']);

/** The checked fields of an object node: those with a type or with checked fields of their own. */
function fieldSpecs(node, resolve, skip = new Set(), withItems = true) {
  const required = new Set(node.required ?? []);
  const checks = [];
  for (const [name, raw] of Object.entries(node.properties ?? {})) {
    if (name === 'action' || skip.has(name)) continue;
    const field = resolve(raw);
    const check = { name, types: typeMask(field), required: required.has(name) };
    if (field.enum) check.enum = field.enum;
    if (typeof field['x-otherwise'] === 'string') check.otherwise = field['x-otherwise'];
    if (field.minimum !== undefined) check.min = field.minimum;
    if (field.maximum !== undefined) check.max = field.maximum;
    if (typeof field['x-colour'] === 'string') check.colour = field['x-colour'];
    if (field['x-options'] === true) check.options = true;
    if (field['x-time'] === true) check.time = true;
    if (typesOf(field).includes('object') && field.properties) {
      const inner = fieldSpecs(field, resolve);
      if (inner.length > 0) check.fields = inner;
    }
    // The points of series data have checks of their own (x-data): their items are not compiled.
    const items = withItems && field.items ? resolve(field.items) : undefined;
    if (items?.properties) {
      const inner = fieldSpecs(items, resolve);
      if (inner.length > 0) check.items = inner;
    }
    if (Object.keys(check).length > 3 || check.types !== 0 || check.required) checks.push(check);
  }
  return checks;
}

function loadActions(inbound) {
  const resolve = resolver(inbound);
  return inbound.oneOf.map((entry) => {
    const node = resolve(entry);
    const name = node.properties.action.const;
    if (!name) throw new Error('an action without a const name');
    const seriesId = node['x-series-id'] === true;
    return {
      name,
      node,
      resolve,
      check: {
        target: node['x-target'] ?? 'chart',
        seriesId,
        series: node['x-series'],
        data: node['x-data'],
        fields: fieldSpecs(node, resolve, seriesId ? SERIES_ID_FIELDS : new Set(), node['x-data'] === undefined),
      },
    };
  });
}

// ---- TypeScript --------------------------------------------------------------------------------------

function tsType(node, resolve, indent) {
  node = resolve(node);
  if (node.const !== undefined) return JSON.stringify(node.const);
  const types = typesOf(node);
  if (types.length === 0) return 'unknown';
  return types
    .map((type) => {
      switch (type) {
        case 'string':
          return node.enum ? node.enum.map((v) => JSON.stringify(v)).join(' | ') : 'string';
        case 'number':
        case 'integer':
          return 'number';
        case 'boolean':
          return 'boolean';
        case 'null':
          return 'null';
        case 'array':
          return node.items ? `Array<${tsType(node.items, resolve, indent)}>` : 'unknown[]';
        case 'object':
          return node.properties ? tsObject(node, resolve, indent) : 'Record<string, unknown>';
        default:
          throw new Error(`unsupported type ${type}`);
      }
    })
    .join(' | ');
}

function tsObject(node, resolve, indent) {
  const required = new Set(node.required ?? []);
  const pad = '  '.repeat(indent + 1);
  const lines = ['{'];
  for (const [name, raw] of Object.entries(node.properties ?? {})) {
    const field = resolve(raw);
    if (field.description) lines.push(`${pad}/** ${field.description.replace(/\*\//g, '*\\/')} */`);
    const key = /^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name);
    lines.push(`${pad}${key}${required.has(name) ? '' : '?'}: ${tsType(field, resolve, indent + 1)};`);
  }
  lines.push(`${pad}[field: string]: unknown;`);
  lines.push('  '.repeat(indent) + '}');
  return lines.join('\n');
}

function typeName(action) {
  return (
    action
      .split(/_|(?=[A-Z])/)
      .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
      .join('') + 'Command'
  );
}

/** The volume bar colours of the one action that says them (x-volume-colours). */
function volumeColours(actions) {
  const saying = actions.filter((a) => a.node['x-volume-colours'] !== undefined);
  if (saying.length !== 1) throw new Error(`x-volume-colours is on ${saying.length} actions, not one`);
  const colours = saying[0].node['x-volume-colours'];
  for (const key of ['up', 'down']) {
    if (typeof colours[key] !== 'string') throw new Error(`x-volume-colours has no ${key} colour`);
  }
  return colours;
}

function generateTs(actions) {
  const out = [];
  out.push('// Generated by scripts/gen-protocol.mjs from protocol/inbound.schema.json: edit the catalogue and');
  out.push('// run `node scripts/gen-protocol.mjs`, never this file.');
  out.push('/* eslint-disable */');
  out.push('');
  out.push('/** Every inbound action, in catalogue order. */');
  out.push('export const ACTION_NAMES = [');
  for (const a of actions) out.push(`  ${JSON.stringify(a.name)},`);
  out.push('] as const;');
  out.push('');
  out.push('export type ActionName = (typeof ACTION_NAMES)[number];');
  out.push('');
  out.push('/** Bits of `FieldCheck.types`; 0 accepts any type. */');
  out.push(`export const FIELD_TYPE = ${JSON.stringify(TYPE_BITS)} as const;`);
  out.push('');
  out.push('export interface FieldCheck {');
  out.push('  readonly name: string;');
  out.push('  readonly types: number;');
  out.push('  readonly required: boolean;');
  out.push('  /** Checks of the fields of an object value. */');
  out.push('  readonly fields?: readonly FieldCheck[];');
  out.push('  /** Checks of the fields of each object in an array value. */');
  out.push('  readonly items?: readonly FieldCheck[];');
  out.push('  /** The values allowed. */');
  out.push('  readonly enum?: readonly (string | number)[];');
  out.push('  /** The range of a number (always finite). */');
  out.push('  readonly min?: number;');
  out.push('  readonly max?: number;');
  out.push('  /** A value outside `enum` is warned about, not refused: what is done with it. */');
  out.push('  readonly otherwise?: string;');
  out.push('  /** A colour; the text names it in the warning when it is not one. */');
  out.push('  readonly colour?: string;');
  out.push('  /** Library options: the colours and numbers inside are checked. */');
  out.push('  readonly options?: boolean;');
  out.push('  /** A time the chart library places: checked as the times of series data are. */');
  out.push('  readonly time?: boolean;');
  out.push('}');
  out.push('');
  out.push('export interface ActionChecks {');
  out.push('  /** "chart": acts on the command\'s chart; "page": on the whole page; "none": runs without a chart. */');
  out.push("  readonly target: 'chart' | 'page' | 'none';");
  out.push('  /** Needs a series id in `id`, `seriesId` or `series_id`. */');
  out.push('  readonly seriesId: boolean;');
  out.push("  readonly series?: 'existing';");
  out.push("  readonly data?: 'points' | 'point' | 'volume';");
  out.push('  readonly fields: readonly FieldCheck[];');
  out.push('}');
  out.push('');
  out.push('export const ACTION_CHECKS: { readonly [A in ActionName]: ActionChecks } = {');
  for (const a of actions) out.push(`  ${a.name}: ${JSON.stringify(a.check)},`);
  out.push('};');
  out.push('');
  for (const a of actions) {
    const node = a.node;
    out.push(`/** ${node.description.replace(/\*\//g, '*\\/')} */`);
    out.push(`export interface ${typeName(a.name)} ${tsObject(node, a.resolve, 0)}`);
    out.push('');
  }
  const colours = volumeColours(actions);
  out.push('/** Colours of volume bars under a candle that closed up (or level) and down. */');
  out.push(`export const VOLUME_UP = ${JSON.stringify(colours.up)};`);
  out.push(`export const VOLUME_DOWN = ${JSON.stringify(colours.down)};`);
  out.push('');
  out.push('/** The command type of each action. */');
  out.push('export interface CommandMap {');
  for (const a of actions) out.push(`  ${a.name}: ${typeName(a.name)};`);
  out.push('}');
  out.push('');
  return out.join('\n');
}

// ---- Markdown ----------------------------------------------------------------------------------------

function mdType(node, resolve) {
  node = resolve(node);
  if (node.const !== undefined) return `\`${JSON.stringify(node.const)}\``;
  const types = typesOf(node);
  if (types.length === 0) return 'any';
  return types
    .map((t) =>
      t === 'array' && node.items && typesOf(resolve(node.items)).length
        ? `array of ${typesOf(resolve(node.items)).join('/')}`
        : t,
    )
    .join(' or ');
}

function cell(text) {
  return String(text).replace(/\|/g, '\\|').replace(/\n/g, ' ');
}

function fieldRows(node, resolve, prefix, rows) {
  const required = new Set(node.required ?? []);
  if (node['x-series-id'] === true) required.add('id');
  for (const [name, raw] of Object.entries(node.properties ?? {})) {
    if (name === 'action' && !prefix) continue;
    const field = resolve(raw);
    const path = prefix + name;
    const def = field.default !== undefined ? `\`${JSON.stringify(field.default)}\`` : '';
    const needed = required.has(name) ? (name === 'id' && node['x-series-id'] === true ? 'yes (or an alias)' : 'yes') : '';
    rows.push(`| \`${path}\` | ${mdType(field, resolve)} | ${needed} | ${def} | ${cell(field.description ?? '')} |`);
    if (typesOf(field).includes('object') && field.properties) fieldRows(field, resolve, path + '.', rows);
    const items = field.items ? resolve(field.items) : undefined;
    if (items?.properties) fieldRows(items, resolve, path + '[].', rows);
  }
}

const TARGET_TEXT = {
  chart: 'the chart named by `chartId` (default "chart-0")',
  page: 'the whole page; `chartId`, when given, must name an existing chart',
  none: 'the whole page; runs even before any chart exists, `chartId` is ignored',
};

function generateMd(actions, inbound, outbound, log, intro) {
  const out = [];
  out.push('<!-- Generated by scripts/gen-protocol.mjs from protocol/*.schema.json; edit those, not this file. -->');
  out.push('');
  out.push(intro.trim());
  out.push('');
  out.push('## Inbound commands');
  out.push('');
  const groups = inbound['x-groups'];
  for (const [group, title] of Object.entries(groups)) {
    const names = actions.filter((a) => a.node['x-group'] === group).map((a) => `[\`${a.name}\`](#${a.name.toLowerCase()})`);
    out.push(`- ${title}: ${names.join(', ')}`);
  }
  out.push('');
  for (const [group, title] of Object.entries(groups)) {
    out.push(`### ${title}`);
    out.push('');
    for (const a of actions.filter((x) => x.node['x-group'] === group)) {
      const node = a.node;
      out.push(`#### ${a.name}`);
      out.push('');
      out.push(node.description);
      out.push('');
      let targets = `Acts on ${TARGET_TEXT[a.check.target]}.`;
      if (a.check.seriesId) targets += ' Needs a series id' + (a.check.series === 'existing' ? ' of an existing series.' : '.');
      if (a.check.data) targets += ' The series data checks apply to `data`.';
      out.push(targets);
      out.push('');
      const rows = [];
      fieldRows(node, a.resolve, '', rows);
      if (rows.length > 0) {
        out.push('| Field | Type | Required | Default | Description |');
        out.push('|---|---|---|---|---|');
        out.push(...rows);
        out.push('');
      }
      for (const example of node.examples ?? []) {
        out.push('```json');
        out.push(JSON.stringify(example));
        out.push('```');
        out.push('');
      }
    }
  }
  out.push('## Action lines (standard output)');
  out.push('');
  out.push(outbound.description);
  out.push('');
  const resolveOut = resolver(outbound);
  for (const entry of outbound.oneOf) {
    const node = resolveOut(entry);
    out.push(`### ${node.title}`);
    out.push('');
    out.push(node.description);
    out.push('');
    const rows = [];
    fieldRows(node, resolveOut, '', rows);
    out.push('| Field | Type | Required | Default | Description |');
    out.push('|---|---|---|---|---|');
    out.push(...rows);
    out.push('');
    out.push('```json');
    for (const example of node.examples ?? []) out.push(JSON.stringify(example));
    out.push('```');
    out.push('');
  }
  out.push('## Log lines (standard output)');
  out.push('');
  out.push(log.description);
  out.push('');
  const rows = [];
  fieldRows(log, resolver(log), '', rows);
  out.push('| Field | Type | Required | Default | Description |');
  out.push('|---|---|---|---|---|');
  out.push(...rows);
  out.push('');
  out.push('```json');
  for (const example of log.examples ?? []) out.push(JSON.stringify(example));
  out.push('```');
  out.push('');
  return out.join('\n');
}

// ---- Outbound vocabulary: the page's names, the host's table, the Python client's events -----------

/** The action lines of outbound.schema.json in catalogue order: name and who writes them. */
function loadOutbound(outbound) {
  const resolve = resolver(outbound);
  return outbound.oneOf.map((entry) => {
    const node = resolve(entry);
    const name = node.properties?.action?.const;
    if (!name) throw new Error('an action line without a const name');
    const source = node['x-source'] ?? 'page';
    if (source !== 'page' && source !== 'host') throw new Error(`action line ${name}: unknown x-source ${source}`);
    return { name, source };
  });
}

function generatePageOutbound(lines) {
  const out = [];
  out.push('// Generated by scripts/gen-protocol.mjs from protocol/outbound.schema.json: edit the catalogue and');
  out.push('// run `node scripts/gen-protocol.mjs`, never this file.');
  out.push('');
  out.push('/** The action lines the page sends out through the host (`emit_to_backend`), by name. */');
  out.push('export const OUTBOUND = {');
  for (const line of lines.filter((l) => l.source === 'page')) out.push(`  ${line.name}: '${line.name}',`);
  out.push('} as const;');
  out.push('');
  out.push('export type OutboundAction = (typeof OUTBOUND)[keyof typeof OUTBOUND];');
  out.push('');
  return out.join('\n');
}

function generateNativeOutbound(lines) {
  const cpp = (names) => names.map((n) => JSON.stringify(n)).join(', ');
  const page = lines.filter((l) => l.source === 'page').map((l) => l.name);
  const host = lines.filter((l) => l.source === 'host').map((l) => l.name);
  const out = [];
  out.push('// Generated by scripts/gen-protocol.mjs from protocol/outbound.schema.json: edit the catalogue and');
  out.push('// run `node scripts/gen-protocol.mjs`, never this file.');
  out.push('#pragma once');
  out.push('');
  out.push('#include <array>');
  out.push('#include <string_view>');
  out.push('');
  out.push('namespace velmora {');
  out.push('');
  out.push('// clang-format off');
  out.push('// The action lines the page may send out through emit_to_backend; any other name is refused.');
  out.push(`inline constexpr std::array<std::string_view, ${page.length}> kOutboundActions = {${cpp(page)}};`);
  out.push('');
  out.push('// The action lines the host writes itself.');
  out.push(`inline constexpr std::array<std::string_view, ${host.length}> kHostOutboundActions = {${cpp(host)}};`);
  out.push('// clang-format on');
  out.push('');
  out.push('}  // namespace velmora');
  out.push('');
  return out.join('\n');
}

/** The Python event class of an action line: "close_position" -> "ClosePositionEvent". */
function eventClassName(action) {
  return (
    action
      .split('_')
      .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
      .join('') + 'Event'
  );
}

function generatePythonEvents(lines, log) {
  const actions = [...lines.map((l) => l.name), log.properties.action.const];
  const out = [];
  out.push('# Generated by scripts/gen-protocol.mjs from protocol/outbound.schema.json and log.schema.json: edit');
  out.push('# the catalogue and run `node scripts/gen-protocol.mjs`, never this file.');
  out.push('"""The action of every line Velmora writes to its standard output and the name of its event class."""');
  out.push('');
  out.push('EVENT_CLASSES = {');
  for (const action of actions) out.push(`    ${JSON.stringify(action)}: ${JSON.stringify(eventClassName(action))},`);
  out.push('}');
  out.push('');
  return out.join('\n');
}

/** A schema without what only people read (descriptions, titles, examples). */
function checkedPart(node) {
  if (Array.isArray(node)) return node.map(checkedPart);
  if (!node || typeof node !== 'object') return node;
  const out = {};
  for (const [key, value] of Object.entries(node)) {
    if (key === 'description' || key === 'title' || key === 'examples' || key.startsWith('x-')) continue;
    out[key] =
      key === 'properties' ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, checkedPart(v)])) : checkedPart(value);
  }
  return out;
}

function generatePythonSchemas(outbound) {
  const resolve = resolver(outbound);
  const schemas = {};
  for (const entry of outbound.oneOf) {
    const node = resolve(entry);
    schemas[node.properties.action.const] = checkedPart(node.properties.data);
  }
  const out = [];
  out.push('# Generated by scripts/gen-protocol.mjs from protocol/outbound.schema.json: edit the catalogue and run');
  out.push('# `node scripts/gen-protocol.mjs`, never this file.');
  out.push('"""The schema of the `data` of every action line, as the catalogue gives it (checked by `velmora._checks`)."""');
  out.push('import json');
  out.push('');
  const text = JSON.stringify(schemas);
  out.push('DATA_SCHEMAS = json.loads(');
  // Single quotes, which the JSON text does not hold, as black would write them.
  for (let at = 0; at < text.length; at += 100) {
    out.push(
      `    '${text
        .slice(at, at + 100)
        .replaceAll('\\', '\\\\')
        .replaceAll("'", "\\'")}'`,
    );
  }
  out.push(')');
  out.push('');
  return out.join('\n');
}

function generatePythonVolume(actions) {
  const colours = volumeColours(actions);
  const out = [];
  out.push('# Generated by scripts/gen-protocol.mjs from protocol/inbound.schema.json: edit the catalogue and run');
  out.push('# `node scripts/gen-protocol.mjs`, never this file.');
  out.push('"""The colours the window gives volume bars by the direction of their candle (close against open)."""');
  out.push('');
  out.push(`VOLUME_UP = ${JSON.stringify(colours.up)}`);
  out.push(`VOLUME_DOWN = ${JSON.stringify(colours.down)}`);
  out.push('');
  return out.join('\n');
}

// ---- main --------------------------------------------------------------------------------------------

async function generate(outDir) {
  const [inbound, outbound, log] = await Promise.all([
    loadJson('inbound.schema.json'),
    loadJson('outbound.schema.json'),
    loadJson('log.schema.json'),
  ]);
  const intro = await readFile(join(root, 'protocol', 'intro.md'), 'utf8');
  const actions = loadActions(inbound);
  const names = new Set();
  for (const a of actions) {
    if (names.has(a.name)) throw new Error(`action ${a.name} is listed twice`);
    names.add(a.name);
    if (!inbound['x-groups'][a.node['x-group']]) throw new Error(`action ${a.name} has no known x-group`);
    if (!a.node.examples?.length) throw new Error(`action ${a.name} has no example`);
    if (!a.node.description) throw new Error(`action ${a.name} has no description`);
  }
  const lines = loadOutbound(outbound);
  const files = {
    [OUTPUTS.ts]: generateTs(actions),
    [OUTPUTS.md]: generateMd(actions, inbound, outbound, log, intro),
    [OUTPUTS.pageOutbound]: generatePageOutbound(lines),
    [OUTPUTS.nativeOutbound]: generateNativeOutbound(lines),
    [OUTPUTS.pythonEvents]: generatePythonEvents(lines, log),
    [OUTPUTS.pythonVolume]: generatePythonVolume(actions),
    [OUTPUTS.pythonSchemas]: generatePythonSchemas(outbound),
  };
  for (const [path, text] of Object.entries(files)) {
    await mkdir(dirname(join(outDir, path)), { recursive: true });
    await writeFile(join(outDir, path), text);
  }
  return Object.keys(files);
}

const args = process.argv.slice(2);
if (args[0] === '--check') {
  const dir = await mkdtemp(join(tmpdir(), 'velmora-protocol-'));
  try {
    const paths = await generate(dir);
    let stale = 0;
    for (const path of paths) {
      const fresh = await readFile(join(dir, path), 'utf8');
      const committed = await readFile(join(root, path), 'utf8').catch(() => null);
      if (fresh !== committed) {
        stale += 1;
        console.error(`${path} is out of step with protocol/: run \`node scripts/gen-protocol.mjs\` and commit the result`);
      }
    }
    if (stale === 0) console.log(`${paths.join(', ')} match protocol/`);
    process.exitCode = stale === 0 ? 0 : 1;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
} else {
  const outDir = args[0] === '--out' && args[1] ? args[1] : root;
  const paths = await generate(outDir);
  console.log(`wrote ${paths.map((p) => join(outDir, p)).join(', ')}`);
}
