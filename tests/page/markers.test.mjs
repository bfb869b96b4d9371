// Series markers: what the chart library's markers plug-in is given after marker commands.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { sharedChartPage } from './chart-page.mjs';
import { T0, points } from '../shared/bars.mjs';

// One page serves every test; each test starts from empty charts and no markers.
// One page for the whole file; its tests build on each other's state (no reset between them).
const h = sharedChartPage({ reset: false });
let p;
before(async () => {
  p = await h.page();
});

async function fresh() {
  await p.send(...['chart-0', 'chart-1', 'chart-2', 'chart-3'].map((chartId) => ({ action: 'clear_all_series', chartId })), {
    action: 'remove_all_markers',
  });
}

const bars = (n) => points(n);
const t = (i) => T0 + i * 60;
const marker = (i, extra = {}) => ({ time: t(i), position: 'aboveBar', shape: 'circle', color: '#f00', ...extra });

function createSeries(id, chartId = 'chart-0') {
  return [
    { action: 'create_line_series', chartId, id, options: { color: '#2196F3' }, name: id },
    { action: 'set_series_data', chartId, id, data: bars(20) },
  ];
}

/** The markers the series' plug-in shows, as [time, id, text]; null when it has no plug-in. */
function shown(seriesId) {
  return p.page.evaluate((id) => {
    const plugin = window.__velmora.seriesMap.get(id)?._markersPlugin;
    return plugin ? plugin.markers().map((m) => [m.time, m.id, m.text ?? null]) : null;
  }, seriesId);
}

test('out-of-order markers are shown by time, stored order decides update; duplicate ids go together', async () => {
  await fresh();
  // The series id holds underscores: the key splits at the chart id's end only.
  const sid = 'ma_20_fast';
  await p.send(
    ...createSeries(sid),
    { action: 'add_marker', id: sid, data: marker(9, { id: 'x', text: 'first x' }) },
    { action: 'add_marker', id: sid, data: marker(3, { id: 'y', text: 'y' }) },
    { action: 'add_marker', id: sid, data: marker(1, { id: 'x', text: 'second x' }) },
    { action: 'add_marker', id: sid, data: marker(3, { id: 'z', text: 'z' }) },
  );
  assert.deepEqual(await shown(sid), [
    [t(1), 'x', 'second x'],
    [t(3), 'y', 'y'],
    [t(3), 'z', 'z'],
    [t(9), 'x', 'first x'],
  ]);

  await p.send({ action: 'update_marker', id: sid, marker_id: 'x', data: { text: 'changed' } });
  assert.deepEqual(await shown(sid), [
    [t(1), 'x', 'second x'],
    [t(3), 'y', 'y'],
    [t(3), 'z', 'z'],
    [t(9), 'x', 'changed'],
  ]);

  // A new time re-sorts the marker at the next render; the stored list keeps its order.
  await p.send({ action: 'update_marker', id: sid, marker_id: 'z', data: { time: t(0) } });
  assert.deepEqual(
    (await shown(sid)).map((m) => m[1]),
    ['z', 'x', 'y', 'x'],
  );
  const stored = await p.page.evaluate((k) => window.__velmora.MarkerManager._markers.get(k).map((m) => m.id), `chart-0_${sid}`);
  assert.deepEqual(stored, ['x', 'y', 'x', 'z']);

  await p.send({ action: 'remove_marker', id: sid, marker_id: 'x' });
  assert.deepEqual(await shown(sid), [
    [t(0), 'z', 'z'],
    [t(3), 'y', 'y'],
  ]);
});

test('marker ids match by strict equality', async () => {
  await fresh();
  await p.send(
    ...createSeries('s'),
    { action: 'add_marker', id: 's', data: marker(1, { id: 7 }) },
    { action: 'add_marker', id: 's', data: marker(2, { id: '7' }) },
    { action: 'remove_marker', id: 's', marker_id: '7' },
    { action: 'update_marker', id: 's', marker_id: 7, data: { text: 'number' } },
  );
  assert.deepEqual(await shown('s'), [[t(1), 7, 'number']]);
});

