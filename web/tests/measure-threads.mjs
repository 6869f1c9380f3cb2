// SPDX-License-Identifier: GPL-3.0-or-later
// Nodes per second of one "go movetime" search from the start position, for
// each thread count asked, in the native engine, the wasm engine under
// Node.js and in headless Chromium on a cross-origin isolated page (the
// threaded build where there are threads, else the one-thread build); then
// the time from "stop" to "bestmove" with the last thread count. Pin it to as
// many cores as the most threads:
//   taskset -c 4-7 node tests/measure-threads.mjs --threads 1,2,4 --movetime 5000 [--nnue] [--only node]
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { serve, launch, whyNot, webDir, distDir, isolationHeaders } from './browser/harness.mjs';

const { values } = parseArgs({
  options: {
    threads: { type: 'string', default: '1,2,4' },
    movetime: { type: 'string', default: '5000' },
    nnue: { type: 'boolean', default: false },
    only: { type: 'string' },
  },
});
const counts = values.threads.split(',').map(Number);
const movetime = Number(values.movetime);
const nnue = values.nnue ? 'setoption name Use NNUE value true\n' : '';
const setup = (threads) => `uci\nsetoption name Hash value 64\nsetoption name Threads value ${threads}\n${nnue}isready\nposition startpos\n`;
const npsOf = (lines) => Number(/ nps (\d+)/.exec(lines.filter((l) => / nps \d+/.test(l)).pop())[1]);
const mega = (nps) => `${(nps / 1e6).toFixed(2)} Mn/s`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One engine process on stdin/stdout: the search's lines, and stop times.
function processRun(command, args, threads) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    let text = '';
    let phase = 0;
    const stops = [];
    let stopAt = 0;
    let searchLines = [];
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (phase === 0 && text.includes('readyok')) {
        phase = 1;
        child.stdin.write(`go movetime ${movetime}\n`);
      } else if (phase === 1 && /\nbestmove /.test(text)) {
        searchLines = text.split('\n');
        phase = 3;
        nextStop();
      } else if (phase === 3 && text.split('\nbestmove ').length - 1 > stops.length + 1) {
        stops.push(performance.now() - stopAt);
        if (stops.length === 10) {
          child.stdin.end('quit\n');
          return;
        }
        nextStop();
      }
    });
    const nextStop = async () => {
      child.stdin.write('position startpos moves e2e4\ngo infinite\n');
      await sleep(300 + 41 * stops.length);
      stopAt = performance.now();
      child.stdin.write('stop\n');
    };
    child.on('close', () => resolve({ nps: npsOf(searchLines), stops }));
    child.stdin.write(setup(threads));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (label, runs) => {
  const base = runs[0].nps;
  for (const [i, run] of runs.entries())
    console.log(`${label}, ${counts[i]} thread(s): ${mega(run.nps)}${i > 0 ? ` (${(run.nps / base).toFixed(2)}x)` : ''}`);
  const stops = runs[runs.length - 1].stops;
  console.log(`${label}, ${counts[counts.length - 1]} thread(s), stop to bestmove: median ${median(stops).toFixed(1)} ms, max ${Math.max(...stops).toFixed(1)} ms (${stops.length} tries)`);
};

const want = (name) => !values.only || values.only === name;
const native = process.env.MARBEVAL_NATIVE ?? join(webDir, '..', 'build', 'marbeval');
if (want('native') && existsSync(native)) {
  const runs = [];
  for (const n of counts) runs.push(await processRun(native, [], n));
  report('native', runs);
}
if (want('node')) {
  const runs = [];
  for (const n of counts) runs.push(await processRun(process.execPath, [join(webDir, 'package', n > 1 ? 'marbeval-threads.js' : 'marbeval.js')], n));
  report('node', runs);
}
const reason = want('browser') ? await whyNot() : 'not asked for';
if (reason !== null) {
  console.log(`browser: not measured, ${reason}`);
} else {
  const server = await serve(distDir, isolationHeaders);
  const browser = await launch();
  const page = await browser.newPage();
  await page.goto(server.url);
  const runs = [];
  for (const n of counts)
    runs.push(
      await page.evaluate(
        async ({ file, input, movetime }) => {
          const worker = new Worker(`engine/${file}`);
          const lines = [];
          let wake = null;
          worker.onmessage = (e) => {
            if (typeof e.data !== 'string') return;
            lines.push(e.data);
            if (wake) wake(e.data);
          };
          const until = (word) =>
            new Promise((resolve) => {
              wake = (line) => line.startsWith(word) && resolve();
            });
          let waiting = until('readyok');
          worker.postMessage(input);
          await waiting;
          waiting = until('bestmove');
          worker.postMessage(`go movetime ${movetime}`);
          await waiting;
          const search = [...lines];
          const stops = [];
          for (let k = 0; k < 10; k++) {
            worker.postMessage('position startpos moves e2e4');
            worker.postMessage('go infinite');
            await new Promise((r) => setTimeout(r, 300 + 41 * k));
            waiting = until('bestmove');
            const start = performance.now();
            worker.postMessage('stop');
            await waiting;
            stops.push(performance.now() - start);
          }
          worker.terminate();
          return { search, stops };
        },
        { file: n > 1 ? 'marbeval-threads.js' : 'marbeval.js', input: setup(n), movetime },
      ).then(({ search, stops }) => ({ nps: npsOf(search), stops })),
    );
  report('browser', runs);
  await browser.close();
  await server.close();
}
