// SPDX-License-Identifier: GPL-3.0-or-later
// The page: a game against the engine with a clock, or an analysis of the
// position on the board with several lines. chess.js keeps the game (rules,
// SAN, FEN and PGN), chessground draws the board, and the engine runs in a
// Web Worker through the marbeval package's wrapper.
import { Chessground } from 'chessground';
import { Chess, validateFen, DEFAULT_POSITION } from 'chess.js';
import 'chessground/assets/chessground.base.css';
import 'chessground/assets/chessground.brown.css';
import 'chessground/assets/chessground.cburnett.css';
import './style.css';
import { Marbeval } from '../package/index.mjs';
import { parseInfo, scoreText, whiteShare, formatNps, pvToSan, parseTimeControl, engineBuild } from './uci.js';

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
  playPanel: $('play-panel'),
  analysisPanel: $('analysis-panel'),
  tabPlay: $('tab-play'),
  tabAnalysis: $('tab-analysis'),
};

for (let elo = 1350; elo <= 2100; elo += 50) {
  const option = document.createElement('option');
  option.value = String(elo);
  // Above 1950 the levels play with the network, whatever the checkbox says.
  option.textContent = elo > 1950 ? `Elo ${elo} · network` : `Elo ${elo}`;
  ui.strength.append(option);
}

const state = {
  mode: 'play', // or 'analysis'
  userColor: 'white',
  orientation: 'white',
  game: new Chess(),
  startFen: DEFAULT_POSITION,
  over: null, // { result, reason } once the game has ended
  clock: { w: 0, b: 0, increment: 0, running: null, since: 0 },
  analysing: true,
  engineReady: false,
  strengthSent: null,
  multipvSent: null,
  networkSent: null,
  thinking: new Map(), // multipv number -> its latest info
  lastInfo: null,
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
  if (state.over) return false;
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

function refreshBoard() {
  closePromotion();
  const history = state.game.history({ verbose: true });
  const last = history[history.length - 1];
  board.set({
    fen: state.game.fen(),
    orientation: state.orientation,
    turnColor: colorToMove(),
    check: state.game.inCheck(),
    lastMove: last ? [last.from, last.to] : undefined,
    movable: {
      color: userMayMove() ? (state.mode === 'analysis' ? 'both' : state.userColor) : undefined,
      dests: userMayMove() ? legalDests(state.game) : new Map(),
    },
  });
  refreshPlayers();
  refreshMoves();
}

function refreshMoves() {
  ui.moves.replaceChildren();
  const history = state.game.history();
  const firstNumber = Number(state.startFen.split(' ')[5]) || 1;
  const blackFirst = state.startFen.split(' ')[1] === 'b';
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
    move.textContent = san;
    item.append(move);
  });
  ui.moves.scrollTop = ui.moves.scrollHeight;
  ui.result.textContent = state.over ? `${state.over.result} · ${state.over.reason}` : '';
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
  if (state.mode === 'play' && !state.over && state.clock.running === null) state.clock.since = performance.now();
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

// Loads the text box: a FEN, else a PGN; a message says what is wrong with either.
function loadText() {
  const text = ui.loadText.value.trim();
  if (text === '') return showMessage('Paste a FEN or a PGN into the box first.', 'error');
  const looksLikeFen = !text.includes('[') && !/\d+\./.test(text) && text.includes('/');
  if (looksLikeFen) {
    const check = validateFen(text);
    if (!check.ok) return showMessage(`Invalid FEN: ${check.error}`, 'error');
    if (sideNotToMoveInCheck(text)) return showMessage('Invalid FEN: the side not to move is in check.', 'error');
    newGame(text);
    return showMessage('Position loaded.');
  }
  const game = new Chess();
  try {
    game.loadPgn(text);
  } catch (error) {
    return showMessage(`Invalid PGN: ${error.message}`, 'error');
  }
  const startFen = startFenOf(game);
  const moves = game.history({ verbose: true });
  state.startFen = startFen;
  state.game = new Chess(startFen);
  for (const move of moves) state.game.move(move.san);
  state.over = boardResult(state.game);
  resetClock();
  clearThinking();
  refreshBoard();
  positionChanged();
  showMessage(`Game loaded: ${moves.length} plies.`);
}

