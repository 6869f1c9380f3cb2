// SPDX-License-Identifier: GPL-3.0-or-later
// The WebAssembly engine under Node.js (`node marbeval.js`) against the
// native one: the same UCI and xboard exchanges give the same answers, node
// counts included, and the benchmark prints the native signature. Then what
// only the web build has to show: its options, input taken during a search
// without a line lost, the answer to "stop" at once, and the wrapper's API.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Marbeval } from '../../package/index.mjs';

const webDir = fileURLToPath(new URL('../..', import.meta.url));
const engineScript = process.env.MARBEVAL_WEB_ENGINE ?? join(webDir, 'package', 'marbeval.js');
const nativeEngine = process.env.MARBEVAL_NATIVE ?? join(webDir, '..', 'build', 'marbeval');

const webMissing = existsSync(engineScript) ? false : `no ${engineScript} (build the wasm first: tools/web-tests.sh does)`;
const nativeMissing = existsSync(nativeEngine) ? false : `no native engine at ${nativeEngine} (set MARBEVAL_NATIVE)`;
if (webMissing) console.log(`# SKIP: ${webMissing}`);
else if (nativeMissing) console.log(`# SKIP the comparisons: ${nativeMissing}`);

const web = { command: process.execPath, args: [engineScript] };
const threadedScript = engineScript.replace(/marbeval\.js$/, 'marbeval-threads.js');
const threaded = { command: process.execPath, args: [threadedScript] };
const threadedMissing = existsSync(threadedScript) ? false : `no ${threadedScript} (build the wasm first)`;
const layersCheck = process.env.MARBEVAL_LAYERS_CHECK ?? join(webDir, '..', 'build-web', 'layers_check.js');
const native = { command: nativeEngine, args: [] };

// Runs a whole session: sends input, waits until `answers` lines that start a
// move answer ("bestmove ", "move ") have come, then ends the input and waits
// for the end. Resolves to { out: [lines], status }.
function runSession(engine, input, answers, extraArgs = [], timeoutMs = 120000) {
  return new Promise((resolve, reject) => {
    const child = spawn(engine.command, [...engine.args, ...extraArgs], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let seen = 0;
    let ended = false;
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`timed out: ${input.slice(0, 80)}\n${out.slice(-2000)}`));
    }, timeoutMs);
    const endInput = () => {
      if (!ended) child.stdin.end();
      ended = true;
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      out += text;
      seen = out.split('\n').filter((l) => l.startsWith('bestmove ') || l.startsWith('move ')).length;
      if (seen >= answers) endInput();
    });
    child.stdin.on('error', () => {});
    // 'close', not 'exit': the last lines may still be in the pipe when the
    // process has ended.
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ out: out.split('\n').filter((l, i, all) => i < all.length - 1 || l !== ''), status });
    });
    child.stdin.write(input);
    if (answers === 0) endInput();
  });
}

// The lines that must agree: search lines without their clock fields (time,
// nps, the xboard thinking line's centiseconds), without the progress lines
// that the clock decides, and without the option list, which differs by build.
function comparable(lines) {
  return lines
    .filter((l) => !l.startsWith('option name ') && !l.startsWith('feature option='))
    .filter((l) => !l.startsWith('info currmove ') && !(l.startsWith('info depth ') && !l.includes(' pv') && !l.startsWith('info depth 0 ')))
    .filter((l) => !l.startsWith('Nodes/second'))
    .map((l) => l.replace(/ time \d+/, '').replace(/ nps \d+/, '').replace(/ cs: \d+ knps: \d+$/, ''))
    // The xboard thinking line's columns are right-aligned: the time's width
    // moves the spaces around it, so they go with it.
    .map((l) => l.replace(/^(\s*\d+\s+-?\d+)\s+\d+\s+(\d+)/, '$1 _ $2'));
}

const middlegame = 'r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4';
const mateInOne = '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1';
const mateInTwo = '3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1';
const stalemated = '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1';
const hash48 = 'setoption name Hash value 48\n';

