// The bridge's joining of a long line that the host sends in pieces, run in a bare script context with
// just what the bridge reads of a window: whole lines reach the listeners once, in order, parsed when
// asked; pieces of a line whose first piece this page never saw are dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../native/shell/bridge.js', import.meta.url), 'utf8');

function bridgedWindow() {
  const window = {
    webkit: { messageHandlers: { velmora: { postMessage: () => Promise.resolve('{"ok":true,"value":null}') } } },
  };
  window.top = window;
  const context = vm.createContext({
    window,
    location: { protocol: 'velmora:', host: 'localhost' },
    document: { addEventListener() {} },
    Promise,
    setTimeout,
  });
  vm.runInContext(`${source}('key', 'velmora://localhost', false)`, context);
  const seen = [];
  window.__HOST__.listen('command', (message) => {
    seen.push(message.payload);
  });
  return { piece: window.__HOST_EVENT_PIECE__, seen };
}

test('pieces are joined into their line; strays and restarted lines are handled', () => {
  // Each case: the calls (serial, index, text, last, json) and the payloads the listeners get.
  const cases = [
    ['one piece', [[1, 0, 'whole', 1, 0]], ['whole']],
    [
      'three pieces',
      [
        [1, 0, 'ab', 0, 0],
        [1, 1, 'cd', 0, 0],
        [1, 2, 'ef', 1, 0],
      ],
      ['abcdef'],
    ],
    [
      'parsed as JSON',
      [
        [1, 0, '{"a":', 0, 1],
        [1, 1, '[1,2]}', 1, 1],
      ],
      [{ a: [1, 2] }],
    ],
    [
      'pieces whose first piece was never seen',
      [
        [4, 1, 'lost', 0, 0],
        [4, 2, 'tail', 1, 0],
        [5, 0, 'next', 1, 0],
      ],
      ['next'],
    ],
    [
      'a line cut short by the next one',
      [
        [1, 0, 'cut', 0, 0],
        [2, 0, 'new', 0, 0],
        [1, 1, 'late', 1, 0],
        [2, 1, 'line', 1, 0],
      ],
      ['newline'],
    ],
    [
      'two lines one after the other',
      [
        [1, 0, 'a', 0, 0],
        [1, 1, 'b', 1, 0],
        [2, 0, 'c', 0, 0],
        [2, 1, 'd', 1, 0],
      ],
      ['ab', 'cd'],
    ],
  ];
  for (const [name, calls, expected] of cases) {
    const { piece, seen } = bridgedWindow();
    for (const [serial, index, text, last, json] of calls) piece('command', serial, index, text, last, json);
    assert.deepEqual(JSON.parse(JSON.stringify(seen)), expected, name);
  }
});