function pgnText() {
  const game = new Chess(state.startFen);
  for (const move of state.game.history()) game.move(move);
  const engineName = 'Marbeval 5.3.2';
  const strength = ui.strength.value === 'full' ? engineName : `${engineName} (Elo ${ui.strength.value})`;
  game.setHeader('Event', state.mode === 'play' ? 'Game against Marbeval' : 'Analysis');
  game.setHeader('Site', location.host || 'browser');
  game.setHeader('Date', new Date().toISOString().slice(0, 10).replaceAll('-', '.'));
  game.setHeader('White', state.userColor === 'white' ? 'You' : strength);
  game.setHeader('Black', state.userColor === 'black' ? 'You' : strength);
  game.setHeader('Result', state.over ? state.over.result : '*');
  if (state.startFen !== DEFAULT_POSITION) {
    game.setHeader('SetUp', '1');
    game.setHeader('FEN', state.startFen);
  }
  return game.pgn();
}

async function copyPgn() {
  const pgn = pgnText();
  ui.loadText.value = pgn;
  try {
    await navigator.clipboard.writeText(pgn);
    showMessage('PGN copied to the clipboard (and put in the box below).');
  } catch {
    $('load-box').open = true;
    ui.loadText.select();
    showMessage('The clipboard is not available here: the PGN is in the box below.');
  }
}

// --- the clock -------------------------------------------------------------

