// SPDX-License-Identifier: GPL-3.0-or-later
// The page: a game against the engine with a clock, an analysis of the
// position on the board with several lines, or a review of the whole game.
// chess.js keeps the game (rules, SAN, FEN and PGN), chessground draws the
// board, and the engine runs in a Web Worker through the marbeval package's
// wrapper.
import { Chessground } from 'chessground';
import { Chess, validateFen, DEFAULT_POSITION } from 'chess.js';
import 'chessground/assets/chessground.base.css';
import 'chessground/assets/chessground.brown.css';
import 'chessground/assets/chessground.cburnett.css';
import './style.css';
import { Marbeval } from '../package/index.mjs';
import { parseInfo, scoreText, whiteShare, formatNps, pvToSan, parseTimeControl, engineBuild } from './uci.js';
import { whiteView, judgeGame, gamePositions, graphPoints, plyAt, annotatedPgn, marks } from './review.mjs';

const params = new URLSearchParams(location.search);
// ?engine=URL loads another worker script; ?movetime=MS or ?depth=N make the
// engine's moves in play quick (the tests use them).
const build = engineBuild();
const engineUrl = params.get('engine') ?? build.url;
const fixedMoveTime = Number(params.get('movetime')) || 0;
const fixedDepth = Number(params.get('depth')) || 0;

const $ = (id) => document.getElementById(id);
const ui = {
  status: $('engine-status'),
  side: $('side'),
  strength: $('strength'),
  timeControl: $('time-control'),
  multipv: $('multipv'),
  analyse: $('analyse'),
  network: $('network'),
  networkLabel: $('network-label'),
  promotion: $('promotion'),
  score: $('score'),
  depth: $('depth'),
  nps: $('nps'),
  lines: $('lines'),
  moves: $('moves'),
  result: $('result'),
  message: $('message'),
  loadText: $('load-text'),
  evalFill: document.querySelector('.evalbar-fill'),
  evalText: document.querySelector('.evalbar-text'),
  evalbar: $('evalbar'),
  panels: { play: $('play-panel'), analysis: $('analysis-panel'), review: $('review-panel') },
  tabs: { play: $('tab-play'), analysis: $('tab-analysis'), review: $('tab-review') },
  reviewGame: $('review-game'),
  reviewLimit: $('review-limit'),
  reviewStart: $('review-start'),
  reviewProgress: $('review-progress'),
  reviewCount: $('review-count'),
  reviewGraph: $('review-graph'),
  reviewMove: $('review-move'),
  reviewSummary: $('review-summary'),
  fileNote: $('file-note'),
};

for (let elo = 1350; elo <= 2300; elo += 50) {
  const option = document.createElement('option');
  option.value = String(elo);
  // Above 1950 the levels play with the network, whatever the checkbox says,
  // and above 2100 with the full-strength search as well.
  option.textContent =
    elo > 2100 ? `Elo ${elo} · full search` : elo > 1950 ? `Elo ${elo} · network` : `Elo ${elo}`;
  ui.strength.append(option);
}

// The most lines the page draws in analysis.
const maxLines = 8;

const state = {
  mode: 'play', // or 'analysis', 'review'
  userColor: 'white',
  orientation: 'white',
  game: new Chess(),
  startFen: DEFAULT_POSITION,
  headers: null, // a loaded PGN's tags, kept for its export
  loadedKey: null, // the record as it was loaded (its result holds while the record does)
  over: null, // { result, reason } once the game has ended
  // The clocks run from the first move of each side on (fromPly: the length
  // of the record when they were set).
  clock: { w: 0, b: 0, increment: 0, running: null, since: 0, fromPly: 0 },
  analysing: true,
  engineReady: false,
  strengthSent: null,
  multipvSent: null,
  networkSent: null,
  bookSent: true, // the engine's own default
  thinking: new Map(), // multipv number -> its latest info
  thinkingFen: DEFAULT_POSITION, // the position those lines belong to
  lastInfo: null,
  viewPly: 0, // in a review, the position on the board
};

function showMessage(text, kind = 'info') {
  ui.message.textContent = text;
  ui.message.dataset.kind = kind;
}

// --- the board -------------------------------------------------------------

function legalDests(game) {
  const dests = new Map();
  for (const move of game.moves({ verbose: true })) {
    if (!dests.has(move.from)) dests.set(move.from, []);
    dests.get(move.from).push(move.to);
  }
  return dests;
}

function colorToMove() {
  return state.game.turn() === 'w' ? 'white' : 'black';
}

function userMayMove() {
  if (state.over || state.mode === 'review') return false;
  if (state.mode === 'analysis') return true;
  return colorToMove() === state.userColor;
}

const board = Chessground($('board'), {
  fen: state.game.fen(),
  orientation: 'white',
  movable: { free: false, showDests: true, events: { after: onUserMove } },
  premovable: { enabled: false },
  animation: { enabled: true, duration: 150 },
  highlight: { lastMove: true, check: true },
});

// What the board shows: the game's position, or in a review the one at viewPly.
function shownPosition() {
  if (state.mode === 'review' && review) {
    const ply = state.viewPly;
    const last = review.moves[ply - 1];
    return { fen: review.fens[ply], lastMove: last ? [last.uci.slice(0, 2), last.uci.slice(2, 4)] : undefined };
  }
  const history = state.game.history({ verbose: true });
  const last = history[history.length - 1];
  return { fen: state.game.fen(), lastMove: last ? [last.from, last.to] : undefined };
}

