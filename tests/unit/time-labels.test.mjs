// The time labels (core/time-labels.ts) in node: each kind of tick mark the chart library asks for,
// in the page's time zone, and dates, which name a calendar day in every zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './load.mjs';

const { tickMarkLabel, crosshairTimeLabel, pageState } = await load('core/time-labels.ts', 'core/state.ts');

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
