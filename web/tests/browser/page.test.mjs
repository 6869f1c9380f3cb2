// SPDX-License-Identifier: GPL-3.0-or-later
// The built page in headless Chromium: a whole game against the engine, the
// analysis with several lines, the promotion chooser, the learned evaluation's
// checkbox, the answer to "stop" during "go infinite", bad input, a worker
// that cannot load, and the benchmark's signature in the browser. Timings are
// printed, with bounds that only catch a hang.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Chess } from 'chess.js';
import { serve, launch, whyNot, webDir } from './harness.mjs';

const reason = await whyNot();
if (reason !== null) console.log(`# SKIP browser tests: ${reason}`);
const options = { skip: reason ?? false, timeout: 180000 };

const shots = join(webDir, 'test-results');
let server;
let browser;

before(async () => {
  if (reason !== null) return;
  server = await serve();
  browser = await launch();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(query = '') {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(server.url + query);
  return { page, errors };
}

async function waitReady(page) {
  await page.waitForFunction(() => window.marbevalPage?.state().engineReady, null, { timeout: 60000 });
}

const state = (page) => page.evaluate(() => window.marbevalPage.state());

// The middle of a square on the board as the page shows it, in page pixels.
async function squarePoint(page, square, orientation) {
  const box = await page.locator('#board').boundingBox();
  const size = box.width / 8;
  const file = square.charCodeAt(0) - 97;
  const rank = Number(square[1]) - 1;
  const column = orientation === 'white' ? file : 7 - file;
  const row = orientation === 'white' ? 7 - rank : rank;
  return [box.x + (column + 0.5) * size, box.y + (row + 0.5) * size];
}

// Clicks from and then to on the board, or drags the piece there.
async function clickMove(page, from, to, orientation, drag = false) {
  const start = await squarePoint(page, from, orientation);
  const end = await squarePoint(page, to, orientation);
  if (!drag) {
    await page.mouse.click(...start);
    await page.mouse.click(...end);
    return;
  }
  await page.mouse.move(...start);
  await page.mouse.down();
  await page.mouse.move(...end, { steps: 6 });
  await page.mouse.up();
}

// From now on the page's lines to the engine are kept in window.sentLines.
async function recordSent(page) {
  await page.evaluate(() => {
    const engine = window.marbevalPage.engine;
    const send = engine.send.bind(engine);
    window.sentLines = [];
    engine.send = (line) => {
      window.sentLines.push(line);
      send(line);
    };
  });
}

async function loadText(page, text) {
  await page.locator('#load-box summary').click();
  await page.fill('#load-text', text);
  await page.click('#load');
}

test('a whole game against the engine, to its end, with legal moves only', options, async () => {
  const { page, errors } = await openPage('?movetime=40');
  await waitReady(page);
  await page.selectOption('#side', 'black');
  const start = '8/8/8/4k3/8/8/2Q1K3/8 w - - 0 1';
  await loadText(page, start);
  let userMoves = 0;
  let seed = 7;
  const random = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  for (let ply = 0; ply < 300; ply++) {
    await page.waitForFunction(
      () => {
        const s = window.marbevalPage.state();
        return s.over !== null || (!s.searching && s.fen.split(' ')[1] === 'b');
      },
      null,
      { timeout: 30000 },
    );
    const s = await state(page);
    if (s.over !== null) break;
    const game = new Chess(s.fen);
    const moves = game.moves({ verbose: true });
    const move = moves[random(moves.length)];
    await clickMove(page, move.from, move.to, 'black');
    await page.waitForFunction((n) => window.marbevalPage.state().history.length > n, s.history.length, {
      timeout: 10000,
    });
    userMoves++;
  }
  const end = await state(page);
  assert.ok(end.over, 'the game has ended');
  assert.ok(userMoves > 0);
  // Every move of the record, the engine's and the clicked ones, is legal.
  const replay = new Chess(start);
  for (const san of end.history) assert.ok(replay.move(san), `legal: ${san}`);
  assert.equal(replay.fen(), end.fen);
  assert.ok(replay.isGameOver(), 'the record ends the game');
  const pgn = await page.evaluate(() => window.marbevalPage.pgn());
  assert.match(pgn, new RegExp(`\\[Result "${end.over.result.replace('/', '\\/')}"\\]`));
  const check = new Chess();
  check.loadPgn(pgn);
  assert.equal(check.fen(), end.fen);
  console.log(`# game: ${end.history.length} plies, ${end.over.result} (${end.over.reason})`);
  assert.match(await page.textContent('#result'), /1-0|0-1|1\/2-1\/2/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('play from the start on the clock: the engine answers, take back and flip', options, async () => {
  const { page, errors } = await openPage();
  await waitReady(page);
  await page.selectOption('#time-control', '60+0');
  await page.click('#new-game');
  assert.equal(await page.textContent('#player-top .clock'), '1:00');
  await clickMove(page, 'e2', 'e4', 'white');
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 2, null, { timeout: 20000 });
  await clickMove(page, 'g1', 'f3', 'white');
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 4, null, { timeout: 20000 });
  await clickMove(page, 'f1', 'c4', 'white');
  await page.waitForFunction(() => window.marbevalPage.state().searching, null, { timeout: 20000 });
  await page.waitForFunction(() => document.querySelector('#nps').textContent !== '–', null, { timeout: 20000 });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shots, 'play.png') });
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 6, null, { timeout: 20000 });
  // The engine's clock ran while it thought, and only then.
  const engineClock = await page.textContent('#player-top .clock');
  assert.ok(engineClock < '1:00' && engineClock > '0:40', engineClock);
  assert.ok(!(await page.locator('#player-top .clock').getAttribute('class')).includes('running'));
  await page.click('#takeback');
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 4);
  await page.click('#flip');
  assert.match(await page.getAttribute('#board', 'class'), /orientation-black/);
  assert.equal(await page.textContent('#player-bottom .player-name'), 'Marbeval');
  assert.deepEqual(errors, []);
  await page.close();
});