test('remove_all_markers then add_marker shows only the new marker, on every chart', async () => {
  await fresh();
  await p.send(
    ...createSeries('a'),
    ...createSeries('b', 'chart-1'),
    { action: 'add_markers_bulk', id: 'a', data: [marker(1), marker(2)] },
    { action: 'add_marker', chartId: 'chart-1', id: 'b', data: marker(4) },
  );
  assert.equal((await shown('a')).length, 2);
  await p.send({ action: 'remove_all_markers', chartId: 'chart-2' });
  assert.deepEqual(await shown('a'), []);
  assert.deepEqual(await shown('b'), []);
  assert.equal(await p.page.evaluate(() => window.__velmora.MarkerManager._markers.size), 0);

  await p.send({ action: 'add_marker', id: 'a', data: marker(5, { id: 'new' }) });
  assert.deepEqual(await shown('a'), [[t(5), 'new', null]]);
});

test('markers stored before their series exists show with the next marker command', async () => {
  await fresh();
  await p.send(
    { action: 'add_marker', id: 'late', data: marker(2, { id: 1 }) },
    { action: 'add_marker', id: 'late', data: marker(1, { id: 2 }) },
  );
  await p.send(...createSeries('late'));
  assert.equal(await shown('late'), null, 'creating the series alone renders nothing');
  await p.send({ action: 'add_marker', id: 'late', data: marker(3, { id: 3 }) });
  assert.deepEqual(
    (await shown('late')).map((m) => m[1]),
    [2, 1, 3],
  );

  // A series removed and created again under the same id gets a fresh plug-in with the stored list.
  await p.send({ action: 'remove_series', id: 'late' }, ...createSeries('late'));
  assert.equal(await shown('late'), null);
  await p.send({ action: 'remove_marker', id: 'late', marker_id: 3 });
  assert.deepEqual(
    (await shown('late')).map((m) => m[1]),
    [2, 1],
  );
});

test("one series under two chart ids: each render shows that key's list alone", async () => {
  await fresh();
  await p.send(...createSeries('s'), { action: 'add_marker', chartId: 'chart-0', id: 's', data: marker(1, { id: 'zero' }) });
  await p.send({ action: 'add_marker', chartId: 'chart-1', id: 's', data: marker(2, { id: 'one' }) });
  assert.deepEqual(
    (await shown('s')).map((m) => m[1]),
    ['one'],
  );
  await p.send({ action: 'update_marker', chartId: 'chart-0', id: 's', marker_id: 'zero', data: { text: 'z' } });
  assert.deepEqual(
    (await shown('s')).map((m) => m[1]),
    ['zero'],
  );
});

test('an empty bulk clears the series and keeps its key', async () => {
  await fresh();
  await p.send(...createSeries('s'), { action: 'add_markers_bulk', id: 's', data: [marker(3), marker(1)] });
  assert.deepEqual(
    (await shown('s')).map((m) => m[0]),
    [t(1), t(3)],
  );
  for (const data of [[], undefined]) {
    await p.send({ action: 'add_marker', id: 's', data: marker(2) }, { action: 'add_markers_bulk', id: 's', data });
    assert.deepEqual(await shown('s'), [], `bulk with ${JSON.stringify(data)}`);
    assert.equal(await p.page.evaluate(() => window.__velmora.MarkerManager._markers.has('chart-0_s')), true);
  }
});

