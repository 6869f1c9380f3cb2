// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the engine's UCI info lines and showing their numbers.
import { Chess } from 'chess.js';

const numberFields = new Set(['depth', 'seldepth', 'multipv', 'nodes', 'nps', 'hashfull', 'time', 'currmovenumber', 'tbhits']);

// The fields of an "info" line: numbers, score { cp } or { mate } (with a
// bound when the line says so), pv as a list of moves; null for a line
// without depth or score (info string, currmove).
export function parseInfo(line) {
  const words = line.trim().split(/\s+/);
  if (words[0] !== 'info') return null;
  const info = {};
  for (let i = 1; i < words.length; i++) {
    const word = words[i];
    if (word === 'pv') {
      info.pv = words.slice(i + 1);
      break;
    }
    if (word === 'score') {
      const kind = words[i + 1];
      const value = Number(words[i + 2]);
      if (kind !== 'cp' && kind !== 'mate') return null;
      info.score = { [kind]: value };
      i += 2;
      if (words[i + 1] === 'lowerbound' || words[i + 1] === 'upperbound') info.score.bound = words[++i];
      continue;
    }
    if (word === 'string') return null;
    if (numberFields.has(word)) {
      info[word] = Number(words[i + 1]);
      i += 1;
    }
  }
  if (info.depth === undefined && info.nps === undefined) return null;
  return info;
}

// A score from the side to move's view as White sees it: "+0.35", "-1.20",
// "#3" (White mates), "#-2" (Black mates); short drops the sign of a plus.
export function scoreText(score, whiteToMove, short = false) {
  if (!score) return '–';
  const sign = whiteToMove ? 1 : -1;
  if (score.mate !== undefined) {
    const mate = score.mate * sign;
    return mate > 0 ? `#${mate}` : `#-${-mate}`;
  }
  const cp = (score.cp * sign) / 100;
  const text = Math.abs(cp).toFixed(short ? 1 : 2);
  return cp > 0 ? (short ? text : `+${text}`) : cp < 0 ? `-${text}` : short ? '0.0' : '0.00';
}

// White's share of the evaluation bar, 0 to 1.
export function whiteShare(score, whiteToMove) {
  if (!score) return 0.5;
  const sign = whiteToMove ? 1 : -1;
  if (score.mate !== undefined) return score.mate * sign > 0 ? 1 : 0;
  const cp = score.cp * sign;
  return 1 / (1 + Math.exp(-cp / 250));
}

export function formatNps(nps) {
  if (nps >= 1e6) return `${(nps / 1e6).toFixed(2)} Mn/s`;
  if (nps >= 1e3) return `${(nps / 1e3).toFixed(0)} kn/s`;
  return `${nps} n/s`;
}

// The first most moves of a UCI move list from fen, in numbered SAN.
export function pvToSan(fen, pv, most = 12) {
  const game = new Chess(fen);
  const parts = [];
  for (const uci of pv.slice(0, most)) {
    let move;
    try {
      move = game.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    } catch {
      break;
    }
    const number = game.moveNumber();
    if (move.color === 'w') parts.push(`${number}. ${move.san}`);
    else parts.push(parts.length === 0 ? `${number - 1}… ${move.san}` : move.san);
  }
  return parts.join(' ');
}

// "300+3" (seconds and increment): { base, increment } in milliseconds.
export function parseTimeControl(text) {
  const [base, increment] = text.split('+').map(Number);
  return { base: (base || 180) * 1000, increment: (increment || 0) * 1000 };
}

// The engine build for this page: with threads (marbeval-threads.js) where the
// page is cross-origin isolated, which shared memory needs, searching with as
// many threads as the browser reports cores; else marbeval.js, one thread.
export function engineBuild(isolated = globalThis.crossOriginIsolated === true, cores = globalThis.navigator?.hardwareConcurrency) {
  if (!isolated) return { url: 'engine/marbeval.js', threads: 1 };
  return { url: 'engine/marbeval-threads.js', threads: Math.max(1, Math.min(Number(cores) || 1, 64)) };
}
