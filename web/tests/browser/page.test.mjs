// SPDX-License-Identifier: GPL-3.0-or-later
// The built page in headless Chromium: a whole game against the engine, the
// clocks, the analysis with several lines, lines that leave with their
// position, the promotion chooser, the learned evaluation's checkbox, the
// game review, the answer to "stop" during "go infinite", bad input, a worker
// that cannot load, the page opened from disk, and the benchmark's signature
// in the browser. Timings are printed, with bounds that only catch a hang.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Chess } from 'chess.js';
import { pathToFileURL } from 'node:url';
import { serve, launch, whyNot, webDir, distDir } from './harness.mjs';
import { whiteView, judgeMove, evalText, annotatedPgn } from '../../src/review.mjs';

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

test("the review's arithmetic: evaluations in White's view, the marks by the winning chance, the PGN", () => {
  // [engine score, white to move, the PGN's eval]
  for (const [score, whiteToMove, text] of [
    [{ cp: 35 }, true, '0.35'],
    [{ cp: 35 }, false, '-0.35'],
    [{ cp: -150 }, true, '-1.50'],
    [{ cp: 0 }, false, '0.00'],
    [{ mate: 3 }, false, '#-3'],
    [{ mate: -2 }, false, '#2'],
    [{ mate: 1 }, true, '#1'],
  ])
    assert.equal(evalText(whiteView(score, whiteToMove)), text, JSON.stringify([score, whiteToMove]));
  // [before, after, mover, mark]: the drop of sigmoid(cp / 400) from the mover's view.
  for (const [before, after, color, symbol] of [
    [{ cp: 0 }, { cp: -160 }, 'w', null], // 0.5 to 0.401: a drop of 0.099
    [{ cp: 0 }, { cp: -170 }, 'w', '?!'], // 0.106
    [{ cp: 0 }, { cp: 170 }, 'b', '?!'],
    [{ cp: 0 }, { cp: -330 }, 'w', '?!'], // 0.195
    [{ cp: 0 }, { cp: -340 }, 'w', '?'], // 0.201
    [{ cp: 0 }, { cp: -540 }, 'w', '?'], // 0.294
    [{ cp: 0 }, { cp: -560 }, 'w', '??'], // 0.302
    [{ cp: 900 }, { cp: 300 }, 'w', '?'], // 0.905 to 0.679
    [{ mate: 2 }, { cp: 500 }, 'w', '?'], // 1 to 0.777
    [{ mate: 2 }, { cp: 0 }, 'w', '??'],
    [{ cp: 0 }, { mate: 1 }, 'b', '??'],
    [{ cp: -50 }, { mate: 0, winner: 'b' }, 'b', null],
    [{ cp: 300 }, { cp: -300 }, 'w', '??'],
    [{ cp: 300 }, { cp: -300 }, 'b', null],
  ])
    assert.equal(judgeMove(before, after, color)?.symbol ?? null, symbol, JSON.stringify([before, after, color]));
  assert.equal(judgeMove({ cp: 0 }, { cp: -500 }, 'w', true), null, 'the best move earns no mark');
  // A game from a FEN with Black to move, its second move not reviewed.
  const pgn = annotatedPgn([['Result', '*']], '4k3/8/8/8/8/8/q6P/4K2R b K - 0 30', ['Qxh2', 'Rxh2'], [{ cp: -50 }, { cp: 900 }], [{ pv: ['a2a1', 'e1e2'] }], '*');
  assert.equal(pgn, '[Result "*"]\n\n30... Qxh2?? { [%eval 9.00] (-0.50 → 9.00) Blunder. Qa1+ was best. } (30... Qa1+\n31. Ke2) 31. Rxh2 *\n');
});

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
  // The coordinates can be read, and the bar turns with the board: White's
  // share from the top.
  const coordSize = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('coords coord')).fontSize));
  assert.ok(coordSize >= 12, `coordinates at ${coordSize}px`);
  const fillEdge = () =>
    page.evaluate(() => {
      const bar = document.querySelector('#evalbar').getBoundingClientRect();
      const fill = document.querySelector('.evalbar-fill').getBoundingClientRect();
      return { top: fill.top - bar.top, bottom: bar.bottom - fill.bottom };
    });
  assert.equal((await fillEdge()).bottom, 0);
  await page.click('#flip');
  assert.match(await page.getAttribute('#board', 'class'), /orientation-black/);
  assert.equal(await page.textContent('#player-bottom .player-name'), 'Marbeval');
  assert.equal((await fillEdge()).top, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the clocks wait for the first move of each side', options, async () => {
  const { page, errors } = await openPage('?movetime=300');
  const clocks = () =>
    page.evaluate(() =>
      ['top', 'bottom'].map((end) => {
        const clock = document.querySelector(`#player-${end} .clock`);
        return { text: clock.textContent, running: clock.classList.contains('running') };
      }),
    );
  // Not while the engine loads, nor after New game with no move made.
  const still = [
    { text: '3:00', running: false },
    { text: '3:00', running: false },
  ];
  assert.deepEqual(await clocks(), still);
  await waitReady(page);
  await page.waitForTimeout(1200);
  assert.deepEqual(await clocks(), still);
  await page.selectOption('#time-control', '60+0');
  await page.click('#new-game');
  await page.waitForTimeout(1200);
  assert.deepEqual(await clocks(), [
    { text: '1:00', running: false },
    { text: '1:00', running: false },
  ]);
  // White's first move: the engine's first answer takes no time from it.
  await clickMove(page, 'e2', 'e4', 'white');
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 2, null, { timeout: 20000 });
  const [engineClock, userClock] = await clocks();
  assert.deepEqual(engineClock, { text: '1:00', running: false });
  // After Black's first move White's clock runs, then the engine's.
  assert.equal(userClock.running, true);
  await page.waitForTimeout(1200);
  assert.ok((await clocks())[1].text < '1:00');
  await clickMove(page, 'g1', 'f3', 'white');
  await page.waitForFunction(() => document.querySelector('#player-top .clock').classList.contains('running'), null, {
    timeout: 5000,
  });
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 4, null, { timeout: 20000 });
  assert.ok((await clocks())[0].text < '1:00');
  // Taking back to the start stops the clocks again.
  await page.click('#takeback');
  await page.click('#takeback');
  assert.deepEqual((await state(page)).history, []);
  assert.equal((await state(page)).clock.running, null);
  assert.deepEqual(errors, []);
  await page.close();
});