function refreshBoard() {
  closePromotion();
  const { fen, lastMove } = shownPosition();
  const shown = new Chess(fen);
  board.set({
    fen,
    orientation: state.orientation,
    turnColor: shown.turn() === 'w' ? 'white' : 'black',
    check: shown.inCheck(),
    lastMove,
    movable: {
      color: userMayMove() ? (state.mode === 'analysis' ? 'both' : state.userColor) : undefined,
      dests: userMayMove() ? legalDests(state.game) : new Map(),
    },
    drawable: { autoShapes: reviewArrows() },
  });
  ui.evalbar.dataset.orientation = state.orientation;
  $('takeback').disabled = state.mode === 'review';
  refreshPlayers();
  refreshMoves();
  refreshAnalyseButton();
}

function refreshMoves() {
  ui.moves.replaceChildren();
  const history = state.game.history();
  const firstNumber = Number(state.startFen.split(' ')[5]) || 1;
  const blackFirst = state.startFen.split(' ')[1] === 'b';
  const reviewing = state.mode === 'review' && review !== null;
  let item = null;
  history.forEach((san, i) => {
    const ply = i + (blackFirst ? 1 : 0);
    if (ply % 2 === 0 || item === null) {
      item = document.createElement('li');
      const number = document.createElement('span');
      number.className = 'number';
      number.textContent = `${firstNumber + Math.floor(ply / 2)}.${ply % 2 ? '..' : ''}`;
      item.append(number);
      ui.moves.append(item);
    }
    const move = document.createElement('span');
    move.className = 'san';
    move.dataset.ply = String(i + 1);
    const verdict = reviewing ? review.verdicts[i] : null;
    move.textContent = san + (verdict ? verdict.symbol : '');
    if (verdict) {
      move.dataset.mark = verdict.name.toLowerCase();
      move.title = `${verdict.name}: ${verdict.bestSan} was best`;
    }
    if (reviewing) move.classList.toggle('current', state.viewPly === i + 1);
    item.append(move);
  });
  // The move on the board stays in the list's view (the page itself does not scroll).
  const current = reviewing && ui.moves.querySelector('.current');
  if (current) {
    const box = ui.moves.getBoundingClientRect();
    const move = current.getBoundingClientRect();
    if (move.top < box.top || move.bottom > box.bottom) ui.moves.scrollTop += move.top - box.top - box.height / 2;
  } else if (!reviewing) ui.moves.scrollTop = ui.moves.scrollHeight;
  ui.moves.classList.toggle('browsable', reviewing);
  ui.result.textContent = state.over ? `${state.over.result} · ${state.over.reason}` : '';
  ui.reviewGame.hidden = !(state.over && state.mode === 'play' && history.length > 0);
}

// --- the game --------------------------------------------------------------

// The result of the game on the board when it has ended there, else null.
function boardResult(game) {
  const loser = game.turn() === 'w' ? 'White' : 'Black';
  if (game.isCheckmate()) return { result: loser === 'White' ? '0-1' : '1-0', reason: `${loser} is checkmated` };
  if (game.isStalemate()) return { result: '1/2-1/2', reason: 'stalemate' };
  if (game.isInsufficientMaterial()) return { result: '1/2-1/2', reason: 'insufficient material' };
  if (game.isThreefoldRepetition()) return { result: '1/2-1/2', reason: 'threefold repetition' };
  if (game.isDrawByFiftyMoves()) return { result: '1/2-1/2', reason: 'fifty-move rule' };
  return null;
}

function endGame(over) {
  state.over = over;
  stopClock();
  showMessage(`Game over: ${over.result}, ${over.reason}.`);
}

// Plays a move (chess.js form or {from, to, promotion}); false when illegal.
function playMove(move) {
  let played;
  try {
    played = state.game.move(move);
  } catch {
    return false;
  }
  if (!played) return false;
  if (state.mode === 'play') pressClock(played.color);
  const over = boardResult(state.game);
  if (over) endGame(over);
  refreshBoard();
  return true;
}

function onUserMove(from, to) {
  const piece = state.game.get(from);
  const lastRank = piece?.color === 'w' ? '8' : '1';
  if (piece?.type === 'p' && to[1] === lastRank) askPromotion(from, to, piece.color === 'w' ? 'white' : 'black');
  else playUserMove({ from, to });
}

function playUserMove(move) {
  if (!playMove(move)) {
    refreshBoard();
    return;
  }
  positionChanged();
}

// --- the promotion chooser -------------------------------------------------

// The pawn stands on its last square while the four pieces stand in its file,
// from that square towards the middle; a piece plays the move, Escape or a
// press anywhere else puts the board back.
const promotionPieces = [
  ['q', 'queen'],
  ['n', 'knight'],
  ['r', 'rook'],
  ['b', 'bishop'],
];
let promotion = null; // { from, to } while the chooser is up

function askPromotion(from, to, color) {
  const file = to.charCodeAt(0) - 97;
  const rank = Number(to[1]) - 1;
  const column = state.orientation === 'white' ? file : 7 - file;
  const row = state.orientation === 'white' ? 7 - rank : rank;
  const step = row === 0 ? 1 : -1;
  ui.promotion.replaceChildren(
    ...promotionPieces.map(([letter, role], i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'promotion-choice';
      button.dataset.piece = letter;
      button.title = role[0].toUpperCase() + role.slice(1);
      button.style.left = `${column * 12.5}%`;
      button.style.top = `${(row + step * i) * 12.5}%`;
      const piece = document.createElement('piece');
      piece.className = `${color} ${role}`;
      button.append(piece);
      return button;
    }),
  );
  promotion = { from, to };
  ui.promotion.hidden = false;
  ui.promotion.firstChild.focus();
}

function closePromotion() {
  promotion = null;
  ui.promotion.hidden = true;
}

function choosePromotion(letter) {
  const { from, to } = promotion;
  closePromotion();
  playUserMove({ from, to, promotion: letter });
}

