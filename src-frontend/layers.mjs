// The page's layers, checked on every build. src/core/ is the bottom layer and imports only core/;
// src/overlays/ and src/ui/ sit on core/ and import core/ and themselves, not each other; main.ts
// composes them all. No import cycle is allowed anywhere under src/.
//
// The import graph is the union of what esbuild resolved (its metafile) and the type-only imports
// esbuild drops before it resolves anything (read with TypeScript's own pre-processor), so
// `import type` counts as much as a value import.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { createRequire } from 'node:module';

/** Which layers each layer may import from. */
export const ALLOWED = {
  core: ['core'],
  overlays: ['core', 'overlays'],
  ui: ['core', 'ui'],
  main: ['core', 'overlays', 'ui', 'main'],
};

/** The layer of a path relative to src/ ("core/sync.ts" is core); main.ts and other top files are main. */
export function layerOf(file) {
  const top = file.split('/')[0];
  return top === file ? 'main' : top;
}

/** Import edges that go the wrong way, as "from -> to" texts. */
export function wrongWayImports(graph) {
  const problems = [];
  for (const [from, targets] of graph) {
    const allowed = ALLOWED[layerOf(from)] ?? [];
    for (const to of targets) {
      if (!allowed.includes(layerOf(to)))
        problems.push(`${from} -> ${to} (${layerOf(from)}/ may import ${allowed.join('/, ')}/ only)`);
    }
  }
  return problems;
}

/** Every import cycle, each as its files in import order with the first repeated at the end. */
export function importCycles(graph) {
  // Tarjan's strongly connected components; a component of two or more files, or a file that imports
  // itself, holds a cycle. One cycle per component is shown, found by a walk inside the component.
  let index = 0;
  const indexOf = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const components = [];
  const visit = (file) => {
    indexOf.set(file, index);
    low.set(file, index);
    index++;
    stack.push(file);
    onStack.add(file);
    for (const to of graph.get(file) ?? []) {
      if (!indexOf.has(to)) {
        visit(to);
        low.set(file, Math.min(low.get(file), low.get(to)));
      } else if (onStack.has(to)) {
        low.set(file, Math.min(low.get(file), indexOf.get(to)));
      }
    }
    if (low.get(file) === indexOf.get(file)) {
      const component = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        component.push(member);
      } while (member !== file);
      components.push(component);
    }
  };
  for (const file of [...graph.keys()].sort()) if (!indexOf.has(file)) visit(file);

  const cycles = [];
  for (const component of components) {
    const members = new Set(component);
    const start = component.sort()[0];
    if (members.size === 1 && !(graph.get(start) ?? []).includes(start)) continue;
    // Shortest way back to the start inside the component.
    const previous = new Map([[start, null]]);
    const queue = [start];
    let closing = null;
    while (queue.length > 0 && closing === null) {
      const file = queue.shift();
      for (const to of [...(graph.get(file) ?? [])].sort()) {
        if (to === start) {
          closing = file;
          break;
        }
        if (members.has(to) && !previous.has(to)) {
          previous.set(to, file);
          queue.push(to);
        }
      }
    }
    const path = [];
    for (let file = closing; file !== null; file = previous.get(file)) path.unshift(file);
    cycles.push([...path, start]);
  }
  return cycles;
}

/** All problems of a graph (Map of file to its imported files, paths relative to src/), as lines. */
export function layerProblems(graph) {
  return [
    ...wrongWayImports(graph).map((text) => `wrong-way import: ${text}`),
    ...importCycles(graph).map((cycle) => `import cycle: ${cycle.join(' -> ')}`),
  ];
}

function tsFilesUnder(dir) {
  const files = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...tsFilesUnder(path));
    else if (entry.name.endsWith('.ts')) files.push(path);
  }
  return files;
}

function resolveSpecifier(fromFile, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(fromFile), specifier);
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    if (candidate.endsWith('.ts') && existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/**
 * The import graph of the page sources under `srcDir`: esbuild's resolved imports (`metafile`, paths
 * relative to `workDir`) joined with every static import TypeScript's pre-processor finds.
 */
export function pageImportGraph(srcDir, metafile, workDir) {
  const require = createRequire(import.meta.url);
  const ts = require('typescript');
  const inside = (absolute) => {
    const rel = relative(srcDir, absolute);
    return rel.startsWith('..') || rel.startsWith(sep) ? null : rel.split(sep).join('/');
  };
  const graph = new Map();
  const add = (from, to) => {
    if (from === null || to === null) return;
    if (!graph.has(from)) graph.set(from, new Set());
    graph.get(from).add(to);
  };
  for (const file of tsFilesUnder(srcDir)) {
    const from = inside(file);
    graph.set(from, graph.get(from) ?? new Set());
    const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
    for (const { fileName } of importedFiles) {
      const target = resolveSpecifier(file, fileName);
      if (target) add(from, inside(target));
    }
  }
  for (const [input, { imports }] of Object.entries(metafile?.inputs ?? {})) {
    const from = inside(resolve(workDir, input));
    for (const edge of imports) if (!edge.external) add(from, inside(resolve(workDir, edge.path)));
  }
  return new Map([...graph].map(([file, targets]) => [file, [...targets].sort()]));
}
