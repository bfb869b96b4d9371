// Time labels (core/time-labels.ts) in node: each kind of tick mark the chart library asks for, in the
// page's time zone; dates, which name a calendar day in every zone; seconds for bars under a minute; the
// zone shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const {
  tickMarkLabel,
  crosshairTimeLabel,
  crosshairSecondsLabel,
  tooltipTimeLabel,
  showsSeconds,
  barStep,
  followBarStep,
  timeLabelOptions,
  zoneLabel,
  pageState,
  wholeOnAxis,
  TimeAxisEnds,
} = await load('core/time-labels.ts', 'core/time-axis-ends.ts', 'core/state.ts');

// 2023-11-14 22:13:20 UTC.
const T = 1_700_000_000;

test('labels of second bars show the seconds; minute bars do not', () => {
  pageState.chartTimeZone = 'UTC';
  const cases = [
    [tickMarkLabel(T, 4), '22:13:20'],
    [tickMarkLabel(T + 1, 4), '22:13:21'],
    [tickMarkLabel(T, 3), '22:13'],
    [crosshairSecondsLabel(T + 5), '14 Nov 23 22:13:25'],
    [crosshairTimeLabel(T + 5), '14 Nov 23 22:13'],
    [tooltipTimeLabel(T + 5, true), '14 Nov, 22:13:25'],
    [tooltipTimeLabel(T + 5), '14 Nov, 22:13'],
    [tooltipTimeLabel(T + 5, 'days'), '14 Nov 2023'],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
});

test('the bar step decides whether a chart shows seconds, or the date alone for daily bars', () => {
  const at = (step, n = 5) => Array.from({ length: n }, (_, i) => ({ time: T + i * step, value: 1 }));
  const SECONDS = '14 Nov 23 22:13:20';
  const MINUTES = '14 Nov 23 22:13';
  const DAY = '14 Nov 2023';
  const cases = [
    // points, bar step, seconds shown, the crosshair's label of T, new options applied
    [at(1), 1, true, SECONDS, 1],
    [at(15), 15, true, SECONDS, 1],
    [at(60), 60, false, MINUTES, 0],
    [at(3_600), 3_600, false, MINUTES, 0],
    [at(86_400), 86_400, false, DAY, 1],
    [at(82_800), 82_800, false, DAY, 1], // a day that lost an hour to summer time
    [at(7 * 86_400), 7 * 86_400, false, DAY, 1],
    [[{ time: T }, { time: T + 2 }, { time: T + 62 }], 2, true, SECONDS, 1],
    [[{ time: '2024-01-02' }, { time: '2024-01-03' }], 0, null],
    [[], 0, null],
  ];
  for (const [points, step, seconds, label, applies] of cases) {
    assert.equal(barStep(points), step);
    const applied = [];
    const chart = { applyOptions: (o) => applied.push(o) };
    followBarStep(chart, points);
    if (seconds === null) {
      assert.deepEqual(applied, [], 'no numeric times: the labels stay');
      continue;
    }
    const options = timeLabelOptions(chart);
    assert.equal(options.timeScale.secondsVisible, seconds, `step ${step}`);
    assert.equal(showsSeconds(chart), seconds);
    assert.equal(options.localization.timeFormatter(T), label, `step ${step}`);
    // A chart that shows minutes already needs no new options for minute bars.
    assert.equal(applied.length, applies, `step ${step}`);
  }
});

test('the zone badge text is the offset of the zone in use', () => {
  const summer = Date.UTC(2024, 6, 1);
  const winter = Date.UTC(2024, 0, 1);
  const cases = [
    ['UTC', winter, 'UTC'],
    ['Asia/Kolkata', winter, 'UTC+5:30'],
    ['America/New_York', winter, 'UTC-5'],
    ['America/New_York', summer, 'UTC-4'],
    ['Europe/London', summer, 'UTC+1'],
  ];
  for (const [zone, at, text] of cases) assert.equal(zoneLabel(zone, at), text, zone);
});

test('ticks read by the kind of mark the chart asks for, in the page time zone', () => {
  // Kinds as the chart library numbers them: 0 year, 1 month, 2 day of month, 3 time, 4 time with
  // seconds; an unknown or missing kind reads as a day.
  const T2 = 1731662130; // 15 Nov 2024 09:15:30 UTC
  const cases = [
    ['UTC', T2, 0, '2024'],
    ['UTC', T2, 1, 'Nov'],
    ['UTC', T2, 2, '15 Nov'],
    ['UTC', T2, 3, '09:15'],
    ['UTC', T2, 4, '09:15:30'],
    ['UTC', T2, 7, '15 Nov'],
    ['UTC', T2, undefined, '15 Nov'],
    ['UTC', 1731628800, 3, '00:00'], // midnight, never 24:00
    // The zone moves the hour, the day, the month and the year across their boundaries.
    ['Asia/Kolkata', T2, 3, '14:45'],
    ['America/New_York', 1735700400, 0, '2024'], // 1 Jan 2025 03:00 UTC
    ['America/New_York', 1735700400, 1, 'Dec'],
    ['America/New_York', 1735700400, 2, '31 Dec'],
    ['America/New_York', 1735700400, 3, '22:00'],
    ['UTC', 1735700400, 0, '2025'],
    // Dates are calendar days in every zone; what is not a date has no label.
    ['America/New_York', '2023-11-15', 2, '15 Nov'],
    ['America/New_York', { year: 2024, month: 1, day: 1 }, 0, '2024'],
    ['America/New_York', { year: 2024, month: 3, day: 9 }, 2, '9 Mar'],
    ['UTC', 'not a date', 2, ''],
  ];
  for (const [zone, time, kind, expected] of cases) {
    pageState.chartTimeZone = zone;
    assert.equal(tickMarkLabel(time, kind), expected, JSON.stringify([zone, time, kind]));
  }
  assert.equal(crosshairTimeLabel('2023-11-15'), '2023-11-15');
});

test('a tick label that would overhang an end of the time axis is left out', () => {
  // Labels 40 px wide on an axis 500 px wide; the chart library centres a label on its tick.
  const cases = [
    [20, false], // would start at 0: its first glyph touches the edge
    [21.9, false],
    [22, true],
    [250, true],
    [478, true],
    [478.1, false],
    [495, false],
    [-3, false], // a tick left of the axis, its label's right part visible
    [null, true], // a time the chart cannot place is left to the library
  ];
  for (const [x, whole] of cases) assert.equal(wholeOnAxis(x, 40, 500), whole, `tick at ${x}`);
});

test('labels left out at the ends come back, and whole ones go, when the view moves', () => {
  pageState.chartTimeZone = 'UTC';
  const DAY = 86_400;
  const D0 = 1_704_067_200; // 1 Jan 2024 00:00 UTC
  // Daily bars 10 px apart on an axis 300 px wide; bar `first` (days from D0) stands at x = 0.
  let first = 0;
  const applied = [];
  const chart = {
    options: () => ({ layout: { fontSize: 12, fontFamily: 'sans-serif' } }),
    applyOptions: (o) => applied.push(o),
    timeScale: () => ({ width: () => 300, timeToCoordinate: (t) => ((t - D0) / DAY - first) * 10 }),
  };
  // Every character 6 px wide: "3 Jan" is 30 px, "11 Jan" 36 px.
  const ends = new TimeAxisEnds(chart, tickMarkLabel, (text) => text.length * 6);
  const day = (n) => D0 + n * DAY;
  const cases = [
    [day(0), 0, ''], // "2024" centred on x 0
    [day(1), 2, ''], // "2 Jan" from x -5
    [day(2), 2, '3 Jan'], // from x 5
    [day(10), 2, '11 Jan'],
    [day(28), 2, '29 Jan'], // ends at x 298, 2 px clear of the end
    [day(29), 2, ''], // would end at x 308
  ];
  for (const [time, kind, label] of cases) assert.equal(ends.formatter(time, kind), label, tickMarkLabel(time, kind));
  assert.equal(ends.check(), false, 'nothing moved: the labels stand');
  assert.deepEqual(applied, []);
  // Two bars to the right: "2 Jan" would now be whole at x 30.
  first = -2;
  assert.equal(ends.check(), true, 'a label left out now fits');
  assert.equal(applied.length, 1);
  assert.equal(applied[0].timeScale.tickMarkFormatter, ends.formatter, 'the chart formats its labels again');
  assert.equal(ends.formatter(day(1), 2), '2 Jan');
  assert.equal(ends.check(), false);
  // Far to the left: "2 Jan" is off the axis, "11 Jan" centred at x 10 overhangs the left end.
  first = 9;
  assert.equal(ends.check(), true, 'a whole label now overhangs');
  assert.equal(applied.length, 2);
  assert.equal(ends.formatter(day(10), 2), '');
});