// Pressed, not clicked: the click that made the move ends after the chooser is up.
document.addEventListener(
  'pointerdown',
  (event) => {
    if (promotion === null) return;
    const choice = event.target.closest?.('.promotion-choice');
    if (choice) {
      event.preventDefault();
      choosePromotion(choice.dataset.piece);
    } else refreshBoard();
  },
  true,
);
// The keyboard: Enter on a piece, Escape for none.
ui.promotion.addEventListener('click', (event) => {
  const choice = event.target.closest('.promotion-choice');
  if (choice && promotion !== null) choosePromotion(choice.dataset.piece);
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && promotion !== null) refreshBoard();
});

function startFenOf(game) {
  const headers = game.getHeaders();
  if (headers.FEN) return headers.FEN;
  const first = game.history({ verbose: true })[0];
  return first ? first.before : game.fen();
}

function newGame(fen = state.startFen) {
  state.game = new Chess(fen);
  state.startFen = fen;
  state.headers = null;
  state.over = boardResult(state.game);
  state.userColor = ui.side.value;
  state.orientation = state.userColor;
  resetClock();
  clearThinking();
  showMessage(state.over ? `This position has no game left: ${state.over.reason}.` : 'New game.');
  refreshBoard();
  positionChanged();
}

function takeBack() {
  if (state.game.history().length === 0) return;
  state.game.undo();
  // In a game the user takes back their own move too, to be on move again.
  if (state.mode === 'play' && colorToMove() !== state.userColor && state.game.history().length > 0)
    state.game.undo();
  state.over = boardResult(state.game);
  if (state.mode === 'play') {
    stopClock();
    state.clock.fromPly = Math.min(state.clock.fromPly, state.game.history().length);
    if (!state.over && clockStarted()) startClock();
  }
  refreshBoard();
  positionChanged();
}

// chess.js takes such a FEN; no game reaches it, and the engine refuses it.
function sideNotToMoveInCheck(fen) {
  const fields = fen.split(/\s+/);
  fields[1] = fields[1] === 'w' ? 'b' : 'w';
  fields[3] = '-';
  try {
    return new Chess(fields.join(' ')).inCheck();
  } catch {
    return false;
  }
}

// A tag pair as PGN writes it: [Name "value"], several on a line at most.
const tagLine = /^(\s*\[\s*[A-Za-z0-9_]+\s+"(?:[^"\\]|\\.)*"\s*\])+\s*$/;

// What is wrong with a PGN that chess.js refuses, in plain words.
function pgnProblem(text, error) {
  const lines = text.split('\n');
  const bad = lines.findIndex((line) => line.trim().startsWith('[') && !tagLine.test(line));
  if (bad >= 0) return `the tag on line ${bad + 1} should read [Name "value"]: ${lines[bad].trim().slice(0, 40)}`;
  const move = /^Invalid move in PGN: (.*)$/.exec(error.message);
  if (move) return `${move[1]} is not a legal move there`;
  if (error.location) {
    const { line, column } = error.location.start;
    const found = error.found === null || error.found === undefined ? 'the end' : `"${error.found}"`;
    return `it cannot be read from ${found} on, at line ${line}, column ${column}`;
  }
  return error.message;
}

// Loads the text box: a FEN, else a PGN; a message says what is wrong with either.
function loadText() {
  const text = ui.loadText.value.trim();
  if (text === '') return showMessage('Paste a FEN or a PGN into the box first.', 'error');
  const looksLikeFen = !text.includes('[') && !/\d+\./.test(text) && text.includes('/');
  if (looksLikeFen) {
    const check = validateFen(text);
    if (!check.ok) return showMessage(`Invalid FEN: ${check.error.replace(/^Invalid FEN:\s*/i, '')}`, 'error');
    if (sideNotToMoveInCheck(text)) return showMessage('Invalid FEN: the side not to move is in check.', 'error');
    newGame(text);
    return showMessage(state.over ? `Position loaded: ${state.over.reason}, the game has ended (${state.over.result}).` : 'Position loaded.');
  }
  const game = new Chess();
  try {
    game.loadPgn(text);
  } catch (error) {
    return showMessage(`Invalid PGN: ${pgnProblem(text, error)}.`, 'error');
  }
  const startFen = startFenOf(game);
  const moves = game.history({ verbose: true });
  state.startFen = startFen;
  state.game = new Chess(startFen);
  for (const move of moves) state.game.move(move.san);
  state.headers = game.getHeaders();
  state.loadedKey = recordKey();
  state.over = boardResult(state.game);
  resetClock();
  clearThinking();
  refreshBoard();
  positionChanged();
  showMessage(`Game loaded: ${moves.length} plies.${moves.length > 0 ? ' The Review tab goes through it with the engine.' : ''}`);
}

const engineName = 'Marbeval 5.3.2';

// The tags of the game's PGN: a loaded game keeps its own, a game on the
// page gets its players and date.
function pgnHeaders() {
  const strength = ui.strength.value === 'full' ? engineName : `${engineName} (Elo ${ui.strength.value})`;
  const headers = state.headers
    ? { ...state.headers }
    : {
        Event: state.mode === 'play' ? 'Game against Marbeval' : 'Analysis',
        Site: location.host || 'browser',
        Date: new Date().toISOString().slice(0, 10).replaceAll('-', '.'),
        White: state.userColor === 'white' ? 'You' : strength,
        Black: state.userColor === 'black' ? 'You' : strength,
      };
  delete headers.SetUp;
  delete headers.FEN;
  const loadedResult = state.loadedKey === recordKey() ? state.headers?.Result : undefined;
  headers.Result = state.over ? state.over.result : (loadedResult ?? '*');
  if (state.startFen !== DEFAULT_POSITION) {
    headers.SetUp = '1';
    headers.FEN = state.startFen;
  }
  return Object.entries(headers);
}

