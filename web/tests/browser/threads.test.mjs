// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's threaded build in headless Chromium: a page served with the
// two cross-origin isolation headers loads marbeval-threads.js and sets
// Threads to the cores the browser reports, searches with four threads end
// with a legal move, "stop" and "isready" are answered during them, and
// bench keeps the signature; the same page without the headers takes the
// one-thread build. Timings are printed, with bounds that only catch a hang.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Chess } from 'chess.js';
import { serve, launch, whyNot, distDir, isolationHeaders } from './harness.mjs';

let reason = await whyNot();
if (reason === null && !existsSync(join(distDir, 'engine', 'marbeval-threads.wasm')))
  reason = 'the page has no threaded engine (build the wasm, then the page)';
if (reason !== null) console.log(`# SKIP threads browser tests: ${reason}`);
const options = { skip: reason ?? false, timeout: 180000 };

let isolated;
let plain;
let browser;

before(async () => {
  if (reason !== null) return;
  isolated = await serve(distDir, isolationHeaders);
  plain = await serve(distDir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await isolated?.close();
  await plain?.close();
});

// The page at url once its engine is ready, with every line the engine
// printed since (window.engineLines) and every line the page sent.
async function openPage(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(() => {
    window.sentLines = [];
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (typeof message === 'string') window.sentLines.push(message);
      return post.call(this, message, ...rest);
    };
  });
  await page.goto(url);
  await page.waitForFunction(() => window.marbevalPage?.state().engineReady, null, { timeout: 60000 });
  return { page, errors };
}

test('an isolated page runs the threaded build with the cores the browser reports', options, async () => {
  const { page, errors } = await openPage(isolated.url);
  const facts = await page.evaluate(async () => {
    const engine = window.marbevalPage.engine;
    const lines = await engine.command('uci', 'uciok', 20000);
    return {
      isolated: crossOriginIsolated,
      cores: navigator.hardwareConcurrency,
      threadsOption: lines.find((l) => l.startsWith('option name Threads ')),
      sent: window.sentLines.filter((l) => l.startsWith('setoption name Threads')),
    };
  });
  assert.equal(facts.isolated, true);
  assert.equal(facts.threadsOption, 'option name Threads type spin default 1 min 1 max 64');
  if (facts.cores > 1) assert.deepEqual(facts.sent, [`setoption name Threads value ${Math.min(facts.cores, 64)}`]);
  else assert.deepEqual(facts.sent, []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('four threads in the browser: legal moves, "stop" and "isready" at once', options, async () => {
  const { page, errors } = await openPage(isolated.url);
  const fen = 'r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4';
  const result = await page.evaluate(async (fen) => {
    const engine = window.marbevalPage.engine;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const timed = async (line, answer) => {
      const waiting = engine.waitFor(answer, 10000);
      const start = performance.now();
      engine.send(line);
      await waiting;
      return performance.now() - start;
    };
    engine.send('stop');
    await engine.ready(10000);
    engine.send('setoption name Threads value 4');
    engine.send('ucinewgame');
    engine.send(`position fen ${fen}`);
    const search = await engine.command('go movetime 1000', 'bestmove', 20000);
    const stops = [];
    let ready = 0;
    for (let k = 0; k < 6; k++) {
      engine.send(`position fen ${fen}`);
      engine.send('go infinite');
      await sleep(200 + 37 * k);
      ready = Math.max(ready, await timed('isready', 'readyok'));
      stops.push(await timed('stop', 'bestmove'));
    }
    return { search, stops, ready };
  }, fen);
  const best = result.search[result.search.length - 1].split(' ')[1];
  const board = new Chess(fen);
  assert.ok(board.move({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] }), best);
  const last = result.search.filter((l) => / nodes \d+/.test(l)).pop();
  assert.ok(Number(/ nodes (\d+)/.exec(last)[1]) > 0);
  console.log(`# four threads in the browser: ${last.replace(/ pv .*/, '')}`);
  console.log(`# stop to bestmove ms: ${result.stops.map((t) => t.toFixed(0)).join(' ')}; isready at most ${result.ready.toFixed(0)}`);
  assert.ok(Math.max(...result.stops) < 5000);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the threaded build keeps the bench signature; a page without the headers runs one thread', options, async () => {
  const { page } = await openPage(isolated.url);
  const bench = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const worker = new Worker('engine/marbeval-threads.js?bench');
        const lines = [];
        worker.onmessage = (e) => {
          if (typeof e.data !== 'string') return;
          lines.push(e.data);
          if (e.data.startsWith('Nodes/second')) {
            worker.terminate();
            resolve(lines);
          }
        };
        worker.onerror = (e) => reject(new Error(e.message));
      }),
  );
  assert.equal(bench[0], 'Nodes searched: 10838211');
  console.log(`# threaded build, browser bench: ${bench.join(', ')}`);
  await page.close();
  const other = await openPage(plain.url);
  const facts = await other.page.evaluate(async () => ({
    isolated: crossOriginIsolated,
    threadsOption: (await window.marbevalPage.engine.command('uci', 'uciok', 20000)).find((l) => l.startsWith('option name Threads ')),
    sent: window.sentLines.filter((l) => l.startsWith('setoption name Threads')),
  }));
  assert.deepEqual(facts, { isolated: false, threadsOption: 'option name Threads type spin default 1 min 1 max 1', sent: [] });
  await other.page.close();
});