function resetClock() {
  const { base, increment } = parseTimeControl(ui.timeControl.value);
  state.clock = { w: base, b: base, increment, running: null, since: 0 };
  if (state.mode === 'play' && !state.over) startClock();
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

// The side that moved presses its clock: its time is charged, it gets the increment.
function pressClock(color) {
  const c = state.clock;
  if (c.running === color) c[color] = Math.max(0, c[color] - (performance.now() - c.since));
  c[color] += c.increment;
  c.running = color === 'w' ? 'b' : 'w';
  c.since = performance.now();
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
    const name = state.mode === 'analysis' ? (color === 'white' ? 'White' : 'Black') : color === state.userColor ? 'You' : ui.strength.value === 'full' ? 'Marbeval' : `Marbeval ${ui.strength.value}`;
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
// The search that runs: { kind: 'play' | 'analysis', fen, done, finish, cancelled }.
let search = null;
// Engine work runs one step at a time, each after the last.
let chain = Promise.resolve();

function schedule(step) {
  chain = chain.then(step).catch((error) => showMessage(`Engine: ${error.message}`, 'error'));
  return chain;
}

function positionText() {
  const moves = state.game.history({ verbose: true }).map((m) => m.from + m.to + (m.promotion ?? ''));
  const base = state.startFen === DEFAULT_POSITION ? 'startpos' : `fen ${state.startFen}`;
  return `position ${base}${moves.length ? ' moves ' + moves.join(' ') : ''}`;
}

// Stops the running search, if any, and waits for its bestmove.
async function stopSearch() {
  if (search === null) return;
  const running = search;
  running.cancelled = true;
  engine.send('stop');
  await running.done;
}

function send(line) {
  engine.send(line);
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
  // The network at full strength and in analysis; the levels choose their own.
  const network = strength === 'full' && ui.network.checked;
  if (network !== state.networkSent) {
    send(`setoption name Use NNUE value ${network}`);
    state.networkSent = network;
  }
  const lines = kind === 'play' ? 1 : Math.max(1, Math.min(8, Number(ui.multipv.value) || 1));
  if (lines !== state.multipvSent) {
    send(`setoption name MultiPV value ${lines}`);
    state.multipvSent = lines;
  }
}

function startSearch(kind) {
  applyOptions(kind);
  let finish;
  const done = new Promise((resolve) => (finish = resolve));
  search = { kind, fen: state.game.fen(), done, finish, cancelled: false, started: performance.now() };
  clearThinking();
  send(positionText());
  if (kind === 'analysis') {
    send('go infinite');
  } else if (fixedMoveTime > 0) {
    send(`go movetime ${fixedMoveTime}`);
  } else if (fixedDepth > 0) {
    send(`go depth ${fixedDepth}`);
  } else {
    const inc = state.clock.increment;
    send(`go wtime ${Math.round(timeLeft('w'))} btime ${Math.round(timeLeft('b'))} winc ${inc} binc ${inc}`);
  }
}

// After every change of the position or the mode: the engine stops what it
// does and moves or analyses as the page now asks.
function positionChanged() {
  schedule(async () => {
    if (!state.engineReady) return;
    await stopSearch();
    if (state.over) return;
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
  finished.finish();
  if (finished.cancelled || finished.kind !== 'play' || state.over) return;
  if (finished.fen !== state.game.fen()) return;
  const word = line.split(' ')[1];
  if (!word || word === '0000') return;
  const move = { from: word.slice(0, 2), to: word.slice(2, 4), promotion: word[4] };
  if (!playMove(move)) showMessage(`The engine's move ${word} is not legal here.`, 'error');
}

function clearThinking() {
  state.thinking.clear();
  state.lastInfo = null;
  renderThinking();
}

function onInfo(line) {
  if (search === null) return;
  const info = parseInfo(line);
  if (info === null) return;
  if (info.nps !== undefined) state.lastInfo = { ...state.lastInfo, ...info };
  if (info.pv && info.score) state.thinking.set(info.multipv ?? 1, info);
  renderThinking();
}

function renderThinking() {
  const fen = search ? search.fen : state.game.fen();
  const whiteToMove = fen.split(' ')[1] === 'w';
  const best = state.thinking.get(1);
  ui.score.textContent = best ? scoreText(best.score, whiteToMove) : '–';
  ui.depth.textContent = state.lastInfo?.depth ? `${state.lastInfo.depth}/${state.lastInfo.seldepth ?? state.lastInfo.depth}` : '–';
  ui.nps.textContent = state.lastInfo?.nps !== undefined ? formatNps(state.lastInfo.nps) : '–';
  if (best) {
    const share = whiteShare(best.score, whiteToMove);
    ui.evalFill.style.height = `${(share * 100).toFixed(1)}%`;
    ui.evalText.textContent = scoreText(best.score, whiteToMove, true);
    // The number stands at the end of the side that leads, in its colour.
    $('evalbar').dataset.leader = share < 0.5 ? 'black' : 'white';
  }
  ui.lines.replaceChildren();
  const numbers = [...state.thinking.keys()].sort((a, b) => a - b);
  for (const k of numbers) {
    const info = state.thinking.get(k);
    const item = document.createElement('li');
    item.className = 'line';
    const score = document.createElement('b');
    score.textContent = scoreText(info.score, whiteToMove);
    const moves = document.createElement('span');
    moves.textContent = pvToSan(fen, info.pv, 12);
    item.append(score, ' ', moves);
    ui.lines.append(item);
  }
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
  state.mode = mode;
  ui.tabPlay.setAttribute('aria-selected', String(mode === 'play'));
  ui.tabAnalysis.setAttribute('aria-selected', String(mode === 'analysis'));
  ui.playPanel.hidden = mode !== 'play';
  ui.analysisPanel.hidden = mode !== 'analysis';
  // One checkbox for both: it stands in the panel on show.
  const panel = mode === 'play' ? ui.playPanel : ui.analysisPanel;
  panel.insertBefore(ui.networkLabel, panel.querySelector('.primary'));
  refreshNetwork();
  if (mode === 'analysis') {
    stopClock();
    state.analysing = true;
    ui.analyse.textContent = 'Stop';
  } else {
    state.over = boardResult(state.game);
    resetClock();
  }
  clearThinking();
  refreshBoard();
  positionChanged();
}

ui.tabPlay.addEventListener('click', () => setMode('play'));
ui.tabAnalysis.addEventListener('click', () => setMode('analysis'));
$('new-game').addEventListener('click', () => newGame(state.startFen === DEFAULT_POSITION ? DEFAULT_POSITION : state.startFen));
$('takeback').addEventListener('click', takeBack);
$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  refreshBoard();
});
$('copy-pgn').addEventListener('click', copyPgn);
$('load').addEventListener('click', loadText);
$('book').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) loadBook(file);
});
ui.multipv.addEventListener('change', () => positionChanged());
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
  ui.analyse.textContent = state.analysing ? 'Stop' : 'Analyse';
  positionChanged();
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
    lines: [...state.thinking.values()].map((i) => ({ multipv: i.multipv ?? 1, depth: i.depth, pv: i.pv })),
    engineReady: state.engineReady,
  }),
  pgn: pgnText,
  // Waits until the engine's work scheduled so far is done.
  settled: () => chain,
};

resetClock();
refreshBoard();
refreshNetwork();
startEngine();