function pgnText() {
  const game = new Chess(state.startFen);
  for (const move of state.game.history()) game.move(move);
  for (const [name, value] of pgnHeaders()) game.setHeader(name, value);
  return game.pgn();
}

async function copyPgn(pgn = pgnText(), what = 'PGN') {
  ui.loadText.value = pgn;
  try {
    await navigator.clipboard.writeText(pgn);
    showMessage(`${what} copied to the clipboard (and put in the box below).`);
  } catch {
    $('load-box').open = true;
    ui.loadText.select();
    showMessage(`The clipboard is not available here: the ${what} is in the box below.`);
  }
}

// --- the clock -------------------------------------------------------------

// The clocks wait for the first move of each side, as on lichess: White's
// starts after Black's first move. Those two moves take no time and get no
// increment.
function resetClock() {
  const { base, increment } = parseTimeControl(ui.timeControl.value);
  state.clock = { w: base, b: base, increment, running: null, since: 0, fromPly: state.game.history().length };
}

function clockStarted() {
  return state.game.history().length - state.clock.fromPly >= 2;
}

function startClock() {
  state.clock.running = state.game.turn();
  state.clock.since = performance.now();
}

function stopClock() {
  const c = state.clock;
  if (c.running !== null) c[c.running] = Math.max(0, c[c.running] - (performance.now() - c.since));
  c.running = null;
}

// The side that moved presses its clock: its time is charged, it gets the
// increment, and the other side's clock runs once both have moved.
function pressClock(color) {
  const c = state.clock;
  if (c.running === color) {
    c[color] = Math.max(0, c[color] - (performance.now() - c.since));
    c[color] += c.increment;
  }
  c.running = null;
  if (clockStarted()) startClock();
}

function timeLeft(color) {
  const c = state.clock;
  return c.running === color ? Math.max(0, c[color] - (performance.now() - c.since)) : c[color];
}

function clockText(ms) {
  const total = Math.ceil(ms / 100) / 10;
  const minutes = Math.floor(total / 60);
  const seconds = total - minutes * 60;
  return total < 20 ? `${minutes}:${seconds.toFixed(1).padStart(4, '0')}` : `${minutes}:${String(Math.floor(seconds)).padStart(2, '0')}`;
}

function refreshPlayers() {
  const bottom = state.orientation;
  const top = bottom === 'white' ? 'black' : 'white';
  for (const [id, color] of [['player-top', top], ['player-bottom', bottom]]) {
    const element = $(id);
    const name = state.mode !== 'play' ? (color === 'white' ? 'White' : 'Black') : color === state.userColor ? 'You' : ui.strength.value === 'full' ? 'Marbeval' : `Marbeval ${ui.strength.value}`;
    element.querySelector('.player-name').textContent = name;
    const clock = element.querySelector('.clock');
    clock.dataset.side = color;
    clock.hidden = state.mode !== 'play';
    clock.textContent = clockText(timeLeft(color[0]));
    clock.classList.toggle('running', state.clock.running === color[0]);
    clock.classList.toggle('low', timeLeft(color[0]) < 10000);
  }
}

setInterval(() => {
  if (state.mode !== 'play' || state.over || state.clock.running === null) return;
  const color = state.clock.running;
  if (timeLeft(color) <= 0) {
    const loser = color === 'w' ? 'White' : 'Black';
    endGame({ result: color === 'w' ? '0-1' : '1-0', reason: `${loser} lost on time` });
    refreshBoard();
    positionChanged();
    return;
  }
  refreshPlayers();
}, 100);

// --- the engine ------------------------------------------------------------

let engine = null;
// The search that runs: { id, kind: 'play' | 'analysis' | 'review', fen,
// done, finish, cancelled, stale, last }. Its output counts only while it is
// the search of the position shown: a search made stale by a change of the
// position has its info lines ignored until its bestmove comes.
let search = null;
let searchCount = 0;
// Engine work runs one step at a time, each after the last.
let chain = Promise.resolve();

function schedule(step) {
  chain = chain.then(step).catch((error) => showMessage(`Engine: ${error.message}`, 'error'));
  return chain;
}

function positionText(startFen = state.startFen, moves = state.game.history({ verbose: true }).map((m) => m.from + m.to + (m.promotion ?? ''))) {
  const base = startFen === DEFAULT_POSITION ? 'startpos' : `fen ${startFen}`;
  return `position ${base}${moves.length ? ' moves ' + moves.join(' ') : ''}`;
}

// Stops the running search, if any, and waits for its bestmove.
async function stopSearch() {
  if (search === null) return;
  const running = search;
  running.cancelled = true;
  running.stale = true;
  engine.send('stop');
  await running.done;
}

function send(line) {
  engine.send(line);
}

function linesWanted() {
  return Math.max(1, Math.min(maxLines, Math.round(Number(ui.multipv.value)) || 1));
}

function applyOptions(kind) {
  const strength = kind === 'play' ? ui.strength.value : 'full';
  if (strength !== state.strengthSent) {
    if (strength === 'full') send('setoption name UCI_LimitStrength value false');
    else {
      send('setoption name UCI_LimitStrength value true');
      send(`setoption name UCI_Elo value ${strength}`);
    }
    state.strengthSent = strength;
  }
  // Full strength, the network with the full-strength search, in a game at
  // full strength, in analysis and in a review; the levels choose their own.
  const network = strength === 'full' && ui.network.checked;
  if (network !== state.networkSent) {
    send(`setoption name Use NNUE value ${network}`);
    send(`setoption name Strong Search value ${network}`);
    state.networkSent = network;
  }
  // A review asks the search, never the book, for each position.
  const book = kind !== 'review';
  if (book !== state.bookSent) {
    send(`setoption name OwnBook value ${book}`);
    state.bookSent = book;
  }
  const lines = kind === 'analysis' ? linesWanted() : 1;
  if (lines !== state.multipvSent) {
    send(`setoption name MultiPV value ${lines}`);
    state.multipvSent = lines;
  }
}