test('bad marker input is refused with a warning and the queue goes on', async () => {
  await fresh();
  const errors = p.pageErrors.length;
  await p.send(...createSeries('s'), { action: 'add_marker', id: 's', data: marker(1, { id: 'ok' }) });
  const cases = [
    // Refused on arrival, before the handler runs.
    [{ action: 'add_marker', id: 's' }, 'add_marker "s": no "data" (required); ignored'],
    [
      { action: 'add_marker', id: 's', data: marker(1, { time: '2024-01-01' }) },
      'add_marker "s": "time" in "data" must be a number, not a string',
    ],
    [{ action: 'add_marker', id: 's', data: [marker(1)] }, 'add_marker "s": data must be an object, not an array'],
    [
      { action: 'add_markers_bulk', id: 's', data: { time: t(1) } },
      'add_markers_bulk "s": data must be an array or null, not an object',
    ],
    [{ action: 'update_marker', id: 's', marker_id: 'ok', data: { time: null } }, 'update_marker refused'],
    [{ action: 'add_marker', data: marker(1) }, 'has no series id'],
  ];
  for (const [command, warning] of cases) {
    const before = p.consoleMessages.length;
    await p.send(command, { action: 'add_marker', id: 's', data: marker(2, { id: 'after' }) });
    const recent = p.consoleMessages.slice(before);
    assert.ok(
      recent.some((m) => m.type === 'warning' && m.text.includes(warning)),
      `${JSON.stringify(command)} warns "${warning}"`,
    );
    assert.deepEqual(
      (await shown('s')).map((m) => [m[0], m[1]]),
      [
        [t(1), 'ok'],
        [t(2), 'after'],
      ],
    );
    await p.send({ action: 'remove_marker', id: 's', marker_id: 'after' });
  }

  // In a bulk, markers without a numeric time are left out and the rest shown.
  const before = p.consoleMessages.length;
  await p.send({ action: 'add_markers_bulk', id: 's', data: [marker(4), { ...marker(5), time: 'x' }, null, marker(3)] });
  assert.deepEqual(
    (await shown('s')).map((m) => m[0]),
    [t(3), t(4)],
  );
  assert.ok(
    p.consoleMessages.slice(before).some((m) => m.type === 'warning' && m.text.includes('2 marker(s) without a numeric time')),
  );
  assert.equal(p.pageErrors.length, errors);
});

test('a burst of marker commands costs one hand-over per series per frame', async () => {
  await fresh();
  await p.send(
    ...createSeries('a'),
    ...createSeries('b'),
    { action: 'add_marker', id: 'a', data: marker(0, { id: 'first' }) },
    { action: 'add_marker', id: 'b', data: marker(0, { id: 'first' }) },
  );
  // Every setMarkers call is noted with its series and animation frame.
  await p.page.evaluate(() => {
    window.__handovers = [];
    for (const id of ['a', 'b']) {
      const plugin = window.__velmora.seriesMap.get(id)._markersPlugin;
      const setMarkers = plugin.setMarkers.bind(plugin);
      plugin.setMarkers = (next) => {
        window.__handovers.push(`${id}@${document.timeline.currentTime}`);
        setMarkers(next);
      };
    }
  });
  const burst = [];
  for (let i = 0; i < 300; i++) {
    burst.push({ action: 'add_marker', id: 'a', data: marker(i % 20, { id: i }) });
    burst.push({ action: 'add_marker', id: 'b', data: marker(19 - (i % 20), { id: i }) });
  }
  await p.send(...burst);
  const handovers = await p.page.evaluate(() => window.__handovers);
  assert.ok(handovers.some((x) => x.startsWith('a@')) && handovers.some((x) => x.startsWith('b@')));
  assert.deepEqual(handovers, [...new Set(handovers)], 'no series is handed its markers twice in one frame');
  for (const id of ['a', 'b']) {
    const times = (await shown(id)).map((m) => m[0]);
    assert.equal(times.length, 301);
    assert.deepEqual(
      times,
      times.slice().sort((x, y) => x - y),
    );
  }
});

