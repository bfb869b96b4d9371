// Joining the modules' action tables (core/actions.ts): two tables that handle one action do not
// compile, naming the action, and are refused when joined at run time; disjoint tables join whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { load } from './load.mjs';

const frontend = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src-frontend');
const { joinActionTables } = await load('core/actions.ts');

test('disjoint tables join whole; an action in two tables is refused, named', () => {
  const f = () => {};
  const g = () => {};
  const joined = joinActionTables({ add_marker: f }, { remove_marker: g });
  assert.deepEqual(Object.keys(joined).sort(), ['add_marker', 'remove_marker']);
  assert.equal(joined.add_marker, f);
  assert.throws(() => joinActionTables({ add_marker: f }, { remove_marker: g }, { add_marker: g }), /add_marker/);
});

// The compiler's verdict on each of `cases`, a file that joins the tables given (TypeScript source of
// the arguments); one program for all, as building it is what costs.
function compile(cases) {
  const ts = createRequire(join(frontend, 'package.json'))('typescript');
  const folder = mkdtempSync(join(tmpdir(), 'velmora-tables-'));
  try {
    const actions = join(frontend, 'src', 'core', 'actions').replace(/\\/g, '/');
    const files = cases.map((tables, i) => {
      const file = join(folder, `join-${i}.ts`);
      writeFileSync(
        file,
        `import { joinActionTables } from '${actions}';\nconst f = () => {};\nexport const t = joinActionTables(${tables});\n`,
      );
      return file;
    });
    const program = ts.createProgram(files, {
      target: ts.ScriptTarget.ES2022,
      module: ts.ModuleKind.ESNext,
      moduleResolution: ts.ModuleResolutionKind.Bundler,
      lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'],
      strict: true,
      skipLibCheck: true,
      noEmit: true,
    });
    return files.map((file) =>
      ts
        .getPreEmitDiagnostics(program, program.getSourceFile(file))
        .map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'))
        .join('\n'),
    );
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('the compiler refuses tables that share an action and names it', () => {
  const cases = [
    ['{ add_marker: f }, { remove_marker: f }', null],
    ['{ add_marker: f }, { remove_marker: f }, { add_marker: f }', /action handled by two tables.*"add_marker"/s],
    ['{ add_marker: f, remove_marker: f }, { remove_marker: f }', /"remove_marker"/],
  ];
  const verdicts = compile(cases.map(([tables]) => tables));
  for (const [i, [tables, expected]] of cases.entries()) {
    if (expected === null) assert.equal(verdicts[i], '', tables);
    else assert.match(verdicts[i], expected, tables);
  }
});