// Starts a search of fen, reached by position (a "position" line), with go.
function beginSearch(kind, fen, position, go) {
  applyOptions(kind);
  let finish;
  const done = new Promise((resolve) => (finish = resolve));
  search = { id: ++searchCount, kind, fen, done, finish, cancelled: false, stale: false, last: null };
  if (kind !== 'review') clearThinking(fen);
  send(position);
  send(go);
  return search;
}

function startSearch(kind) {
  let go;
  if (kind === 'analysis') go = 'go infinite';
  else if (fixedMoveTime > 0) go = `go movetime ${fixedMoveTime}`;
  else if (fixedDepth > 0) go = `go depth ${fixedDepth}`;
  else {
    const inc = state.clock.increment;
    go = `go wtime ${Math.round(timeLeft('w'))} btime ${Math.round(timeLeft('b'))} winc ${inc} binc ${inc}`;
  }
  beginSearch(kind, state.game.fen(), positionText(), go);
}

// After every change of the position or the mode: what the engine said of
// the last position leaves the screen at once (unless keep: the same
// position, the analysis only stopped or started), and the engine stops what
// it does and moves or analyses as the page now asks. A review on show of
// another game gives way to one of this game.
function positionChanged(keep = false) {
  if (search !== null && search.kind !== 'review') search.stale = true;
  if (state.mode === 'review' && review !== null && review.key !== recordKey()) {
    stopReview();
    openReview();
    refreshBoard();
  }
  if (!keep) clearThinking();
  schedule(async () => {
    if (!state.engineReady) return;
    await stopSearch();
    // A review starts its searches itself.
    if (state.over || state.mode === 'review') return;
    if (state.mode === 'analysis') {
      if (state.analysing) startSearch('analysis');
    } else if (colorToMove() !== state.userColor) {
      startSearch('play');
    }
  });
}

function onBestMove(line) {
  const finished = search;
  search = null;
  if (finished === null) return;
  finished.bestmove = line.split(' ')[1];
  finished.finish();
  if (finished.cancelled || finished.kind !== 'play' || state.over || state.mode !== 'play') return;
  if (finished.fen !== state.game.fen()) return;
  const word = finished.bestmove;
  if (!word || word === '0000') return;
  const move = { from: word.slice(0, 2), to: word.slice(2, 4), promotion: word[4] };
  // Its line was about the position before its move.
  clearThinking();
  if (!playMove(move)) showMessage(`The engine's move ${word} is not legal here.`, 'error');
}

function clearThinking(fen = state.game.fen()) {
  state.thinking.clear();
  state.lastInfo = null;
  state.thinkingFen = fen;
  renderThinking();
}

function onInfo(line) {
  const running = search;
  if (running === null || running.stale) return;
  const info = parseInfo(line);
  if (info === null) return;
  if (running.kind === 'review') {
    // The last exact score of the first line, else the last bound.
    if (info.pv && info.score && (info.multipv ?? 1) === 1 && (!info.score.bound || running.last === null)) running.last = info;
    return;
  }
  if (info.nps !== undefined) state.lastInfo = { ...state.lastInfo, ...info };
  if (info.pv && info.score) state.thinking.set(info.multipv ?? 1, info);
  renderThinking();
}

// The bar and the number for an evaluation in White's view, or for none.
function showBar(text, share) {
  ui.evalFill.style.height = `${(share * 100).toFixed(1)}%`;
  ui.evalText.textContent = text;
  // The number stands at the end of the side that leads, in its colour.
  ui.evalbar.dataset.leader = share < 0.5 ? 'black' : 'white';
}

function renderThinking() {
  if (state.mode === 'review') return renderReviewThinking();
  const fen = state.thinkingFen;
  const whiteToMove = fen.split(' ')[1] === 'w';
  const best = state.thinking.get(1);
  ui.score.textContent = best ? scoreText(best.score, whiteToMove) : '–';
  ui.depth.textContent = state.lastInfo?.depth ? `${state.lastInfo.depth}/${state.lastInfo.seldepth ?? state.lastInfo.depth}` : '–';
  ui.nps.textContent = state.lastInfo?.nps !== undefined ? formatNps(state.lastInfo.nps) : '–';
  if (best) showBar(scoreText(best.score, whiteToMove, true), whiteShare(best.score, whiteToMove));
  else if (state.over) showBar(state.over.result.replace('1/2-1/2', '½'), state.over.result === '1-0' ? 1 : state.over.result === '0-1' ? 0 : 0.5);
  else showBar('', 0.5);
  ui.lines.replaceChildren(
    ...[...state.thinking.keys()]
      .sort((a, b) => a - b)
      .map((k) => lineItem(fen, state.thinking.get(k).score, state.thinking.get(k).pv)),
  );
}

function lineItem(fen, score, pv) {
  const item = document.createElement('li');
  item.className = 'line';
  const number = document.createElement('b');
  number.textContent = scoreText(score, fen.split(' ')[1] === 'w');
  const moves = document.createElement('span');
  moves.textContent = pvToSan(fen, pv, 12);
  item.append(number, ' ', moves);
  return item;
}

// In a review the box shows what the review found at the position on the board.
function renderReviewThinking() {
  const ply = state.viewPly;
  const evaluation = review?.evals[ply];
  const line = review?.lines[ply];
  const fen = review ? review.fens[ply] : state.game.fen();
  ui.score.textContent = evaluation ? whiteText(evaluation) : '–';
  ui.depth.textContent = line ? String(line.depth) : '–';
  ui.nps.textContent = '–';
  if (evaluation) showBar(whiteText(evaluation, true), winShare(evaluation));
  else showBar('', 0.5);
  ui.lines.replaceChildren(...(line?.pv?.length ? [lineItem(fen, line.score, line.pv)] : []));
}