// Sessions both builds run; the number of move answers to wait for.
const sameAnswers = [
  ['uci\nisready\n', 0],
  ['uci\njoho isready\nhello there\ndebug on\nregister later\nstop\nponderhit\n\nisready\n', 0],
  ['uci\nsetoption name Nonsense value 3\nsetoption name Hash value x\nsetoption\nisready\n', 0],
  ['uci\nsetoption name MultiPV value 100\nsetoption name ponder value maybe\nisready\n', 0],
  [`uci\nposition fen ${stalemated}\ngo depth 3\n`, 1],
  ['uci\nposition startpos moves f2f3 e7e5 g2g4 d8h4\ngo depth 3\n', 1],
  ['uci\nposition fen 8/8/8/8/8/8/8/8 w - - 0 1\ngo depth 1\n', 1],
  ['uci\nposition fen 4k2R/8/8/8/8/8/8/4K3 w - - 0 1\ngo depth 1\n', 1],
  ['uci\nposition\nposition sideways\nposition startpos moves e2e4 e2e4 e7e5\nisready\n', 0],
  ['uci\nposition startpos\ngo depth 2 searchmoves e7e5 zz\n', 1],
  [`uci\n${'x'.repeat(300000)}\nisready\n`, 0],
  ['uci\nposition fen 4k3/8/8/8/8/8/7R/4K3 w K - 0 1 moves h2h1 e8d8 e1g1\nisready\n', 0],
  [`uci\n${hash48}position startpos\ngo depth 8\n`, 1],
  [`uci\n${hash48}position fen ${middlegame} moves a2a3\ngo depth 7\n`, 1],
  [`uci\n${hash48}position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1\ngo depth 7\n`, 1],
  [`uci\n${hash48}position fen ${mateInTwo}\ngo mate 2\nposition fen ${mateInOne}\ngo depth 9\n`, 2],
  [`uci\n${hash48}setoption name MultiPV value 3\nposition startpos\ngo depth 6\n`, 1],
  [`uci\n${hash48}setoption name MultiPV value 5\nposition fen ${middlegame}\ngo depth 5\n`, 1],
  [`uci\n${hash48}setoption name MultiPV value 10\nposition fen 7k/8/5Q2/8/8/8/8/K7 b - - 0 1\ngo depth 4\n`, 1],
  [`uci\n${hash48}position startpos\ngo depth 5 searchmoves a2a3 h2h4\n`, 1],
  [`uci\n${hash48}position startpos\ngo nodes 20000\n`, 1],
  [`uci\n${hash48}setoption name UCI_Chess960 value true\nposition fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9\ngo depth 6\n`, 1],
  [`uci\nposition fen ${middlegame}\ngo perft 3\nposition startpos moves e2e4\ngo perft 4\n`, 0],
  [`uci\n${hash48}position startpos moves e2e4 e7e5\ngo depth 6\nucinewgame\nposition startpos moves e2e4 e7e5\ngo depth 6\n`, 2],
  ['xboard\nprotover 2\nnew\nsd 6\npost\ngo\n', 1],
  ['xboard\nnew\nforce\ne2e4\ne7e5\ng1f3\nsd 6\npost\ngo\n', 1],
  [`xboard\nsetboard ${mateInOne}\nsd 4\npost\ngo\n`, 1],
  ['xboard\nnew\nforce\ne2e5\nNf3\nundo\nremove\nperft 3\nnonsense\n', 0],
];

test('the same exchanges give the same answers as the native engine', { skip: webMissing || nativeMissing, timeout: 600000 }, async () => {
  for (const [input, answers] of sameAnswers) {
    const [w, n] = await Promise.all([runSession(web, input, answers), runSession(native, input, answers)]);
    const label = input.slice(0, 100).replace(/x{50,}/, 'x...');
    assert.deepEqual(comparable(w.out), comparable(n.out), label);
    assert.equal(w.status, n.status, label);
    assert.ok(w.out.length > 0, label);
  }
});

test('the command line: bench prints the native signature, the other words as native', { skip: webMissing, timeout: 300000 }, async () => {
  const bench = await runSession(web, '', 0, ['bench']);
  assert.equal(bench.status, 0);
  assert.equal(bench.out[0], 'Nodes searched: 10838211');
  console.log(`# node bench: ${bench.out.join(', ')}`);
  for (const args of [['--version'], ['--help'], ['--bogus'], ['-sd', '3', mateInOne]]) {
    const w = await runSession(web, args[0] === '-sd' ? 'go\n' : '', args[0] === '-sd' ? 1 : 0, args);
    if (!nativeMissing) {
      const n = await runSession(native, args[0] === '-sd' ? 'go\n' : '', args[0] === '-sd' ? 1 : 0, args);
      assert.deepEqual(comparable(w.out), comparable(n.out), args.join(' '));
      assert.equal(w.status, n.status, args.join(' '));
    }
  }
});

