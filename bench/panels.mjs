// Panels and bulk markers in headless Chromium: one command of N records (update_positions,
// update_history, update_info_panel, add_markers_bulk) from its JSON line to drawn (the queue idle and
// two frames painted), and the longest frame while it ran (how long the queue stood still). Against a
// bare page in the same browser: the same N rows built as a plain table, the same markers handed to the
// library's markers plug-in.
//
//   cd src-frontend && npm run build && cd .. && node bench/panels.mjs [--sizes 1000,10000,100000]
//
// Prints figures and asserts nothing.
import { startHarness } from '../tests/page/harness.mjs';
import { barePage, fmt, pageHelpers, velmoraPage } from './chromium-pages.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const BARE_ROWS = 10000;
const SIZES = arg('--sizes', '1000,10000,100000').split(',').map(Number);

const records = {
  update_positions: (n) =>
    Array.from({ length: n }, (_, i) => ({
      id: i,
      side: i % 2 ? 'sell' : 'buy',
      qty: 1 + (i % 9),
      entry: 100 + i / 1000,
      price: 101,
      tp: 0,
      sl: 99,
      pnl: (i % 13) - 6,
    })),
  update_history: (n) =>
    Array.from({ length: n }, (_, i) => ({ side: i % 2 ? 'sell' : 'buy', qty: 1, entry: 100, exit: 101, pnl: (i % 13) - 6 })),
  update_info_panel: (n) =>
    Object.fromEntries(Array.from({ length: n }, (_, i) => [`status ${i}`, i % 3 ? 'bullish' : 'neutral'])),
  add_markers_bulk: (n) =>
    Array.from({ length: n }, (_, i) => ({
      time: 1600000000 + i * 60,
      position: i % 2 ? 'aboveBar' : 'belowBar',
      shape: 'circle',
      color: '#26a69a',
      text: 'B',
    })),
};

// Page side: sends one line and waits for the queue to be idle and two frames, timing the frames between.
const helpers = pageHelpers(`
  function timedLine(line) {
    return new Promise(function (resolve) {
      var start = performance.now(), last = start, longest = 0, after = 0;
      var q = window.__velmora.CommandQueue;
      function tick() {
        var now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        if (q.isIdle()) after++;
        if (after >= 2) resolve({ ms: now - start, longestFrame: longest });
        else requestAnimationFrame(tick);
      }
      window.__harness.emit('command', line);
      requestAnimationFrame(tick);
    });
  }
  function bareTable(n) {
    var start = performance.now(), last = start, longest = 0;
    var table = document.createElement('table'), body = table.createTBody();
    for (var i = 0; i < n; i++) {
      var row = body.insertRow();
      for (var c = 0; c < 8; c++) row.insertCell().textContent = String(i + c);
    }
    document.body.appendChild(table);
    return new Promise(function (resolve) {
      var count = 0;
      function tick() { var now = performance.now(); longest = Math.max(longest, now - last); last = now; if (++count >= 2) { table.remove(); resolve({ ms: now - start, longestFrame: longest }); } else requestAnimationFrame(tick); }
      requestAnimationFrame(tick);
    });
  }
  function bareMarkers(markers) {
    var chart = LightweightCharts.createChart(document.getElementById('c'));
    var series = chart.addSeries(LightweightCharts.LineSeries);
    series.setData(markers.map(function (m, i) { return { time: m.time, value: 100 + Math.sin(i) }; }));
    return new Promise(function (resolve) {
      requestAnimationFrame(function () { requestAnimationFrame(function () {
        var start = performance.now(), last = start, longest = 0, count = 0;
        LightweightCharts.createSeriesMarkers(series, markers);
        function tick() { var now = performance.now(); longest = Math.max(longest, now - last); last = now; if (++count >= 2) { chart.remove(); resolve({ ms: now - start, longestFrame: longest }); } else requestAnimationFrame(tick); }
        requestAnimationFrame(tick);
      }); });
    });
  }
`);

const h = await startHarness();
try {
  console.log(`panels and bulk markers, Chromium headless; sizes ${SIZES.join(', ')}`);
  console.log('case                         records   velmora ms  longest frame   bare ms  longest frame  records/s (velmora)');
  for (const n of SIZES) {
    for (const action of Object.keys(records)) {
      const p = await velmoraPage(h, helpers);
      await p.send(
        { action: 'set_trading_visibility', data: { visible: true } },
        { action: 'set_info_panel_visibility', data: { visible: true } },
      );
      if (action === 'add_markers_bulk') {
        await p.page.evaluate((count) => {
          const line = JSON.stringify({
            action: 'set_series_data',
            id: 'm',
            data: history(count).map((b) => ({ time: b.time, value: b.close })),
          });
          window.__harness.emit('command', JSON.stringify({ action: 'create_line_series', id: 'm' }));
          return timedLine(line);
        }, n);
      }
      const data = records[action](n);
      const line = JSON.stringify({ action, id: 'm', data });
      const mine = await p.page.evaluate((l) => timedLine(l), line);
      await p.close();
      // A plain table of 100,000 rows takes minutes to lay out: the bare page builds up to BARE_ROWS.
      let theirs = { ms: NaN, longestFrame: NaN };
      if (action === 'add_markers_bulk' || n <= BARE_ROWS) {
        const bare = await barePage(h, helpers);
        theirs =
          action === 'add_markers_bulk'
            ? await bare.page.evaluate((m) => bareMarkers(m), data)
            : await bare.page.evaluate((count) => bareTable(count), n);
        await bare.context.close();
      }
      console.log(
        `${action.padEnd(28)} ${fmt(n).padStart(7)} ${fmt(mine.ms).padStart(12)} ${fmt(mine.longestFrame).padStart(14)} ${fmt(theirs.ms).padStart(9)} ${fmt(theirs.longestFrame).padStart(14)}  ${fmt((n / mine.ms) * 1000).padStart(10)}   ratio ${fmt(mine.ms / theirs.ms, 2)}`,
      );
    }
  }
} finally {
  await h.close();
}