async function startEngine() {
  try {
    engine = await Marbeval.start({ workerUrl: engineUrl });
  } catch (error) {
    return engineFailed(error.message);
  }
  engine.onError(engineFailed);
  engine.onLine((line) => {
    if (line.startsWith('bestmove')) onBestMove(line);
    else if (line.startsWith('info string')) onInfoString(line.slice(12));
    else if (line.startsWith('info ')) onInfo(line);
  });
  try {
    const { name } = await engine.uci(60000);
    send('setoption name Hash value 32');
    if (build.threads > 1 && engineUrl === build.url) send(`setoption name Threads value ${build.threads}`);
    await engine.ready(60000);
    state.engineReady = true;
    ui.status.textContent = `${name} ready`;
    ui.status.dataset.kind = 'ready';
    if (review !== null) refreshReview();
    if (!ui.fileNote.hidden) {
      // A browser that runs it all from disk after all.
      ui.fileNote.hidden = true;
      document.querySelector('main').hidden = false;
      board.redrawAll();
    }
    positionChanged();
  } catch (error) {
    engineFailed(error.message);
  }
}

function onInfoString(text) {
  // "no position to search" follows the reason, which stays on show.
  if (text.startsWith('book move') || text === 'no position to search') return;
  showMessage(`Engine: ${text}`, /invalid|illegal|cannot|no /i.test(text) ? 'error' : 'info');
}

function engineFailed(reason) {
  state.engineReady = false;
  ui.status.textContent = 'engine failed';
  ui.status.dataset.kind = 'error';
  showMessage(`The engine could not start: ${reason}`, 'error');
  // From a file the browser may run the page but not its worker.
  if (location.protocol === 'file:') ui.fileNote.hidden = false;
}

async function loadBook(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (bytes.length === 0 || bytes.length % 16 !== 0)
    return showMessage(`${file.name} is no Polyglot book (its size is not a multiple of 16 bytes).`, 'error');
  const path = `/books/${file.name.replace(/[^\w.-]/g, '_')}`;
  schedule(async () => {
    await stopSearch();
    engine.writeFile(path, bytes);
    send(`setoption name BookFile value ${path}`);
    await engine.ready();
    showMessage(`Book ${file.name} loaded (${bytes.length / 16} entries).`);
  });
  positionChanged();
}

// --- controls ---------------------------------------------------------------

// The levels play with the evaluation of their own, so the checkbox rests.
function refreshNetwork() {
  ui.network.disabled = state.mode === 'play' && ui.strength.value !== 'full';
  ui.networkLabel.classList.toggle('disabled', ui.network.disabled);
}

function setMode(mode) {
  if (state.mode === mode) return;
  if (state.mode === 'review') stopReview();
  state.mode = mode;
  for (const [name, tab] of Object.entries(ui.tabs)) tab.setAttribute('aria-selected', String(mode === name));
  for (const [name, panel] of Object.entries(ui.panels)) panel.hidden = mode !== name;
  // One checkbox for all: it stands in the panel on show.
  const panel = ui.panels[mode];
  panel.insertBefore(ui.networkLabel, panel.querySelector('.primary'));
  refreshNetwork();
  if (mode === 'play') {
    state.over = boardResult(state.game);
    resetClock();
  } else {
    stopClock();
  }
  if (mode === 'analysis') state.analysing = true;
  if (mode === 'review') openReview();
  clearThinking();
  refreshBoard();
  positionChanged();
}

// Analyse or Stop, as the analysis runs; nothing to analyse once the game has ended.
function refreshAnalyseButton() {
  ui.analyse.disabled = state.over !== null;
  ui.analyse.textContent = state.analysing && !state.over ? 'Stop' : 'Analyse';
  ui.analyse.title = state.over ? `The game has ended here: ${state.over.reason}` : '';
}

// --- the review --------------------------------------------------------------

// The review of the game on the page: an evaluation (White's view) and the
// engine's line at each position, filled in from the first position on.
let review = null;

// The game's record, its start and its moves, as one string.
function recordKey() {
  return `${state.startFen}|${state.game.history().join(' ')}`;
}

function openReview() {
  if (review === null || review.key !== recordKey()) {
    const { fens, moves } = gamePositions(state.startFen, state.game.history());
    review = {
      key: recordKey(),
      startFen: state.startFen,
      fens,
      moves,
      final: finalEvaluation(),
      evals: [],
      lines: [],
      verdicts: [],
      limit: null,
      running: false,
      stopping: false,
    };
    state.viewPly = moves.length;
  }
  refreshReview();
}

// The evaluation of the game's last position when the game ended there.
function finalEvaluation() {
  const over = boardResult(state.game);
  if (over === null) return null;
  if (state.game.isCheckmate()) return { mate: 0, winner: state.game.turn() === 'w' ? 'b' : 'w' };
  return { cp: 0 };
}