test('bench prints the signatures in both builds, whatever Hash is, to the end of piped input', { skip: webMissing || threadedMissing, timeout: 600000 }, async () => {
  const cases = [
    [web, ['--nnue', 'bench'], '', 'Nodes searched: 7161913'],
    [threaded, ['bench'], '', 'Nodes searched: 10838211'],
    [threaded, ['--nnue', 'bench'], '', 'Nodes searched: 7161913'],
    // After "uci" at the web build's Hash 16, and at 1 and 200; the input ends
    // at once, and the lines after bench still run.
    [web, [], 'uci\nbench\nisready\n', 'Nodes searched: 10838211'],
    [web, [], 'uci\nsetoption name Hash value 1\nbench\nisready\n', 'Nodes searched: 10838211'],
    [threaded, [], 'uci\nsetoption name Hash value 200\nsetoption name Use NNUE value true\nbench\nisready\n', 'Nodes searched: 7161913'],
  ];
  for (const [engine, args, input, signature] of cases) {
    const label = `${engine.args[0]} ${args.join(' ')} ${input.replace(/\n/g, '; ')}`;
    const run = await runSession(engine, input, 0, args);
    assert.equal(run.status, 0, label);
    assert.ok(run.out.includes(signature), `${label}: ${run.out.filter((l) => l.startsWith('Nodes')).join(', ')}`);
    if (input !== '') assert.equal(run.out[run.out.length - 1], 'readyok', label);
  }
});

test('the network layers with WebAssembly SIMD equal the portable loops', { skip: existsSync(layersCheck) ? false : `no ${layersCheck}` }, async () => {
  const run = await runSession({ command: process.execPath, args: [layersCheck] }, '', 0);
  assert.deepEqual(run.out, ['layers: equal']);
  assert.equal(run.status, 0);
});

test('the threaded build: Threads up to 64, and a search with helpers', { skip: threadedMissing, timeout: 120000 }, async () => {
  const run = await runSession(threaded, `uci\nsetoption name Threads value 3\nposition fen ${middlegame}\ngo movetime 1500\n`, 1);
  assert.ok(run.out.includes('option name Threads type spin default 1 min 1 max 64'));
  const best = run.out[run.out.length - 1];
  assert.match(best, /^bestmove [a-h][1-8][a-h][1-8]/);
  const last = run.out.filter((l) => / nodes \d+/.test(l)).pop();
  console.log(`# node, three threads: ${last.replace(/ pv .*/, '')}`);
  assert.equal(run.status, 0);
});

test('the web build offers a small hash and one thread', { skip: webMissing }, async () => {
  const run = await runSession(web, 'uci\nsetoption name Threads value 4\nsetoption name Hash value 4096\nsetoption name Hash value 256\nisready\n', 0);
  const options = run.out.filter((l) => l.startsWith('option name '));
  assert.ok(options.includes('option name Hash type spin default 16 min 1 max 1024'));
  assert.ok(options.includes('option name Threads type spin default 1 min 1 max 1'));
  assert.ok(!options.some((l) => l.includes('Syzygy')), 'no tablebase options');
  assert.deepEqual(run.out.slice(run.out.indexOf('uciok') + 1), [
    'info string Threads 4 is out of range 1 to 1, 1 used',
    'info string Hash 4096 is out of range 1 to 1024, 1024 used',
    'readyok',
  ]);
  assert.equal(run.status, 0);
});