// Every line on show, each time the lines change, is read from the position
// on the board; window.shownLines keeps them with that position.
async function watchLines(page) {
  await page.evaluate(() => {
    window.shownLines = [];
    new MutationObserver(() => {
      const first = document.querySelector('#lines li span');
      if (first) window.shownLines.push({ fen: window.marbevalPage.state().fen, text: first.textContent });
    }).observe(document.querySelector('#lines'), { childList: true, subtree: true, characterData: true });
  });
}

async function checkShownLines(page) {
  const shown = await page.evaluate(() => window.shownLines);
  for (const { fen, text } of shown) {
    const san = text.replace(/^\d+(\.|…)\s*/, '').split(' ')[0];
    assert.doesNotThrow(() => new Chess(fen).move(san), `${text} shown at ${fen}`);
  }
  return shown.length;
}

const noLines = async (page, why) => {
  assert.equal(await page.locator('#lines li').count(), 0, why);
  assert.equal(await page.textContent('#score'), '–', why);
};

test('the lines, the score and the bar belong to the position on the board', options, async () => {
  const { page, errors } = await openPage('?movetime=3000');
  await waitReady(page);
  await watchLines(page);
  await page.click('#tab-analysis');
  await page.waitForFunction(() => window.marbevalPage.state().lines.some((l) => l.depth >= 6), null, { timeout: 30000 });
  // A position with no game left: nothing on show, nothing to analyse, and the message says why.
  await loadText(page, '4k3/8/8/8/8/8/8/4K3 w - - 0 1');
  await noLines(page, 'kings only');
  assert.match(await page.textContent('#message'), /insufficient material/);
  assert.equal(await page.textContent('#analyse'), 'Analyse');
  assert.ok(await page.isDisabled('#analyse'));
  await page.waitForTimeout(600);
  await noLines(page, 'kings only, later');
  assert.equal(await page.textContent('.evalbar-text'), '½');
  // A promotion to a knight that leaves a dead draw.
  await page.fill('#load-text', '8/P6k/8/8/8/8/8/K7 w - - 0 1');
  await page.click('#load');
  await page.waitForFunction(() => window.marbevalPage.state().lines.some((l) => l.depth >= 8), null, { timeout: 30000 });
  assert.match(await page.textContent('#score'), /^\+/);
  await clickMove(page, 'a7', 'a8', 'white');
  await page.waitForFunction(() => window.marbevalPage.state().promotion !== null);
  await page.click('#promotion .promotion-choice[title="Knight"]');
  await page.waitForFunction(() => window.marbevalPage.state().history.length === 1);
  await noLines(page, 'after a8=N');
  await page.waitForTimeout(600);
  await noLines(page, 'after a8=N, later');
  // Moves made quickly, while the analysis runs: each line shown is of its position.
  await page.fill('#load-text', 'r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4');
  await page.click('#load');
  assert.equal(await page.textContent('#analyse'), 'Stop');
  for (const [from, to] of [['f1', 'c4'], ['f8', 'c5'], ['e1', 'g1'], ['d7', 'd6']]) {
    await page.waitForFunction(() => window.marbevalPage.state().lines.length === 3, null, { timeout: 30000 });
    await clickMove(page, from, to, 'white');
  }
  await page.waitForFunction(() => window.marbevalPage.state().lines.length === 3, null, { timeout: 30000 });
  assert.ok((await checkShownLines(page)) > 10);

  // Take back in a game while the engine thinks: its line leaves with the move.
  await page.click('#tab-play');
  await page.fill('#load-text', '4k3/pp3ppp/8/8/8/8/PP3PPP/4K3 w - - 0 1');
  await page.click('#load');
  await clickMove(page, 'a2', 'a3', 'white');
  await page.waitForFunction(() => document.querySelectorAll('#lines li').length > 0, null, { timeout: 20000 });
  await page.click('#takeback');
  await noLines(page, 'after take back');
  await page.waitForTimeout(800);
  await noLines(page, 'after take back, later');
  await checkShownLines(page);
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
  // More lines than the page draws: the field shows the number drawn.
  await page.fill('#multipv', '99');
  await page.dispatchEvent('#multipv', 'change');
  assert.equal(await page.inputValue('#multipv'), '8');
  await page.waitForFunction(() => document.querySelectorAll('#lines li').length === 8, null, { timeout: 30000 });
  // Stopped, the analysis leaves its lines: they are of the position still on the board.
  await page.click('#analyse');
  await page.waitForFunction(() => !window.marbevalPage.state().searching, null, { timeout: 10000 });
  assert.equal(await page.textContent('#analyse'), 'Analyse');
  assert.equal(await page.locator('#lines li').count(), 8);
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

test('the learned evaluation: the checkbox sets Use NNUE and Strong Search for analysis and full strength, and the analysis starts again', options, async () => {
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
    assert.equal(lines[set + 1], `setoption name Strong Search value ${on}`);
    assert.match(lines[set + 2] ?? '', /^(setoption name MultiPV|position )/);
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
    const strong = lines.slice(0, go).findLast((l) => l.startsWith('setoption name Strong Search'));
    assert.equal(strong, `setoption name Strong Search value ${value}`, strength);
  }
  assert.ok(await page.isVisible('#network'));
  assert.doesNotMatch(await page.textContent('#message'), /Use NNUE/);
  assert.deepEqual(errors, []);
  await page.close();
});

// A game whose blunder is known: 3... Nf6?? lets 4. Qxf7 mate.
const scholarsMate = '[Event "Review"]\n[White "Anna"]\n[Black "Ben"]\n\n1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0';

// Loads the game in the Review tab (where the engine plays no move) and reviews it.
async function review(page, pgn, limit) {
  await page.click('#tab-review');
  await loadText(page, pgn);
  await page.selectOption('#review-limit', limit);
  await page.click('#review-start');
}

test('the review: the graph, a blunder and the better move, a press on the graph, the PGN with evals', options, async () => {
  const { page, errors } = await openPage();
  await waitReady(page);
  // The analysis stops for the review.
  await page.click('#tab-analysis');
  await page.waitForFunction(() => window.marbevalPage.state().lines.length > 0, null, { timeout: 20000 });
  await page.click('#tab-review');
  await page.waitForFunction(() => !window.marbevalPage.state().searching, null, { timeout: 5000 });
  await review(page, scholarsMate, 'depth 8');
  await page.waitForFunction(() => window.marbevalPage.state().review?.running === false, null, { timeout: 60000 });
  const r = (await state(page)).review;
  assert.equal(r.evals.length, 8);
  assert.deepEqual(r.evals[6], { mate: 1 }, 'White mates in one after 3... Nf6');
  assert.deepEqual(r.evals[7], { mate: 0, winner: 'w' }, 'the mate on the board');
  assert.deepEqual(r.marks, [null, null, null, null, null, '??', null]);
  const better = r.best[5];
  assert.notEqual(better, 'g8f6');
  assert.ok(new Chess('r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 3 3').move(better));
  assert.equal(await page.getAttribute('#review-progress', 'value'), '8');

  // The graph: a point a position, one red dot, White's area under the curve.
  assert.equal(await page.getAttribute('#review-graph', 'data-points'), '8');
  assert.equal(await page.locator('#review-graph .graph-mark').count(), 1);
  assert.equal(await page.locator('#review-graph .graph-mark.blunder').count(), 1);
  const area = await page.getAttribute('#review-graph .graph-white', 'd');
  const [, start] = /^M0\.0,(\d+\.\d)/.exec(area);
  assert.ok(start > 55 && start < 85, `the start near the middle: ${area}`);
  assert.match(area, / L600\.0,0\.0 L600\.0,140 L0,140 Z$/, 'the mate at the top');
  const blunder = page.locator('#moves .san[data-ply="6"]');
  assert.equal(await blunder.textContent(), 'Nf6??');
  assert.equal(await blunder.getAttribute('data-mark'), 'blunder');
  assert.match(await page.textContent('.review-rule'), /0\.10 an inaccuracy.*0\.20 a mistake.*0\.30 a blunder/s);

  // A press on the graph goes to that position; the move there and the better one are named.
  const box = await page.locator('#review-graph').boundingBox();
  await page.mouse.click(box.x + (box.width * 6) / 7 - 2, box.y + box.height / 2);
  assert.equal((await state(page)).review.viewPly, 6);
  const after = new Chess();
  for (const san of ['e4', 'e5', 'Bc4', 'Nc6', 'Qh5', 'Nf6']) after.move(san);
  assert.equal((await state(page)).board, after.fen().split(' ')[0]);
  assert.match(await page.textContent('#review-move'), /^3\.\.\. Nf6\?\? Blunder \(.* → #1, .*\)\. Better: \S+\.$/);
  assert.equal(await page.textContent('#score'), '#1');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await state(page)).review.viewPly, 5);
  await page.click('#moves .san[data-ply="6"]');
  assert.equal((await state(page)).review.viewPly, 6);

  // The PGN: each move's evaluation in White's view, the mark, the better move and its line.
  await page.click('#review-export');
  const pgn = await page.inputValue('#load-text');
  assert.equal(pgn, await page.evaluate(() => window.marbevalPage.reviewPgn()));
  assert.match(pgn, /\[White "Anna"\]/);
  assert.match(pgn, /\[Result "1-0"\]/);
  const text = pgn.replace(/\s+/g, ' ');
  assert.match(text, /^.*\] 1\. e4 \{ \[%eval -?\d+\.\d\d\] \} 1\.\.\. e5 \{ \[%eval -?\d+\.\d\d\] \}/);
  assert.match(text, /3\.\.\. Nf6\?\? \{ \[%eval #1\] \(-?\d+\.\d\d → #1\) Blunder\. \S+ was best\. \} \(3\.\.\. \S+/);
  assert.match(text, /4\. Qxf7# 1-0 $/);
  assert.equal(text.match(/\[%eval /g).length, 6, 'an evaluation after every move but the mate');
  const back = new Chess();
  back.loadPgn(pgn);
  assert.deepEqual(back.history(), after.history().concat('Qxf7#'));
  // The page reads its own export back, and another game loaded in the tab gets a review of its own.
  await page.click('#load');
  assert.match(await page.textContent('#message'), /Game loaded: 7 plies/);
  await page.fill('#load-text', '1. e4 e5 2. Nf3 *');
  await page.click('#load');
  assert.deepEqual((await state(page)).review.evals, []);
  assert.equal(await page.textContent('#review-count'), '0 / 4 positions');
  assert.equal((await state(page)).board, 'rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a review stops on request, goes on from there, and leaves the engine to play with its book', options, async () => {
  const { page, errors } = await openPage('?movetime=40');
  await waitReady(page);
  await recordSent(page);
  // A trap and the moves that fall into it, up to Black's mate in one.
  const game = '1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 5. Nxf7 Qxg2 6. Rf1 Qxe4+ 7. Be2 *';
  await review(page, game, 'movetime 1000');
  assert.equal(await page.textContent('#review-start'), 'Stop');
  await page.waitForFunction(() => window.marbevalPage.state().review.evals.filter(Boolean).length >= 2, null, {
    timeout: 30000,
  });
  await page.click('#review-start');
  await page.waitForFunction(() => window.marbevalPage.state().review.running === false, null, { timeout: 10000 });
  const stopped = (await state(page)).review.evals;
  const done = stopped.filter(Boolean).length;
  assert.ok(done < 14, `${done} of 14`);
  assert.deepEqual(stopped.slice(0, done).map(Boolean), Array(done).fill(true), 'from the start, without a gap');
  assert.equal(await page.textContent('#message'), 'Review stopped.');
  assert.equal(await page.textContent('#review-start'), 'Go on');
  assert.match(await page.textContent('#review-count'), new RegExp(`^${done} / 14 positions$`));
  // The review asks the search: the book is off for it, and on again for a game.
  const sent = await page.evaluate(() => window.sentLines);
  assert.ok(sent.includes('setoption name OwnBook value false'));
  assert.ok(sent.some((l) => l.startsWith('go movetime 1000')));
  await page.selectOption('#review-limit', 'depth 8');
  await page.click('#review-start');
  await page.waitForFunction(() => window.marbevalPage.state().review.running === false, null, { timeout: 60000 });
  const r = (await state(page)).review;
  assert.equal(r.evals.filter(Boolean).length, 14);
  assert.deepEqual(r.evals[13], { mate: -1 });
  assert.ok(r.marks.slice(6, 9).some(Boolean), `4. Nxe5 or 5. Nxf7 marked: ${r.marks}`);
  assert.match(await page.textContent('#message'), /Review done: 14 positions at depth 8/);
  await page.click('#moves .san[data-ply="9"]');
  await page.locator('#load-box summary').click();
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.mouse.move(0, 0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shots, 'review.png') });
  // Back in the game the engine, Black, mates with a book of its own again.
  await page.click('#tab-play');
  await page.waitForFunction(() => window.marbevalPage.state().over !== null, null, { timeout: 20000 });
  assert.equal((await state(page)).history.at(-1), 'Nf3#');
  const lines = await page.evaluate(() => window.sentLines);
  const go = lines.findLastIndex((l) => l.startsWith('go '));
  assert.equal(lines.slice(0, go).findLast((l) => l.startsWith('setoption name OwnBook')), 'setoption name OwnBook value true');
  assert.deepEqual(errors, []);
  await page.close();
});

test('after a game the page offers its review', options, async () => {
  const { page, errors } = await openPage('?movetime=40');
  await waitReady(page);
  await page.selectOption('#side', 'black');
  // White mates at once, by the engine's move.
  await loadText(page, '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1');
  await page.waitForFunction(() => window.marbevalPage.state().over !== null, null, { timeout: 20000 });
  assert.ok(await page.isVisible('#review-game'));
  await page.click('#review-game');
  await page.waitForFunction(() => window.marbevalPage.state().review?.running === false, null, { timeout: 30000 });
  const r = (await state(page)).review;
  assert.deepEqual(r.evals, [{ mate: 1 }, { mate: 0, winner: 'w' }]);
  assert.deepEqual(r.marks, [null]);
  assert.equal((await state(page)).mode, 'review');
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
  await page.locator('#load-box summary').click();
  // Each message names the fault once, in words and not in the parser's.
  const cases = [
    ['8/8/8/8/8/8/8/8 w - - 0 1', /^Invalid FEN: missing white king$/],
    ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0', /^Invalid FEN: must contain six/],
    ['8/8/8/3k4/8/8/3QK3/8 w - - 0 1', /^Invalid FEN: the side not to move is in check\.$/],
    ['1. e4 e5 2. Ke3 Nc6 3. Qxf7', /^Invalid PGN: Ke3 is not a legal move there\.$/],
    ['[Event "x"]\n[White Anna]\n\n1. e4 *', /^Invalid PGN: the tag on line 2 should read \[Name "value"\]: \[White Anna\]\.$/],
    ['[Event "x"\n\n1. e4 *', /^Invalid PGN: the tag on line 1 should read/],
    ['1. e4 { a comment that never ends 2. d4', /^Invalid PGN: it cannot be read from "\{" on, at line 1, column 7\.$/],
  ];
  for (const [text, message] of cases) {
    await page.fill('#load-text', text);
    await page.click('#load');
    assert.match(await page.textContent('#message'), message, text);
    assert.equal(await page.getAttribute('#message', 'data-kind'), 'error');
  }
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

test('opened from disk, the page says to serve it', options, async () => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(distDir, 'index.html')).href);
  await page.waitForTimeout(500);
  assert.ok(await page.isVisible('#file-note'));
  assert.match(await page.textContent('#file-note'), /python3 -m http\.server -d web\/dist 8000/);
  assert.match(await page.textContent('#engine-status'), /serve the folder/);
  assert.ok(await page.isHidden('main'), 'the page that cannot work is out of the way');
  await page.close();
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