function startReview() {
  if (!state.engineReady || review === null || review.running) return;
  const current = review;
  const limit = ui.reviewLimit.value;
  // Another depth or time reviews the game again from its start.
  if (current.limit !== limit) Object.assign(current, { evals: [], lines: [], verdicts: [], limit });
  current.running = true;
  current.stopping = false;
  const last = current.fens.length - 1;
  refreshReview();
  schedule(async () => {
    await stopSearch();
    let failed = null;
    for (let i = 0; i <= last && !current.stopping; i++) {
      if (current.evals[i]) continue;
      const final = i === last ? current.final : null;
      if (final) current.evals[i] = final;
      else {
        const uci = current.moves.slice(0, i).map((m) => m.uci);
        const running = beginSearch('review', current.fens[i], positionText(current.startFen, uci), `go ${limit}`);
        await running.done;
        if (running.cancelled) break;
        if (running.last === null) {
          failed = `The engine gave no score for position ${i}: the review stops there.`;
          break;
        }
        const info = running.last;
        current.evals[i] = whiteView(info.score, current.fens[i].split(' ')[1] === 'w');
        current.lines[i] = { score: info.score, pv: info.pv, depth: info.depth };
      }
      current.verdicts = judgeGame(current.fens, current.moves, current.evals, current.lines);
      if (review === current) refreshReview();
    }
    current.running = false;
    if (review === current) {
      refreshReview();
      const done = current.evals.filter(Boolean).length === current.fens.length;
      if (done) showMessage(`Review done: ${current.fens.length} positions at ${limitName(limit)}.`);
      else if (failed) showMessage(failed, 'error');
      else showMessage('Review stopped.');
    }
  });
}

function stopReview() {
  if (!review?.running) return;
  review.stopping = true;
  if (search?.kind === 'review') {
    search.cancelled = true;
    send('stop');
  }
}

function limitName(limit) {
  const [kind, value] = limit.split(' ');
  return kind === 'depth' ? `depth ${value}` : `${Number(value) / 1000} s a position`;
}

function goToPly(ply) {
  if (review === null) return;
  state.viewPly = Math.max(0, Math.min(review.moves.length, ply));
  refreshBoard();
  refreshReview();
}

// The engine's better move as an arrow, where the move to the shown position
// earned a mark (the move played is the last move's squares).
function reviewArrows() {
  if (state.mode !== 'review' || review === null || state.viewPly === 0) return [];
  const verdict = review.verdicts[state.viewPly - 1];
  if (!verdict?.best) return [];
  return [{ orig: verdict.best.slice(0, 2), dest: verdict.best.slice(2, 4), brush: 'green' }];
}

function refreshReview() {
  if (review === null) return;
  const total = review.fens.length;
  const done = review.evals.filter(Boolean).length;
  ui.reviewProgress.max = total;
  ui.reviewProgress.value = done;
  ui.reviewCount.textContent = `${done} / ${total} positions${review.running ? ' · reviewing…' : ''}`;
  ui.reviewStart.textContent = review.running ? 'Stop' : done === total && review.limit === ui.reviewLimit.value ? 'Review again' : done > 0 && review.limit === ui.reviewLimit.value ? 'Go on' : 'Review';
  ui.reviewStart.dataset.running = String(review.running);
  ui.reviewStart.disabled = !state.engineReady;
  $('review-export').disabled = done === 0;
  drawGraph();
  refreshVerdict();
  refreshSummary();
  refreshMoves();
  renderThinking();
}

const svgNs = 'http://www.w3.org/2000/svg';
const graphSize = { width: 600, height: 140 };