test('a Polyglot book from a file', { skip: webMissing }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'marbeval-web-'));
  try {
    const book = join(dir, 'start.bin');
    writeFileSync(book, polyglotEntry(0x463b96181691fc9cn, 'e2e4'));
    const run = await runSession(web, `uci\nsetoption name BookFile value ${book}\nposition startpos\ngo depth 3\n`, 1);
    assert.deepEqual(run.out.slice(-2), ['info string book move e2e4', 'bestmove e2e4']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// One book entry: key, move, weight 1 and no learning data, all big-endian.
export function polyglotEntry(key, move) {
  const bytes = Buffer.alloc(16);
  bytes.writeBigUInt64BE(key, 0);
  const square = (s) => (s.charCodeAt(0) - 97) | ((Number(s[1]) - 1) << 3);
  bytes.writeUInt16BE(square(move.slice(2, 4)) | (square(move.slice(0, 2)) << 6), 8);
  bytes.writeUInt16BE(1, 10);
  return bytes;
}

test('during "go infinite": every line is taken, "stop" is answered at once', { skip: webMissing, timeout: 120000 }, async () => {
  const engine = await Marbeval.start({ script: engineScript });
  const seen = [];
  engine.onLine((l) => seen.push(l));
  await engine.uci(30000);
  const timed = async (line, answer) => {
    const waiting = engine.waitFor(answer, 10000);
    const start = performance.now();
    engine.send(line);
    await waiting;
    return performance.now() - start;
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const stops = [];
  for (let k = 0; k < 15; k++) {
    engine.send('position startpos moves e2e4 e7e5');
    engine.send('go infinite');
    await sleep(150 + 29 * k);
    stops.push(await timed('stop', 'bestmove'));
  }
  // 300 lines in one message during the search: 300 answers, none lost, and
  // the position sent with them counts after the stop.
  engine.send('position startpos');
  engine.send('go infinite');
  await sleep(200);
  const count = (test) => seen.filter(test).length;
  const readies = count((l) => l === 'readyok');
  const answers = count((l) => l.startsWith('bestmove'));
  engine.send(Array(300).fill('isready').join('\n') + `\nposition fen ${mateInOne}\nisready`);
  await engine.waitFor(() => count((l) => l === 'readyok') === readies + 301, 20000);
  assert.equal(count((l) => l.startsWith('bestmove')), answers, 'still searching');
  await timed('stop', 'bestmove');
  const answer = await engine.command('go depth 3', 'bestmove', 20000);
  assert.equal(answer[answer.length - 1], 'bestmove a1a8');
  // ponderhit after the soft limit: the answer at once.
  engine.send('position startpos moves d2d4');
  engine.send('go ponder wtime 300 btime 300');
  await sleep(500);
  const ponderhit = await timed('ponderhit', 'bestmove');
  assert.equal(await engine.quit(), 0);
  const median = [...stops].sort((a, b) => a - b)[7];
  console.log(`# node latency ms: stop median ${median.toFixed(1)} max ${Math.max(...stops).toFixed(1)}, ponderhit ${ponderhit.toFixed(1)}`);
  assert.ok(median < 1000);
});

test('the wrapper: lines as an async iterator, and the end of the engine', { skip: webMissing, timeout: 60000 }, async () => {
  const engine = await Marbeval.start({ script: engineScript });
  const { name, options } = await engine.uci(30000);
  assert.equal(name, 'Marbeval 5.3.2 QV');
  assert.ok(options.length > 5);
  const iterator = engine.lines();
  engine.send(`position fen ${mateInOne}`);
  engine.send('go depth 2');
  const gathered = [];
  for await (const line of iterator) {
    gathered.push(line);
    if (line.startsWith('bestmove')) break;
  }
  assert.equal(gathered[gathered.length - 1], 'bestmove a1a8');
  assert.ok(gathered.some((l) => l.includes('score mate 1')));
  await engine.ready(10000);
  engine.send('quit');
  assert.equal(await engine.exited, 0);
});

test('the wrapper settles what waits when the engine cannot start, ends or is terminated', { skip: webMissing, timeout: 60000 }, async () => {
  await assert.rejects(Marbeval.start({ script: '/nonexistent/marbeval.js' }), /cannot start the engine: .*ENOENT.*\/nonexistent\/marbeval\.js/);
  const dir = mkdtempSync(join(tmpdir(), 'marbeval-web-'));
  try {
    // An engine that answers "uci" and then dies with a message.
    const dying = join(dir, 'dying.js');
    writeFileSync(dying, "process.stdin.once('data', () => { console.log('uciok'); console.error('out of memory'); process.exit(3); });\n");
    // Each: the script, what it is sent, what ends it, the reason expected.
    const cases = [
      ['it dies while a search is waited for', dying, 'go', () => {}, /bestmove.*exit status 3\): out of memory/],
      ['it is terminated during a search', engineScript, 'go infinite', (e) => e.terminate(), /bestmove.*terminated/],
      ['it ends at "quit" with no search', engineScript, 'isready', (e) => e.quit(), /bestmove.*exit status 0\)/],
    ];
    for (const [label, script, line, act, reason] of cases) {
      const engine = await Marbeval.start({ script });
      engine.send('uci');
      await engine.waitFor('uciok', 30000);
      const waiting = engine.waitFor('bestmove');
      engine.send(line);
      await act(engine);
      await assert.rejects(waiting, reason, label);
      // And a wait begun after the end is rejected at once.
      await engine.exited;
      await assert.rejects(engine.ready(), /readyok.*(exit status|terminated)/, label);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
