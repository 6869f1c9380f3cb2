// SPDX-License-Identifier: GPL-3.0-or-later
// Measures, and prints one line per figure: the benchmark's speed of the
// native engine (../build/marbeval), of the wasm engine under Node.js and in
// headless Chromium (median of three runs each), the time from "stop" to
// "bestmove" during "go infinite" in the browser (median of 30), and the
// size of the built page. Pin it to one core for figures that compare:
//   taskset -c 2 node tests/measure.mjs
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { serve, launch, whyNot, webDir, distDir } from './browser/harness.mjs';

const runs = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const npsOf = (text) => Number(/Nodes\/second: (\d+)/.exec(text)[1]);
const mega = (nps) => `${(nps / 1e6).toFixed(2)} Mnps`;

const native = process.env.MARBEVAL_NATIVE ?? join(webDir, '..', 'build', 'marbeval');
const script = join(webDir, 'package', 'marbeval.js');
let nativeNps = 0;
if (existsSync(native)) {
  nativeNps = median(Array.from({ length: runs }, () => npsOf(execFileSync(native, ['bench'], { encoding: 'utf8' }))));
  console.log(`native bench: ${mega(nativeNps)}`);
}
const share = (nps) => (nativeNps ? ` (${((100 * nps) / nativeNps).toFixed(0)}% of native)` : '');
const nodeNps = median(
  Array.from({ length: runs }, () => npsOf(execFileSync(process.execPath, [script, 'bench'], { encoding: 'utf8' }))),
);
console.log(`node bench: ${mega(nodeNps)}${share(nodeNps)}`);

const reason = await whyNot();
if (reason !== null) {
  console.log(`browser: not measured, ${reason}`);
} else {
  const server = await serve();
  const browser = await launch();
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.marbevalPage?.state().engineReady, null, { timeout: 60000 });
  const browserRuns = [];
  for (let k = 0; k < runs; k++) {
    const text = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const worker = new Worker('engine/marbeval.js?bench');
          worker.onmessage = (e) => {
            if (typeof e.data === 'string' && e.data.startsWith('Nodes/second')) {
              worker.terminate();
              resolve(e.data);
            }
          };
          worker.onerror = (e) => reject(new Error(e.message));
        }),
    );
    browserRuns.push(npsOf(text));
  }
  const browserNps = median(browserRuns);
  console.log(`browser bench: ${mega(browserNps)}${share(browserNps)}`);
  const stops = await page.evaluate(async () => {
    const engine = window.marbevalPage.engine;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const times = [];
    for (let k = 0; k < 30; k++) {
      engine.send('position startpos moves e2e4 e7e5 g1f3 b8c6');
      engine.send('go infinite');
      await sleep(250 + 17 * k);
      const answer = engine.waitFor('bestmove', 10000);
      const start = performance.now();
      engine.send('stop');
      await answer;
      times.push(performance.now() - start);
    }
    return times;
  });
  console.log(`browser stop to bestmove: median ${median(stops).toFixed(1)} ms, max ${Math.max(...stops).toFixed(1)} ms (30 tries)`);
  await browser.close();
  await server.close();
}

if (existsSync(distDir)) {
  let raw = 0;
  let gzipped = 0;
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else {
        const bytes = readFileSync(path);
        raw += bytes.length;
        gzipped += gzipSync(bytes, { level: 9 }).length;
      }
    }
  };
  walk(distDir);
  console.log(`page size: ${(raw / 1024).toFixed(0)} KiB, ${(gzipped / 1024).toFixed(0)} KiB gzipped`);
}
