// Bursts of live updates, for the page's folding of repeated updates of one point: the browser test
// (tests/page/live-updates.test.mjs) applies each burst to real charts, the node test
// (tests/unit/command-queue.test.mjs) folds it in the queue alone. A burst names the updates that
// must be folded away when it arrives within one frame (`folded`) and the commands that then run
// (`kept`, their indices in the burst).
import { T0 as T } from './bars.mjs';

export const bar = (i, close = 11 + i) => ({ time: T + i * 60, open: 10 + i, high: 30 + i, low: 1 + i, close });
export const bars = (n) => Array.from({ length: n }, (_, i) => bar(i));
export const tick = (id, i, close, extra = {}) => ({ action: 'update_series_data', id, data: bar(i, close), ...extra });
export const volume = (id, i, v) => ({ action: 'update_volume_data', id, data: { ...bar(i), volume: v } });
export const lineTick = (id, i, value) => ({ action: 'update_series_data', id, data: { time: T + i * 60, value } });

export const BURSTS = [
  {
    name: 'same-time ticks of the last bar',
    folded: 4,
    kept: [4],
    commands: [9, 9.5, 10, 10.5, 11].map((c) => tick('A', 9, c)),
  },
  {
    name: 'ticks that open new bars',
    folded: 6,
    kept: [2, 5, 8],
    commands: [10, 11, 12].flatMap((i) => [1, 2, 3].map((c) => tick('A', i, 20 + i + c))),
  },
  {
    name: 'ticks of two series interleaved, with volume',
    folded: 6,
    kept: [6, 7, 8],
    commands: [1, 2, 3].flatMap((c) => [tick('A', 10, 40 + c), lineTick('B', 10, 50 + c), volume('A', 10, 200 + c)]),
  },
  {
    name: 'an update between two set_series_data',
    folded: 2,
    kept: [1, 2, 3, 4, 6],
    commands: [
      tick('A', 10, 1),
      tick('A', 10, 2),
      { action: 'set_series_data', id: 'A', data: bars(5) },
      tick('A', 10, 3),
      { action: 'set_series_data', id: 'A', data: bars(8) },
      tick('A', 8, 4),
      tick('A', 8, 5),
    ],
  },
  {
    name: 'a tick older than the last bar',
    folded: 2,
    kept: [1, 2, 3, 5],
    commands: [tick('A', 3, 99), tick('A', 3, 98), tick('A', 9, 7), tick('A', 3, 97), tick('A', 9, 6), tick('A', 9, 5)],
  },
  {
    name: 'commands that read or change the series keep their place',
    folded: 1,
    kept: [0, 1, 2, 3, 4, 5, 7],
    commands: [
      tick('A', 10, 1),
      { action: 'update_series_options', id: 'A', options: { visible: true } },
      tick('A', 10, 2),
      tick('A', 10, 3, { indicator: 'ind-1', humanName: 'Feed' }),
      tick('A', 10, 4),
      { action: 'update_series_data', id: 'A', data: { time: T + 600, close: 'bad' } },
      lineTick('B', 10, 1),
      lineTick('B', 10, 2),
    ],
  },
];
