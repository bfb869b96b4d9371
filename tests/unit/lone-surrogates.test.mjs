// The queue's repair of lone surrogates in decoded commands (core/command-queue.ts), in node: every
// lone one, in a value or a key at any depth, becomes U+FFFD; a well-formed pair and plain text stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { repairSurrogates } = await load('core/command-queue.ts');

test('lone surrogates in values and keys become U+FFFD; pairs and plain text are kept', () => {
  const cases = [
    [
      { action: 'a', name: 'plain text' },
      { action: 'a', name: 'plain text' },
    ],
    [
      { action: 'a', name: 'x\ud800y' },
      { action: 'a', name: 'x\ufffdy' },
    ],
    [
      { action: 'a', name: 'x\udc00' },
      { action: 'a', name: 'x\ufffd' },
    ],
    [
      { action: 'a', name: '\ud83d\ude00 pair' },
      { action: 'a', name: '\ud83d\ude00 pair' },
    ],
    [
      { action: 'a', name: '\ude00\ud83d' },
      { action: 'a', name: '\ufffd\ufffd' },
    ],
    [
      { action: 'a', data: [{ text: ['ok', 'b\udbff'] }] },
      { action: 'a', data: [{ text: ['ok', 'b\ufffd'] }] },
    ],
    [
      { action: 'a', data: { 'k\ud800': 1 } },
      { action: 'a', data: { 'k\ufffd': 1 } },
    ],
  ];
  for (const [given, expected] of cases) {
    const command = structuredClone(given);
    repairSurrogates(command);
    assert.deepEqual(command, expected, JSON.stringify(given));
  }
});
