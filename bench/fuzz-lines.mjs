// The lines of the wire fuzz (bench/wire-fuzz.mjs): mutations of every catalogue example (fields
// dropped, retyped, set to numbers at their edges, hostile and malformed strings, lone surrogates, deep
// nesting), each with whether the fuzzer knows it to be bad: not JSON, an unknown action, a lone
// surrogate, a value of a type or range the catalogue refuses, a colour that is none, a time the chart
// cannot place, a required field dropped. The same seed gives the same lines.
//
//   const fuzzer = await createFuzzer({ seed, charts });  fuzzer.next() -> { text, bad }
import { readFileSync } from 'node:fs';
import { load } from '../tests/unit/load.mjs';

/** Hostile markup reports itself if it ever runs: the page sends a "js_error" naming it. */
export const INJECTED = 'FUZZ-INJECTED';

const catalogue = JSON.parse(readFileSync(new URL('../protocol/inbound.schema.json', import.meta.url), 'utf8'));
const examples = catalogue.oneOf.flatMap((entry) => catalogue.$defs[entry.$ref.replace('#/$defs/', '')].examples ?? []);

export async function createFuzzer({ seed = 1, charts }) {
  // The catalogue's field checks, as the generator compiles them for the page.
  const { ACTION_CHECKS, FIELD_TYPE } = await load('core/protocol.generated.ts');
  let state = seed >>> 0 || 1;
  function random() {
    // xorshift32: the same seed gives the same run.
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 2 ** 32;
  }
  const pick = (list) => list[Math.floor(random() * list.length)];

  const HOSTILE = [
    `<img src=x onerror="throw new Error('${INJECTED}')">`,
    `"><script>throw new Error('${INJECTED}')</script>`,
    'url(http://127.0.0.1:9/x)',
    'red;background-image:url(x)',
    '\\72 ed',
    'image(red)',
    '\u2028\u2029',
    '\u202eevil',
    '',
    ' ',
    'x'.repeat(5000),
    '__proto__',
  ];
  const NUMBERS = ['1e309', '-1e309', '1e308', '-0', '0', '-1', '4294967297', '9'.repeat(400), '1e-320', '0.5', '99'];
  const RAW = ['\\ud800', '\\udc00x', 'a\\ud800\\ud800'];
  const WRONG = () => pick([null, true, [], {}, [1, 2, 3], { a: { b: [] } }]);

  function paths(value, prefix = [], out = []) {
    if (value && typeof value === 'object') {
      for (const key of Object.keys(value)) {
        out.push([...prefix, key]);
        if (out.length < 200) paths(value[key], [...prefix, key], out);
      }
    }
    return out;
  }

  function typeBit(value) {
    if (value === null) return FIELD_TYPE.null;
    if (Array.isArray(value)) return FIELD_TYPE.array;
    return FIELD_TYPE[typeof value] ?? 0;
  }

  /** A time the chart library can place, as the catalogue describes it. */
  function placeableTime(value) {
    if (typeof value === 'number') return Number.isFinite(value) && Math.abs(value) < 1e11;
    if (typeof value === 'string') return /^\d{4}-\d{2}-\d{2}$/.test(value);
    return value !== null && typeof value === 'object' && ['year', 'month', 'day'].every((k) => typeof value[k] === 'number');
  }

  /** Whether a value the fuzzer put into a field described by `field` must be refused or warned about. */
  function refusedValue(field, value) {
    if (value === null || value === undefined) return field.required;
    const bit = typeBit(value);
    if (field.types !== 0 && (field.types & bit) === 0) return true;
    if (typeof value === 'number') {
      if (!Number.isFinite(value)) return true;
      if ((field.min !== undefined && value < field.min) || (field.max !== undefined && value > field.max)) return true;
    }
    if (field.enum && !field.enum.includes(value)) return true;
    // Every hostile string but the empty one is no colour.
    if (field.colour !== undefined && typeof value === 'string' && value !== '') return true;
    if (field.time && !placeableTime(value)) return true;
    return false;
  }

  /**
   * Whether one mutation, as it stands in the final command, makes the line certainly bad: the field's
   * catalogue check (its type, range, enum, colour, time, or being required) or the checks of library
   * options (finite numbers, colours) refuse or warn about it.
   */
  function certainlyBad(command, mutation) {
    const { path, removed, value } = mutation;
    let parent = command;
    for (const key of path.slice(0, -1)) {
      parent = parent?.[key];
      if (parent === null || typeof parent !== 'object') return false;
    }
    const key = path.at(-1);
    // A later mutation replaced it.
    if (removed ? Object.hasOwn(parent, key) : parent[key] !== mutation.placed) return false;
    if (path.length === 1 && key === 'action') return !Object.hasOwn(ACTION_CHECKS, command.action);
    const rules = Object.hasOwn(ACTION_CHECKS, command.action) ? ACTION_CHECKS[command.action] : undefined;
    if (!rules) return true;
    if (path.length === 1 && key === 'chartId' && !removed && rules.target !== 'none' && !charts.includes(value)) return true;
    if (path.length === 1 && rules.seriesId && ['id', 'seriesId', 'series_id'].includes(key)) {
      // The series id: without one the command is refused. Whether a series of another id exists depends
      // on the lines before (they create series under hostile ids too), so that is never certain.
      return !['id', 'seriesId', 'series_id'].some((name) => typeof command[name] === 'string');
    }
    // The field's description, following the path through object fields and array items.
    let fields = rules.fields;
    let field;
    for (let i = 0; i < path.length; i++) {
      if (field?.options) {
        // Inside library options: non-finite numbers are refused, colours that are none ignored.
        if (removed) return false;
        if (typeof value === 'number' && !Number.isFinite(value)) return true;
        return /colou?r$/i.test(key) && typeof value === 'string' && value !== '' && i === path.length - 1;
      }
      if (field?.items && /^\d+$/.test(path[i])) {
        fields = field.items;
        field = { types: FIELD_TYPE.object, required: false, fields: field.items };
        continue;
      }
      field = fields?.find((f) => f.name === path[i]);
      if (!field) return false;
      fields = field.fields;
    }
    if (removed) return field.required;
    return refusedValue(field, value);
  }

  /** A line and whether it is certainly bad: an example with one to three mutations, or a malformed line. */
  function next() {
    const roll = random();
    if (roll < 0.01) return { text: '['.repeat(1000 + Math.floor(random() * 100000)), bad: true };
    if (roll < 0.02) return { text: pick(['not json', '{', '{"action":', 'null', '[]', '"text"', '{"action":null}']), bad: true };
    const command = structuredClone(pick(examples));
    command.chartId = pick(charts);
    const targets = paths(command);
    const raws = [];
    const mutations = [];
    // The raw texts that are lone surrogates, by index: a later mutation may replace or drop them.
    const surrogates = [];
    for (let n = 1 + Math.floor(random() * 3); n > 0 && targets.length > 0; n--) {
      const path = pick(targets);
      let parent = command;
      for (const key of path.slice(0, -1)) parent = parent?.[key];
      if (!parent || typeof parent !== 'object') continue;
      const key = path.at(-1);
      if (key === 'action' && random() < 0.8) continue;
      const kind = random();
      let value;
      let placed;
      if (kind < 0.15) {
        delete parent[key];
        mutations.push({ path, removed: true });
        continue;
      } else if (kind < 0.45) value = placed = pick(HOSTILE);
      else if (kind < 0.7) {
        placed = `__RAW${raws.length}__`;
        raws.push(pick(NUMBERS));
        value = JSON.parse(raws.at(-1));
      } else if (kind < 0.8) {
        placed = `__RAW${raws.length}__`;
        raws.push(`"${pick(RAW)}"`);
        surrogates.push(raws.length - 1);
        value = '\ufffd';
      } else if (kind < 0.9) value = placed = WRONG();
      else value = placed = structuredClone(pick(examples));
      parent[key] = placed;
      mutations.push({ path, value, placed });
    }
    let text = JSON.stringify(command);
    // A lone surrogate is repaired with a warning wherever it stands, if it still stands in the line.
    const surrogate = surrogates.some((i) => text.includes(`"__RAW${i}__"`));
    raws.forEach((raw, i) => (text = text.replace(`"__RAW${i}__"`, raw)));
    const bad = surrogate || mutations.some((m) => certainlyBad(command, m));
    return { text, bad };
  }

  return { next };
}