test('ticks with markers shown never copy the whole series; the plug-in still sees its first point', async () => {
  await fresh();
  // "late" starts five bars after "early" on the same chart: its first point is not the chart's first.
  await p.send(
    ...createSeries('early'),
    { action: 'create_line_series', id: 'late', options: {} },
    { action: 'set_series_data', id: 'late', data: bars(20).slice(5) },
    { action: 'add_marker', id: 'late', data: marker(7, { id: 'm' }) },
  );
  await p.page.evaluate(() => {
    const series = window.__velmora.seriesMap.get('late');
    window.__copies = 0;
    const data = series.data.bind(series);
    series.data = () => {
      window.__copies++;
      return data();
    };
  });
  for (let i = 20; i < 30; i++) {
    await p.send({ action: 'update_series_data', id: 'late', data: { time: t(i), value: 100 + i } });
  }
  const seen = await p.page.evaluate(() => {
    const series = window.__velmora.seriesMap.get('late');
    const copies = window.__copies;
    delete series.data;
    return { copies, first: series._markersPlugin.getSeries().data(), expected: series.data().slice(0, 1) };
  });
  assert.equal(seen.copies, 0);
  assert.deepEqual(seen.first, seen.expected);
  assert.equal(seen.first[0].time, t(5));
  assert.deepEqual(await shown('late'), [[t(7), 'm', null]]);
});

test('a null field of a marker is no field, and a text that is none never reaches the library', async () => {
  await fresh();
  const errors = p.pageErrors.length;
  await p.send(
    ...createSeries('n'),
    { action: 'add_marker', id: 'n', data: marker(2, { id: 'a', text: null, size: null }) },
    { action: 'add_marker', id: 'n', data: marker(4, { id: 'b', text: 'b' }) },
    { action: 'update_marker', id: 'n', marker_id: 'b', data: { text: null } },
  );
  const fields = () =>
    p.page.evaluate(() =>
      window.__velmora.seriesMap
        .get('n')
        ._markersPlugin.markers()
        .map((m) => Object.keys(m).filter((k) => m[k] === null || (k === 'text' && typeof m.text !== 'string'))),
    );
  assert.deepEqual(await fields(), [[], []]);
  await p.send({ action: 'add_markers_bulk', chartId: 'chart-0', id: 'n', data: [marker(5, { id: 'c', text: null })] });
  assert.deepEqual(await fields(), [[]]);
  // Markers stored by another way than the commands: the library is still given no text that is none.
  await p.page.evaluate(
    (list) => window.__velmora.MarkerManager.addMarkersBulk('n', list, 'chart-0'),
    [marker(6, { text: null }), marker(7, { text: 12 }), marker(8, { text: ['a'] })],
  );
  await p.settle();
  assert.deepEqual(await fields(), [[], [], []]);
  // A full repaint, which throws when the library meets a text that is none.
  await p.page.evaluate(() => window.__velmora.charts.get('chart-0').takeScreenshot());
  assert.equal(p.pageErrors.length, errors, p.pageErrors.slice(errors).join('\n'));
});

test('a marker whose bar the series cannot find in the direction the plug-in asks is drawn, not thrown on', async () => {
  await fresh();
  const errors = p.pageErrors.length;
  await p.send(...createSeries('lost'));
  // The series answers as when its points and the time scale are out of step: nothing to the left.
  await p.page.evaluate(() => {
    const series = window.__velmora.seriesMap.get('lost');
    const own = series.dataByIndex.bind(series);
    series.dataByIndex = (index, direction) => (direction === -1 ? null : own(index, direction));
  });
  await p.send({ action: 'add_markers_bulk', id: 'lost', data: [marker(5, { id: 'a' }), marker(9, { id: 'b' })] });
  await p.page.evaluate(() => window.__velmora.charts.get('chart-0').takeScreenshot());
  assert.deepEqual(
    (await shown('lost')).map((m) => m[1]),
    ['a', 'b'],
  );
  assert.equal(p.pageErrors.length, errors, p.pageErrors.slice(errors).join('\n'));
});
