// Command throughput of the real binary: lines on stdin -> host reader thread -> `command` events in
// the web view -> handleCommand -> CommandQueue -> handler, for a cheap action (`hide_loading` once
// the loader is gone), ended by an `update_indicator` command whose action line marks completion.
//
//   cmake --build build && xvfb-run -a node bench/webview-queue.mjs [commands]
//
// Prints commands/s from the first line written to the marker's line on stdout, for a few rounds.
import { startVelmora } from '../tests/e2e/velmora.mjs';

const N = Number(process.argv[2] ?? 20000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);

const v = await startVelmora();
try {
  v.send({ action: 'register_indicator_metadata', indicator: 'bench', data: { params: { round: -1 } } });
  // The page may still be starting on a slow machine: repeat the marker until it is answered.
  await v.sendUntil({ action: 'update_indicator', indicator: 'bench', params: { round: -1 } }, /"update_indicator"/, {
    ms: 60000,
  });
  await new Promise((r) => setTimeout(r, 1000)); // the loader is gone by now

  console.log(`real web view (velmora), ${N} commands of hide_loading per round`);
  const line = JSON.stringify({ action: 'hide_loading', chartId: 'chart-0' });
  const batch = Array(N).fill(line).join('\n') + '\n';
  for (let round = 0; round < ROUNDS; round++) {
    const marker = JSON.stringify({ action: 'update_indicator', indicator: 'bench', params: { round } });
    const start = performance.now();
    v.write(batch);
    v.send(marker);
    await v.waitForLine((l) => l.includes('"update_indicator"') && l.includes(`"round":${round}`), 600000);
    const seconds = (performance.now() - start) / 1000;
    console.log(`round ${round + 1}: ${Math.round(N / seconds)} commands/s (${seconds.toFixed(2)} s)`);
  }
} finally {
  await v.close();
}