test('analysis shows the chosen number of lines', options, async () => {
  const { page, errors } = await openPage();
  await waitReady(page);
  await loadText(page, 'r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4');
  await page.click('#tab-analysis');
  await page.fill('#multipv', '4');
  await page.dispatchEvent('#multipv', 'change');
  await page.waitForFunction(
    () => {
      const lines = window.marbevalPage.state().lines;
      return lines.length === 4 && lines.every((l) => l.depth >= 8);
    },
    null,
    { timeout: 60000 },
  );
  const lines = (await state(page)).lines;
  assert.deepEqual(lines.map((l) => l.multipv).sort(), [1, 2, 3, 4]);
  assert.equal(new Set(lines.map((l) => l.pv[0])).size, 4, 'four different first moves');
  assert.equal(await page.locator('#lines li').count(), 4);
  assert.notEqual(await page.textContent('#score'), '–');
  assert.notEqual(await page.textContent('#nps'), '–');
  await page.locator('#load-box summary').click();
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shots, 'analysis.png') });
  // A move on the board starts the analysis of the new position.
  await clickMove(page, 'f1', 'c4', 'white');
  await page.waitForFunction(
    () => {
      const s = window.marbevalPage.state();
      return s.history.length === 1 && s.lines.length === 4;
    },
    null,
    { timeout: 30000 },
  );
  await page.waitForFunction(() => document.querySelectorAll('#lines li').length === 4, null, { timeout: 30000 });
  assert.deepEqual(errors, []);
  await page.close();
});

