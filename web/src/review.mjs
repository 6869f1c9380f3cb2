// SPDX-License-Identifier: GPL-3.0-or-later
// The game review's arithmetic, with no page in it: evaluations in White's
// view, the winning chance they give, the mark each move earns, the graph's
// points and the annotated PGN.
import { Chess } from 'chess.js';
import { pvToSan } from './uci.js';

// An evaluation in White's view is { cp } (centipawns), { mate } (White mates
// in mate moves when positive, Black when negative) or { mate: 0, winner }
// for a position that is checkmate on the board.

// The engine's score (from the side to move's view) in White's view.
export function whiteView(score, whiteToMove) {
  if (score.mate !== undefined) return { mate: whiteToMove ? score.mate : -score.mate };
  return { cp: whiteToMove ? score.cp : -score.cp };
}

// White's winning chance, 0 to 1: 1 / (1 + e^(-cp/400)); a mate counts as 1 or 0.
export function winChance(evaluation) {
  if (evaluation.mate !== undefined) {
    if (evaluation.mate === 0) return evaluation.winner === 'w' ? 1 : 0;
    return evaluation.mate > 0 ? 1 : 0;
  }
  return 1 / (1 + Math.exp(-evaluation.cp / 400));
}

// The marks, from the largest drop of the mover's winning chance down.
export const marks = [
  { min: 0.3, symbol: '??', name: 'Blunder', plural: 'blunders' },
  { min: 0.2, symbol: '?', name: 'Mistake', plural: 'mistakes' },
  { min: 0.1, symbol: '?!', name: 'Inaccuracy', plural: 'inaccuracies' },
];

// The mark of a move by color ('w' or 'b') from the evaluation before it to
// the one after it, or null; the move the engine found best there earns none.
export function judgeMove(before, after, color, playedBest = false) {
  if (playedBest || !before || !after) return null;
  const mover = (evaluation) => (color === 'w' ? winChance(evaluation) : 1 - winChance(evaluation));
  const drop = mover(before) - mover(after);
  const mark = marks.find((m) => drop >= m.min - 1e-9);
  return mark ? { ...mark, drop } : null;
}

// "0.35", "-1.50", "#3", "#-2", as the PGN's [%eval] comments have it; null
// for a checkmate on the board, which gets none.
export function evalText(evaluation) {
  if (evaluation.mate !== undefined) {
    if (evaluation.mate === 0) return null;
    return evaluation.mate > 0 ? `#${evaluation.mate}` : `#-${-evaluation.mate}`;
  }
  return (evaluation.cp / 100).toFixed(2).replace(/^-0\.00$/, '0.00');
}

// The evaluation as the move's comment shows it: "0.35", "#3", or "1-0" on a mate.
function shortEval(evaluation) {
  if (evaluation.mate === 0) return evaluation.winner === 'w' ? '1-0' : '0-1';
  return evalText(evaluation);
}

// The game's positions and moves: { fens, moves } with fens[i] before moves[i].
export function gamePositions(startFen, sans) {
  const game = new Chess(startFen);
  const fens = [game.fen()];
  const moves = [];
  for (const san of sans) {
    const move = game.move(san);
    moves.push({ san: move.san, uci: move.from + move.to + (move.promotion ?? ''), color: move.color });
    fens.push(game.fen());
  }
  return { fens, moves };
}

// UCI moves from fen in PGN's numbered SAN ("4... Bc5 5. Bxc6"), most of them.
export function lineSan(fen, pv, most = 10) {
  return pvToSan(fen, pv, most).replace(/^(\d+)… /, '$1... ');
}

// A UCI move's SAN at fen.
function moveSan(fen, uci) {
  return new Chess(fen).move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] }).san;
}

// Each move's mark and the better move, from the evaluations and the
// engine's lines at each position (entries may be missing past a stop).
export function judgeGame(fens, moves, evals, lines) {
  return moves.map((move, i) => {
    const best = lines[i]?.pv?.[0];
    const mark = judgeMove(evals[i], evals[i + 1], move.color, best === move.uci);
    if (!mark) return null;
    return { ...mark, best, bestSan: best ? moveSan(fens[i], best) : null };
  });
}

// The graph's points: x from 0 to width over the plies, y from 0 (White
// wins) to height (Black wins) by White's winning chance, so a mate lies on
// an edge; positions not reviewed yet are left out.
export function graphPoints(evals, plies, width, height) {
  const points = [];
  evals.forEach((evaluation, i) => {
    if (!evaluation) return;
    const x = plies === 0 ? width / 2 : (i / plies) * width;
    points.push([x, (1 - winChance(evaluation)) * height]);
  });
  return points;
}

// The ply nearest to x on a graph of width, 0 to plies.
export function plyAt(x, width, plies) {
  return Math.max(0, Math.min(plies, Math.round((x / width) * plies)));
}

// The movetext with each move's [%eval] (White's view, in pawns, or #N and
// #-N for mates), its mark (?!, ?, ??) with words naming the better move and
// the engine's line from there as a variation, as lichess exports a game it
// has analysed; headers is a list of [name, value].
export function annotatedPgn(headers, startFen, sans, evals, lines, result) {
  const { fens, moves } = gamePositions(startFen, sans);
  const verdicts = judgeGame(fens, moves, evals, lines);
  const tokens = [];
  moves.forEach((move, i) => {
    const number = Number(fens[i].split(' ')[5]);
    const verdict = verdicts[i];
    tokens.push(`${number}${move.color === 'w' ? '.' : '...'} ${move.san}${verdict ? verdict.symbol : ''}`);
    // One comment a move, which every reader takes (chess.js takes no second one).
    const after = evals[i + 1];
    const comment = [];
    const text = after ? evalText(after) : null;
    if (text !== null) comment.push(`[%eval ${text}]`);
    if (verdict) comment.push(`(${shortEval(evals[i])} → ${shortEval(after)}) ${verdict.name}. ${verdict.bestSan} was best.`);
    if (comment.length) tokens.push(`{ ${comment.join(' ')} }`);
    if (verdict && lines[i]?.pv) tokens.push(`(${lineSan(fens[i], lines[i].pv, 10)})`);
  });
  tokens.push(result);
  const head = headers.map(([name, value]) => `[${name} "${String(value).replace(/[\\"]/g, '\\$&')}"]`).join('\n');
  return `${head}\n\n${wrap(tokens.join(' '), 80)}\n`;
}

// Lines of at most width characters, broken at spaces.
function wrap(text, width) {
  const out = [];
  let line = '';
  for (const word of text.split(' ')) {
    if (line && line.length + 1 + word.length > width) {
      out.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  if (line) out.push(line);
  return out.join('\n');
}
