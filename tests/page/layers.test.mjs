// The page build's layer check: wrong-way imports and import cycles are found and named, type-only
// imports included; the page's own sources pass it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { layerProblems, pageImportGraph } from '../../src-frontend/layers.mjs';

const graph = (edges) => new Map(Object.entries(edges));

test('wrong-way imports and cycles are named; allowed imports pass', () => {
  const cases = [
    [
      {
        'main.ts': ['core/a.ts', 'ui/b.ts', 'overlays/c.ts'],
        'ui/b.ts': ['core/a.ts'],
        'overlays/c.ts': ['core/a.ts'],
        'core/a.ts': [],
      },
      [],
    ],
    [{ 'core/a.ts': ['ui/b.ts'], 'ui/b.ts': [] }, ['wrong-way import: core/a.ts -> ui/b.ts (core/ may import core/ only)']],
    [
      { 'core/a.ts': ['overlays/b.ts'], 'overlays/b.ts': [] },
      ['wrong-way import: core/a.ts -> overlays/b.ts (core/ may import core/ only)'],
    ],
    [
      { 'ui/a.ts': ['overlays/b.ts'], 'overlays/b.ts': [] },
      ['wrong-way import: ui/a.ts -> overlays/b.ts (ui/ may import core/, ui/ only)'],
    ],
    [
      { 'overlays/a.ts': ['main.ts'], 'main.ts': [] },
      ['wrong-way import: overlays/a.ts -> main.ts (overlays/ may import core/, overlays/ only)'],
    ],
    [{ 'core/a.ts': ['core/b.ts'], 'core/b.ts': ['core/a.ts'] }, ['import cycle: core/a.ts -> core/b.ts -> core/a.ts']],
    [
      { 'ui/x.ts': ['ui/y.ts'], 'ui/y.ts': ['ui/z.ts'], 'ui/z.ts': ['ui/x.ts', 'core/c.ts'], 'core/c.ts': [] },
      ['import cycle: ui/x.ts -> ui/y.ts -> ui/z.ts -> ui/x.ts'],
    ],
    [{ 'core/self.ts': ['core/self.ts'] }, ['import cycle: core/self.ts -> core/self.ts']],
    // A diamond is no cycle.
    [{ 'core/a.ts': ['core/b.ts', 'core/c.ts'], 'core/b.ts': ['core/d.ts'], 'core/c.ts': ['core/d.ts'], 'core/d.ts': [] }, []],
  ];
  for (const [edges, expected] of cases) assert.deepEqual(layerProblems(graph(edges)), expected, JSON.stringify(edges));
});

test('the graph holds type-only imports and re-exports, which esbuild leaves out of its metafile', () => {
  const src = mkdtempSync(join(tmpdir(), 'velmora-layers-'));
  try {
    mkdirSync(join(src, 'core'));
    mkdirSync(join(src, 'ui'));
    writeFileSync(join(src, 'core', 'a.ts'), "import type { B } from '../ui/b';\nexport { c } from './c';\nexport type A = B;\n");
    writeFileSync(join(src, 'core', 'c.ts'), 'export const c = 1;\n');
    writeFileSync(join(src, 'ui', 'b.ts'), "import { type A } from '../core/a';\nexport type B = A | number;\n");
    const found = pageImportGraph(src, { inputs: {} }, src);
    assert.deepEqual(Object.fromEntries(found), {
      'core/a.ts': ['core/c.ts', 'ui/b.ts'],
      'core/c.ts': [],
      'ui/b.ts': ['core/a.ts'],
    });
    assert.deepEqual(layerProblems(found), [
      'wrong-way import: core/a.ts -> ui/b.ts (core/ may import core/ only)',
      'import cycle: core/a.ts -> ui/b.ts -> core/a.ts',
    ]);
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
});

test("the page's own sources keep their layers", () => {
  const src = fileURLToPath(new URL('../../src-frontend/src', import.meta.url));
  assert.deepEqual(layerProblems(pageImportGraph(src, { inputs: {} }, src)), []);
});