test('a promotion is chosen on the board, and Escape or a press beside the pieces takes the move back', options, async () => {
  const rookEnding = '3r2k1/4P3/8/8/8/8/5PPP/6K1 w - - 0 1';
  const cases = [
    { side: 'white', mode: 'play', fen: rookEnding, from: 'e7', to: 'e8', piece: 'Knight', san: 'e8=N' },
    // The board turned: White's last rank at the bottom, the pieces upwards.
    { side: 'white', mode: 'analysis', flip: true, drag: true, fen: rookEnding, from: 'e7', to: 'd8', piece: 'Rook', san: 'exd8=R+' },
    { side: 'black', mode: 'play', fen: '6k1/8/8/8/8/8/1p3PPP/6K1 b - - 0 1', from: 'b2', to: 'b1', piece: 'Bishop', san: 'b1=B' },
  ];
  for (const c of cases) {
    const { page, errors } = await openPage('?movetime=40');
    await waitReady(page);
    await page.selectOption('#side', c.side);
    await loadText(page, c.fen);
    if (c.mode === 'analysis') await page.click('#tab-analysis');
    if (c.flip) await page.click('#flip');
    const orientation = c.flip ? (c.side === 'white' ? 'black' : 'white') : c.side;
    const color = c.fen.split(' ')[1] === 'w' ? 'white' : 'black';
    const placement = c.fen.split(' ')[0];
    const ask = async () => {
      await clickMove(page, c.from, c.to, orientation, c.drag);
      await page.waitForFunction(() => window.marbevalPage.state().promotion !== null, null, { timeout: 10000 });
    };
    const unchanged = async (how) => {
      await page.waitForFunction(() => window.marbevalPage.state().promotion === null, null, { timeout: 10000 });
      const s = await state(page);
      assert.deepEqual([s.fen, s.board, s.history], [c.fen, placement, []], `${c.san}: ${how} leaves the position`);
      assert.ok(await page.isHidden('#promotion'));
    };

    // Queen, knight, rook and bishop of the mover's colour, from the last
    // square towards the middle of the board as it is turned.
    await ask();
    const choices = page.locator('#promotion .promotion-choice');
    assert.equal(await choices.count(), 4);
    for (let i = 0; i < 4; i++) {
      const role = ['queen', 'knight', 'rook', 'bishop'][i];
      assert.equal(await choices.nth(i).locator('piece').getAttribute('class'), `${color} ${role}`);
      const box = await choices.nth(i).boundingBox();
      const square = c.to[0] + (c.to[1] === '8' ? 8 - i : 1 + i);
      const [x, y] = await squarePoint(page, square, orientation);
      assert.ok(Math.abs(box.x + box.width / 2 - x) < 2 && Math.abs(box.y + box.height / 2 - y) < 2, `${role} on ${square}`);
    }
    await page.keyboard.press('Escape');
    await unchanged('Escape');
    await ask();
    await page.mouse.click(...(await squarePoint(page, (c.to[0] === 'h' ? 'a' : 'h') + '4', orientation)));
    await unchanged('a press beside the pieces');

    await ask();
    await page.click(`#promotion .promotion-choice[title="${c.piece}"]`);
    await page.waitForFunction(() => window.marbevalPage.state().history.length >= 1, null, { timeout: 10000 });
    assert.deepEqual((await state(page)).history.slice(0, 1), [c.san]);
    assert.ok((await page.evaluate(() => window.marbevalPage.pgn())).includes(c.san));
    const after = new Chess(c.fen);
    after.move(c.san);
    if (c.mode === 'play') {
      // The engine answers the new piece with a legal move.
      await page.waitForFunction(() => window.marbevalPage.state().history.length === 2, null, { timeout: 20000 });
      assert.ok(after.move((await state(page)).history[1]));
    } else {
      // The analysis starts again from the new position.
      await page.waitForFunction(
        (fen) => {
          const s = window.marbevalPage.state();
          return s.searchFen === fen && s.lines.some((l) => l.depth >= 4);
        },
        after.fen(),
        { timeout: 30000 },
      );
      for (const line of (await state(page)).lines) {
        const move = line.pv[0];
        assert.ok(new Chess(after.fen()).move({ from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4] }), move);
      }
    }
    assert.equal((await state(page)).board, (await state(page)).fen.split(' ')[0]);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('the learned evaluation: the checkbox sets Use NNUE for analysis and full strength, and the analysis starts again', options, async () => {
  const { page, errors } = await openPage('?movetime=40');
  await waitReady(page);
  await recordSent(page);
  const sent = () => page.evaluate(() => window.sentLines);
  await loadText(page, 'r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4');

  // On by default; each change stops the analysis, sets the option while no
  // search runs and starts the analysis again, which reaches some depth.
  let mark = 0;
  await page.click('#tab-analysis');
  assert.ok(await page.isChecked('#network'));
  for (const on of [true, false, true]) {
    if (on !== (await page.isChecked('#network'))) {
      mark = (await sent()).length;
      await page.setChecked('#network', on);
    }
    await page.waitForFunction(
      (mark) => {
        const s = window.marbevalPage.state();
        return window.sentLines.slice(mark).includes('go infinite') && s.lines.some((l) => l.depth >= 6);
      },
      mark,
      { timeout: 30000 },
    );
    const lines = (await sent()).slice(mark);
    const set = lines.indexOf(`setoption name Use NNUE value ${on}`);
    assert.ok(set >= 0, lines.join('\n'));
    if (mark > 0) assert.deepEqual(lines.slice(set - 1, set), ['stop']);
    assert.match(lines[set + 1] ?? '', /^(setoption name MultiPV|position )/);
    assert.equal(lines.at(-1), 'go infinite');
  }

  // In a game the full strength takes it; a level plays with its own
  // evaluation, and the checkbox rests.
  await page.click('#tab-play');
  await page.selectOption('#side', 'black');
  for (const [strength, value] of [['1500', false], ['2000', false], ['full', true]]) {
    await page.selectOption('#strength', strength);
    assert.equal(await page.isDisabled('#network'), strength !== 'full', strength);
    await page.click('#new-game');
    await page.waitForFunction(() => window.marbevalPage.state().history.length === 1, null, { timeout: 20000 });
    const lines = await sent();
    const go = lines.findLastIndex((l) => l.startsWith('go '));
    const set = lines.slice(0, go).findLast((l) => l.startsWith('setoption name Use NNUE'));
    assert.equal(set, `setoption name Use NNUE value ${value}`, strength);
  }
  assert.ok(await page.isVisible('#network'));
  assert.doesNotMatch(await page.textContent('#message'), /Use NNUE/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('"stop", "ponderhit" and a new position during a search are answered at once', options, async () => {
  const { page } = await openPage();
  await waitReady(page);
  const timings = await page.evaluate(async () => {
    const engine = window.marbevalPage.engine;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const timed = async (line, answer) => {
      const waiting = engine.waitFor(answer, 10000);
      const start = performance.now();
      engine.send(line);
      await waiting;
      return performance.now() - start;
    };
    const stop = [], ready = [], ponderhit = [];
    for (let k = 0; k < 15; k++) {
      engine.send('position startpos moves e2e4 e7e5 g1f3');
      engine.send('go infinite');
      await sleep(200 + 23 * k);
      ready.push(await timed('isready', 'readyok'));
      stop.push(await timed('stop', 'bestmove'));
    }
    for (let k = 0; k < 5; k++) {
      engine.send('position startpos moves d2d4');
      engine.send('go ponder wtime 200 btime 200');
      await sleep(400);
      ponderhit.push(await timed('ponderhit', 'bestmove'));
    }
    // A position sent during "go infinite" waits for the stop, then counts.
    engine.send('position startpos');
    engine.send('go infinite');
    await sleep(200);
    engine.send('position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1');
    const readyAfterPosition = await timed('isready', 'readyok');
    await timed('stop', 'bestmove');
    const best = await engine.command('go depth 3', 'bestmove', 10000);
    const status = await engine.quit();
    return { stop, ready, ponderhit, readyAfterPosition, best: best[best.length - 1], status };
  });
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `# browser latency ms: stop median ${median(timings.stop).toFixed(1)} max ${Math.max(...timings.stop).toFixed(1)}; ` +
      `isready median ${median(timings.ready).toFixed(1)}; ponderhit median ${median(timings.ponderhit).toFixed(1)}; ` +
      `isready after position ${timings.readyAfterPosition.toFixed(1)}`,
  );
  assert.ok(median(timings.stop) < 1000, 'stop is answered');
  assert.ok(median(timings.ponderhit) < 1000, 'ponderhit is answered');
  assert.equal(timings.best, 'bestmove a1a8');
  assert.equal(timings.status, 0, 'the worker ended with "quit"');
  await page.close();
});

test('a bad FEN or PGN gets a message, and the engine keeps working', options, async () => {
  const { page, errors } = await openPage();
  await waitReady(page);
  await loadText(page, '8/8/8/8/8/8/8/8 w - - 0 1');
  assert.match(await page.textContent('#message'), /Invalid FEN/);
  await page.fill('#load-text', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0');
  await page.click('#load');
  assert.match(await page.textContent('#message'), /Invalid FEN/);
  await page.fill('#load-text', '8/8/8/3k4/8/8/3QK3/8 w - - 0 1');
  await page.click('#load');
  assert.match(await page.textContent('#message'), /Invalid FEN: the side not to move is in check/);
  await page.fill('#load-text', '1. e4 e5 2. Ke3 Nc6 3. Qxf7');
  await page.click('#load');
  assert.match(await page.textContent('#message'), /Invalid PGN/);
  await page.click('#tab-analysis');
  await page.waitForFunction(() => window.marbevalPage.state().lines.length >= 1, null, { timeout: 30000 });
  assert.equal((await state(page)).fen, 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
  // A good PGN after them loads.
  await page.fill('#load-text', '[Event "x"]\n\n1. e4 e5 2. Nf3 Nc6 *');
  await page.click('#load');
  assert.match(await page.textContent('#message'), /4 plies/);
  await page.waitForFunction(() => window.marbevalPage.state().lines.length >= 1, null, { timeout: 30000 });
  assert.deepEqual(errors, []);
  await page.close();
});

test('a Polyglot book from bytes the page reads', options, async () => {
  const { page, errors } = await openPage();
  await waitReady(page);
  // One entry: the start position's key, a2a3 (which no search plays), weight 1.
  const entry = Buffer.from('463b96181691fc9c0210000100000000', 'hex');
  await page.locator('#load-box summary').click();
  await page.setInputFiles('#book', { name: 'start.bin', mimeType: 'application/octet-stream', buffer: entry });
  await page.waitForFunction(() => /Book start.bin loaded/.test(document.querySelector('#message').textContent), null, {
    timeout: 20000,
  });
  await page.selectOption('#side', 'black');
  await page.click('#new-game');
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 1, null, { timeout: 20000 });
  assert.deepEqual((await state(page)).history, ['a3']);
  // A file that is no book gets a message; the engine plays on.
  await page.setInputFiles('#book', { name: 'bad.bin', mimeType: 'application/octet-stream', buffer: Buffer.from('abc') });
  await page.waitForFunction(() => /no Polyglot book/.test(document.querySelector('#message').textContent));
  assert.deepEqual(errors, []);
  await page.close();
});

test('a worker that cannot load says why on the page', options, async () => {
  const { page } = await openPage('?engine=engine/missing.js');
  await page.waitForFunction(() => /could not start/.test(document.querySelector('#message').textContent), null, {
    timeout: 20000,
  });
  assert.match(await page.textContent('#engine-status'), /failed/);
  await page.close();
  // The script loads, its wasm file does not: the reason names the file.
  const second = await openPage('?engine=nowasm/marbeval.js');
  await second.page.waitForFunction(() => /could not start/.test(document.querySelector('#message').textContent), null, {
    timeout: 20000,
  });
  assert.match(await second.page.textContent('#message'), /marbeval\.wasm/);
  await second.page.close();
});

test('bench in the browser has the native node signature', options, async () => {
  const { page } = await openPage();
  const lines = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const worker = new Worker('engine/marbeval.js?bench');
        const lines = [];
        worker.onmessage = (e) => {
          // Every message is a line of text.
          lines.push(typeof e.data === 'string' ? e.data : JSON.stringify(e.data));
          if (String(e.data).startsWith('Nodes/second')) setTimeout(() => resolve(lines), 200);
        };
        worker.onerror = (e) => reject(new Error(e.message));
      }),
  );
  assert.deepEqual(lines.slice(0, 1), ['Nodes searched: 10838211'], lines.join('\n'));
  assert.equal(lines.length, 2, lines.join('\n'));
  console.log(`# browser bench: ${lines.join(', ')}`);
  await page.close();
});