function svg(name, attributes) {
  const element = document.createElementNS(svgNs, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

// The game's evaluation in White's view, by White's winning chance: White's
// area below the curve, Black's above, a mate at the edge; a dot on each
// marked move and a line at the position on the board.
function drawGraph() {
  const { width, height } = graphSize;
  const plies = review.moves.length;
  const points = graphPoints(review.evals, plies, width, height);
  const parts = [svg('rect', { x: 0, y: 0, width, height, class: 'graph-black' })];
  if (points.length > 0) {
    const path = points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
    const lastX = points[points.length - 1][0];
    parts.push(svg('path', { d: `${path} L${lastX.toFixed(1)},${height} L0,${height} Z`, class: 'graph-white' }));
    parts.push(svg('path', { d: path, class: 'graph-line' }));
  }
  parts.push(svg('line', { x1: 0, y1: height / 2, x2: width, y2: height / 2, class: 'graph-middle' }));
  const x = (ply) => (plies === 0 ? width / 2 : (ply / plies) * width);
  parts.push(svg('line', { x1: x(state.viewPly), y1: 0, x2: x(state.viewPly), y2: height, class: 'graph-now' }));
  review.verdicts.forEach((verdict, i) => {
    if (!verdict) return;
    const [, y] = graphPoints([review.evals[i + 1]], 0, 0, height)[0];
    const r = 5;
    const dot = svg('circle', { cx: Math.max(r, Math.min(width - r, x(i + 1))), cy: Math.max(r, Math.min(height - r, y)), r, class: `graph-mark ${verdict.name.toLowerCase()}` });
    dot.append(svg('title', {}));
    dot.firstChild.textContent = `${moveLabel(i)}${verdict.symbol} ${verdict.name}`;
    parts.push(dot);
  });
  ui.reviewGraph.replaceChildren(...parts);
  ui.reviewGraph.dataset.points = String(points.length);
}

// "12." or "12..." and the move, for the move of index i.
function moveLabel(i) {
  const number = review.fens[i].split(' ')[5];
  return `${number}${review.moves[i].color === 'w' ? '.' : '...'} ${review.moves[i].san}`;
}

function refreshVerdict() {
  const ply = state.viewPly;
  if (ply === 0) {
    ui.reviewMove.textContent = review.moves.length ? 'The start position. ← and → step through the game.' : 'No moves to review yet.';
    return;
  }
  const i = ply - 1;
  const verdict = review.verdicts[i];
  const before = review.evals[i];
  const after = review.evals[ply];
  const label = moveLabel(i);
  ui.reviewMove.replaceChildren();
  const head = document.createElement('b');
  head.textContent = label + (verdict ? verdict.symbol : '');
  ui.reviewMove.append(head);
  if (!before || !after) ui.reviewMove.append(' — not reviewed yet.');
  else if (verdict) {
    const text = document.createElement('span');
    text.dataset.mark = verdict.name.toLowerCase();
    text.textContent = ` ${verdict.name}`;
    ui.reviewMove.append(text, ` (${whiteText(before)} → ${whiteText(after)}, the winning chance down ${verdict.drop.toFixed(2)}). Better: `);
    const best = document.createElement('b');
    best.className = 'better';
    best.textContent = verdict.bestSan;
    ui.reviewMove.append(best, '.');
  } else ui.reviewMove.append(` (${whiteText(before)} → ${whiteText(after)}).`);
}

function refreshSummary() {
  const counts = { w: {}, b: {} };
  review.verdicts.forEach((verdict, i) => {
    if (verdict) counts[review.moves[i].color][verdict.name] = (counts[review.moves[i].color][verdict.name] ?? 0) + 1;
  });
  const rows = [['', ...marks.map((m) => `${m.plural} ${m.symbol}`).reverse()]];
  for (const [color, name] of [['w', 'White'], ['b', 'Black']]) rows.push([name, ...marks.map((m) => String(counts[color][m.name] ?? 0)).reverse()]);
  ui.reviewSummary.replaceChildren(
    ...rows.map((cells, r) => {
      const row = document.createElement('tr');
      row.append(
        ...cells.map((cell, c) => {
          const element = document.createElement(r === 0 || c === 0 ? 'th' : 'td');
          element.textContent = cell;
          return element;
        }),
      );
      return row;
    }),
  );
}

// An evaluation in White's view as the page writes it: +0.35, #3, 1-0 on a mate.
function whiteText(evaluation, short = false) {
  if (evaluation.mate === 0) return evaluation.winner === 'w' ? '1-0' : '0-1';
  return scoreText(evaluation, true, short);
}

function winShare(evaluation) {
  if (evaluation.mate === 0) return evaluation.winner === 'w' ? 1 : 0;
  return whiteShare(evaluation, true);
}

function reviewPgn() {
  const headers = pgnHeaders();
  if (review.limit) headers.push(['Annotator', `${engineName}, ${limitName(review.limit)}`]);
  const result = headers.find(([name]) => name === 'Result')[1];
  return annotatedPgn(headers, state.startFen, state.game.history(), review.evals, review.lines, result);
}

// --- what the page answers -------------------------------------------------

ui.tabs.play.addEventListener('click', () => setMode('play'));
ui.tabs.analysis.addEventListener('click', () => setMode('analysis'));
ui.tabs.review.addEventListener('click', () => setMode('review'));
ui.reviewGame.addEventListener('click', () => {
  setMode('review');
  startReview();
});
ui.reviewStart.addEventListener('click', () => (review?.running ? stopReview() : startReview()));
ui.reviewLimit.addEventListener('change', () => refreshReview());
$('review-export').addEventListener('click', () => copyPgn(reviewPgn(), 'annotated PGN'));
ui.reviewGraph.addEventListener('click', (event) => {
  const box = ui.reviewGraph.getBoundingClientRect();
  goToPly(plyAt(event.clientX - box.left, box.width, review.moves.length));
});
ui.moves.addEventListener('click', (event) => {
  const move = event.target.closest('.san');
  if (move && state.mode === 'review') goToPly(Number(move.dataset.ply));
});
document.addEventListener('keydown', (event) => {
  if (state.mode !== 'review' || event.target.closest?.('input, textarea, select')) return;
  const steps = { ArrowLeft: -1, ArrowRight: 1, Home: -Infinity, End: Infinity };
  if (!(event.key in steps)) return;
  event.preventDefault();
  const step = steps[event.key];
  goToPly(Number.isFinite(step) ? state.viewPly + step : step < 0 ? 0 : review.moves.length);
});
$('new-game').addEventListener('click', () => newGame(state.startFen === DEFAULT_POSITION ? DEFAULT_POSITION : state.startFen));
$('takeback').addEventListener('click', takeBack);
$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  refreshBoard();
});
$('copy-pgn').addEventListener('click', () => copyPgn());
$('load').addEventListener('click', loadText);
$('book').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) loadBook(file);
});
// The field shows the number of lines drawn; the analysis starts again with another.
let linesAsked = linesWanted();
ui.multipv.addEventListener('change', () => {
  ui.multipv.value = String(linesWanted());
  if (linesWanted() === linesAsked) return;
  linesAsked = linesWanted();
  positionChanged();
});
ui.strength.addEventListener('change', () => {
  refreshPlayers();
  refreshNetwork();
});
// A game takes it from the engine's next move on; the analysis starts again with it.
ui.network.addEventListener('change', () => {
  if (state.mode === 'analysis') positionChanged();
});
ui.analyse.addEventListener('click', () => {
  state.analysing = !state.analysing;
  refreshAnalyseButton();
  positionChanged(true);
});

// For the tests and the curious: the page's state, read only.
window.marbevalPage = {
  get engine() {
    return engine;
  },
  state: () => ({
    fen: state.game.fen(),
    board: board.getFen(),
    promotion: promotion && { ...promotion },
    mode: state.mode,
    over: state.over,
    history: state.game.history(),
    searching: search !== null,
    searchFen: search?.fen ?? null,
    searchId: search?.id ?? null,
    lines: [...state.thinking.values()].map((i) => ({ multipv: i.multipv ?? 1, depth: i.depth, pv: i.pv })),
    engineReady: state.engineReady,
    clock: { ...state.clock },
    review: review && {
      running: review.running,
      evals: review.evals.map((e) => e ?? null),
      best: review.lines.map((l) => l?.pv?.[0] ?? null),
      marks: review.verdicts.map((v) => v?.symbol ?? null),
      viewPly: state.viewPly,
    },
  }),
  pgn: pgnText,
  reviewPgn: () => review && reviewPgn(),
  // Waits until the engine's work scheduled so far is done.
  settled: () => chain,
};

resetClock();
refreshBoard();
refreshNetwork();
startEngine();
