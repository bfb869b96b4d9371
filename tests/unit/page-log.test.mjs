// The page's diagnostics in node (core/report.ts): what the queue refuses reaches the host's `page_log`
// within a rate limit, and what the limit kept back is counted and said when the second is over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { queueFixture } from './queue-fixture.mjs';

const page = await queueFixture();

test('repeats are rate-limited and the count of the left-out ones is reported', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  // The page's clock stands still unless the test moves it, so the whole flood falls in one second.
  const bad = Array.from({ length: 50 }, () => ({ action: 'no_such_action' }));
  const others = Array.from({ length: 30 }, (_, i) => ({ action: `unknown_${i}` }));
  page.send(...bad, ...others);
  const first = page.pageLogs();
  assert.equal(first.filter((l) => l.action === 'no_such_action').length, 1);
  assert.ok(first.length <= 20, `at most 20 a second, got ${first.length}`);
  page.clock.advance(1000);
  t.mock.timers.tick(2500);
  const later = page.pageLogs();
  assert.ok(
    later.some((l) => l.action === 'no_such_action' && /^49 more like this left out/.test(l.message)),
    JSON.stringify(later.slice(first.length)),
  );
  assert.ok(
    later.some((l) => /^11 page diagnostic\(s\) left out \(more than 20 a second\)$/.test(l.message)),
    JSON.stringify(later),
  );
});
