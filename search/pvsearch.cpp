// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include "search/search.h"
#include "search/strong.h"

namespace {

// Step 2 of the null-move reduction: 0 for a margin of 3 or less, else 1 plus
// the number of nullMoveMargins at or below it (1 for 4..12, 8 from 22027).
int nullMarginStep(int margin) {
    if (margin <= 3) return 0;
    int k = 1;
    for (int m : nullMoveMargins)
        if (m <= margin) ++k;
    return k;
}

// Sets stopFlag past the hard limit, or past the soft limit unless the root
// score is dropping.
void stopOnTheClock() {
    const uint64_t elapsed = static_cast<uint64_t>(currentMillis() - searchStartTime);
    if (elapsed > hardTimeLimit || (elapsed > softTimeLimit && !searchThread.scoreDropFlag))
        stopFlag = 1;
}

} // namespace

void pollSearch(uint64_t count) {
    if (searchThread.threadIndex != 0) {
        publishCounts();
        return;
    }
    const bool pollDue = (count & pollMask) == 0;
    const int pondering = ponderActive;
    if (!pondering) stopOnTheClock();
    if (uciOutput) reportProgress();
    if (pollDue && searchedNodes() >= searchLimits.nodes) stopFlag = 1;
    // Every waiting line is taken now: an interface sends "time", "otim"
    // and its move together, and a ponder search must see the move at once.
    // Helpers that outnumber the cores leave the main thread few of its own
    // nodes, so with helpers the input is read at every poll.
    if (pollDue || pondering || threadCount > 1)
        while (!stopFlag && inputAvailable()) stopFlag = handleSearchInput();
    if (pondering && !ponderActive && !stopFlag) stopOnTheClock();
}

int repetitionState(uint64_t key, int count) {
    const int halfMoves = halfMoveCount();
    const int p = plyIndex();
    if (halfMoves >= repetitionHalfMoves) {
        if (halfMoves >= fiftyMoveHalfMoves) return 2;
        // Newest first, both colours; the index wraps within keyHistory.
        int found = 0;
        for (int i = p - 2; i >= p - halfMoves; --i)
            if (board.keyHistory[i & plyIndexMask] == key && ++found >= count) return 1;
        return 0;
    }
    if (board.pieceBoards[pawn] | board.pieceBoards[rook] | board.pieceBoards[queen]) return 0;
    if (bitCount(board.colorBoards[White]) > 2) return 0;
    return bitCount(board.colorBoards[Black]) < 3 ? 3 : 0;
}

Move legalLineMove(Color side, int index) {
    genMoves(checkersOf(side), side, 0, 1, 1);
    const Move wanted = searchThread.principalLine[0][index];
    for (int i = 0; i < moveLists.plyMoveCount[0]; ++i)
        if (moveLists.plyMoves[0][i] == wanted) return wanted;
    return 0;
}

namespace {

// Late-move reductions by depth and move number.
struct ReductionTable {
    int plies[64][64];
    ReductionTable() {
        for (int d = 0; d < 64; ++d)
            for (int m = 0; m < 64; ++m)
                plies[d][m] =
                    d == 0 || m == 0
                        ? 0
                        : static_cast<int>(lmrBase + std::log(d) * std::log(m) / lmrDivisor);
    }
};
const ReductionTable reductions;

// Every bit of side's pieces but pawns and the king.
inline Bitboard nonPawnPieces(Color side) {
    return board.colorBoards[side] & ~board.pieceBoards[pawn] & ~board.pieceBoards[king];
}

inline bool isQuiet(Move move) {
    return moveCaptured(move) == noPiece && movePromotion(move) == noPiece;
}

// The continuation entries of a move after the moves made one and two plies
// before ply (nullptr where there was none, or a null move).
struct Continuations {
    int16_t* byPly[2];
};
inline Continuations continuationsAt(int ply) {
    Continuations c{{nullptr, nullptr}};
    for (int back = 1; back <= 2; ++back) {
        if (ply < back) break;
        const Move previous = strongTables.movesMade[ply - back];
        if (previous != 0)
            c.byPly[back - 1] =
                &strongTables.continuation[movePiece(previous)][moveTo(previous)][0][0];
    }
    return c;
}
inline int continuationIndex(Move move) { return movePiece(move) * 64 + moveTo(move); }

// The history score of a quiet move: its butterfly entry and its continuations.
inline int quietScore(Move move, Color side, const Continuations& c) {
    int score = strongTables.quietHistory[side][historySlot(move)];
    for (int16_t* table : c.byPly)
        if (table) score += table[continuationIndex(move)];
    return score;
}

// Move ordering keys: captures and promotions by victim, then history; killers
// and the counter-move; the other quiet moves by history.
constexpr int captureKey = 1 << 24;
constexpr int killerKey = 1 << 22;
inline int orderKey(Move move, Color side, int ply, Move counter, const Continuations& c) {
    if (!isQuiet(move)) {
        const int victim =
            pieceValue[moveCaptured(move)] + (movePromotion(move) == queen ? pieceValue[queen] : 0);
        return captureKey + 64 * victim +
               strongTables.captureHistory[movePiece(move)][moveTo(move)][moveCaptured(move)] / 8;
    }
    if (move == strongTables.killers[ply][0]) return killerKey + 2;
    if (move == strongTables.killers[ply][1]) return killerKey + 1;
    if (move == counter) return killerKey;
    return quietScore(move, side, c);
}

// After a cut by best at depth: rewards it and punishes the moves of its own
// kind that were searched before it without a cut.
void rewardCut(Move best, Color side, int ply, int depth, const Move* quiets, int quietCount,
               const Move* captures, int captureCount) {
    const int bonus =
        depth * depth * 16 + depth * 32 < 1600 ? depth * depth * 16 + depth * 32 : 1600;
    if (isQuiet(best)) {
        const Continuations c = continuationsAt(ply);
        auto nudgeQuiet = [&](Move m, int b) {
            nudgeHistory(strongTables.quietHistory[side][historySlot(m)], b);
            for (int16_t* table : c.byPly)
                if (table) nudgeHistory(table[continuationIndex(m)], b);
        };
        nudgeQuiet(best, bonus);
        for (int i = 0; i < quietCount; ++i) nudgeQuiet(quiets[i], -bonus);
        if (strongTables.killers[ply][0] != best) {
            strongTables.killers[ply][1] = strongTables.killers[ply][0];
            strongTables.killers[ply][0] = best;
        }
        if (ply > 0 && strongTables.movesMade[ply - 1] != 0) {
            const Move previous = strongTables.movesMade[ply - 1];
            strongTables.counterMoves[movePiece(previous)][moveTo(previous)] = best;
        }
    } else {
        nudgeHistory(strongTables.captureHistory[movePiece(best)][moveTo(best)][moveCaptured(best)],
                     bonus);
    }
    for (int i = 0; i < captureCount; ++i)
        nudgeHistory(strongTables.captureHistory[movePiece(captures[i])][moveTo(captures[i])]
                                                [moveCaptured(captures[i])],
                     -bonus);
}

// One node of the principal variation search, in negamax form. Before the
// moves: leaf, count and poll, draw test, quiescence hand-off, score probe,
// null move, hash move (with internal iterative deepening). Then the moves in
// three phases: hash move, captures (or all evasions in check) by most
// valuable victim, quiet moves by killer then history.
//
// The full-strength style departs where it says so: bounded table entries
// instead of the score table, fail-soft scores, a cut by the static score and
// a null move of its own before the moves, reductions by depth and move
// number, and ordering by histories, killers and counter-moves.
template <SearchStyle S>
int searchNode(Bitboard checkers, Color side, int depth, int ply, int alpha, int beta, int pvNode,
               int nullAllowed) {
    constexpr bool strong = S == SearchStyle::strong;
    const Color other = side ^ 1;
    searchThread.principalLineLength[ply] = ply;
    if (ply >= deepestPly) return searchScore(side, ply);
    if (ply == 0) searchThread.useNetwork = startNetworkSearch();

    if (pvNode && ply > searchThread.selectiveDepth) searchThread.selectiveDepth = ply;

    if ((++searchThread.nodeCount & (pollMask & clockPollMask)) == 0)
        pollSearch(searchThread.nodeCount);
    if (stopFlag) return 0;

    const uint64_t key = positionKey(side);
    if (ply > 0) {
        // The move that completes the fifty moves may mate: then the mate stands.
        const int state = repetitionState(key, 1);
        if (state == 2 && checkers && countMoves(checkers, side) == 0) return ply - mateBound;
        if (state != 0) return 0;
        if constexpr (strong) {
            // No score here can beat a mate found nearer the root.
            if (alpha < ply - mateBound) alpha = ply - mateBound;
            if (beta > mateBound - ply - 1) beta = mateBound - ply - 1;
            if (alpha >= beta) return alpha;
        }
    }
    if (depth <= 0) return quiescenceSearch(checkers, side, ply, alpha, beta);
    board.keyHistory[plyIndex()] = key;

    // The designed score table is keyed by depth; the full-strength entry
    // holds its depth and bound.
    const uint64_t boundKey = strong ? 0 : scoreKey(side, depth);
    int estimate = side == White ? board.materialBalance : -board.materialBalance;
    TableEntry entry{0, 0, 0, boundNone};
    int entryHit = 0;
    if constexpr (strong) {
        entryHit = probeEntry(key, ply, entry);
        if (entryHit && !pvNode && entry.depth >= depth &&
            (entry.bound == boundExact ||
             (entry.bound == boundLower ? entry.score >= beta : entry.score <= alpha)))
            return entry.score;
    } else {
        int stored = 0;
        int upperBound = 0;
        if (probeScore(boundKey, stored, upperBound)) {
            if (upperBound) {
                if (alpha >= stored) return alpha;
                nullAllowed = 0;
            } else if (stored >= beta) {
                return beta;
            }
            estimate = stored;
        }
    }

    if (tablebasePieces != 0 && ply > 0 && depth >= tablebaseProbeDepth && halfMoveCount() == 0 &&
        (board.positionFlags & castlingRights) == 0 &&
        bitCount(board.colorBoards[White] | board.colorBoards[Black]) <= tablebasePieces) {
        // A win is a lower bound, a loss an upper bound, a draw exact; the
        // value cuts the node where its bound allows, as a stored score does.
        int value = 0;
        const int bound = probeTablebaseScore(side, ply, value);
        if (bound != 0) {
            if (bound != tablebaseUpper && value >= beta) {
                if constexpr (strong) {
                    storeEntry(key, ply, 0, value, depth, boundLower);
                    return value;
                } else {
                    storeScore(boundKey, value, 0);
                    return beta;
                }
            }
            if (bound != tablebaseLower && value <= alpha) {
                if constexpr (strong) {
                    storeEntry(key, ply, 0, value, depth, boundUpper);
                    return value;
                } else {
                    storeScore(boundKey, value, 1);
                    return alpha;
                }
            }
            if (bound == tablebaseExact) return value;
        }
    }

    // The full-strength style scores every node that is not in check, and
    // takes a table bound past the static score as the better estimate.
    int staticEval = noScore;
    int improving = 0;
    if constexpr (strong) {
        if (!checkers) {
            staticEval = searchScore(side, ply);
            estimate = staticEval;
            if (entryHit && entry.bound != boundNone &&
                (entry.bound == boundExact ||
                 (entry.bound == boundLower ? entry.score > estimate : entry.score < estimate)))
                estimate = entry.score;
        }
        strongTables.staticScores[ply] = staticEval;
        improving = !checkers && ply >= 2 && strongTables.staticScores[ply - 2] != noScore &&
                    staticEval > strongTables.staticScores[ply - 2];
        strongTables.killers[ply + 1][0] = strongTables.killers[ply + 1][1] = 0;

        if (!pvNode && !checkers && ply > 0 && depth <= reverseFutilityDepth &&
            estimate < plyRelativeScores &&
            estimate - reverseFutilityMargin * (depth - improving) >= beta)
            return estimate;
    }

    if constexpr (strong) {
        if (!pvNode && !checkers && nullAllowed && depth >= 3 && estimate >= beta &&
            staticEval >= beta && nonPawnPieces(side) != 0) {
            int reduction = nullMoveBase + depth / nullMoveDepthDivisor +
                            ((estimate - beta) / nullMoveScoreDivisor < 3
                                 ? (estimate - beta) / nullMoveScoreDivisor
                                 : 3);
            if (reduction > depth) reduction = depth;
            const int flags = board.positionFlags;
            const int counter = board.moveCounter;
            board.positionFlags &= castlingRights;
            board.moveCounter = nextMoveCounter(board.moveCounter);
            noteSearchMove(ply, 0);
            strongTables.movesMade[ply] = 0;
            int score =
                -searchNode<S>(0, other, depth - reduction, ply + 1, -beta, -beta + 1, 0, 0);
            board.positionFlags = flags;
            board.moveCounter = counter;
            if (score >= beta && !stopFlag) return score >= plyRelativeScores ? beta : score;
        }
    } else {
        if (!pvNode && !checkers && nullAllowed && depth >= 2) {
            const Bitboard pieces = board.colorBoards[side] & ~board.pieceBoards[pawn] &
                                    ~pinnedMask(board.kingSquare[side], other);
            if (bitCount(pieces) >= 3) {
                int reduction = (depth + 10 + nullMarginStep(estimate - beta)) >> 2;
                if (reduction > depth) reduction = depth;
                const int flags = board.positionFlags;
                const int counter = board.moveCounter;
                board.positionFlags &= castlingRights;
                board.moveCounter = nextMoveCounter(board.moveCounter);
                noteSearchMove(ply, 0);
                const int score =
                    -searchNode<S>(0, other, depth - reduction, ply + 1, -beta, -alpha, 0, 0);
                board.positionFlags = flags;
                board.moveCounter = counter;
                if (score >= beta && !stopFlag) {
                    storeScore(boundKey, score, 0);
                    return beta;
                }
            }
        }
    }

    Move hashMove;
    if (ply == 0) {
        hashMove = legalLineMove(side, 0);
    } else {
        if constexpr (strong) {
            hashMove = entryHit ? entry.move : 0;
        } else {
            hashMove = probeMove(key);
        }
        if (hashMove == 0 && depth >= iidMinDepth) {
            searchNode<S>(checkers, side, depth - iidReduction, ply, alpha, beta, pvNode, 0);
            if constexpr (strong) {
                hashMove = probeEntry(key, ply, entry) ? entry.move : 0;
            } else {
                hashMove = probeMove(key);
            }
        }
        // A false key match must not reach the board.
        if (!hashMoveFits(hashMove, side, checkers)) hashMove = 0;
    }

    const int alphaAtEntry = alpha;
    const int mateScore = mateBound - 1 - ply;
    int best = pvNode && !strong ? alpha : -mateBound - 1;
    Move bestMove = 0;
    int noMoveYet = 1;
    Move* list = moveLists.plyMoves[ply];
    const int lastPhase = checkers ? 2 : 3;
    int rootMoveNumber = 0;
    // The full-strength style's bookkeeping: moves searched, the quiet moves and
    // captures searched without a cut, and the ordering keys of a phase's moves.
    int movesSearched = 0;
    int quietsSearched = 0;
    int capturesSearched = 0;
    Move quietsTried[64];
    Move capturesTried[32];
    int keys[strong ? maxMoves : 1];
    Move counterMove = 0;
    Continuations continuations{{nullptr, nullptr}};
    if constexpr (strong) {
        continuations = continuationsAt(ply);
        if (ply > 0 && strongTables.movesMade[ply - 1] != 0) {
            const Move previous = strongTables.movesMade[ply - 1];
            counterMove = strongTables.counterMoves[movePiece(previous)][moveTo(previous)];
        }
    }
    for (int phase = 1; phase <= lastPhase; ++phase) {
        int count = 1;
        if (phase == 1) {
            if (hashMove == 0) continue;
        } else {
            // Phase 2 is every evasion in check, else the captures; phase 3
            // (never in check) the quiet moves.
            genMoves(checkers, side, ply, phase == 2, phase == 3);
            count = moveLists.plyMoveCount[ply];
            if (count == 0) continue;
            if constexpr (strong)
                for (int j = 0; j < count; ++j)
                    keys[j] = orderKey(list[j], side, ply, counterMove, continuations);
        }
        const int reducible = phase == 3 && depth >= 3;

        for (int i = 0; i < count; ++i) {
            Move move = hashMove;
            if (phase > 1) {
                int pick = i;
                if constexpr (strong) {
                    for (int j = i + 1; j < count; ++j)
                        if (keys[j] > keys[pick]) pick = j;
                    const int k = keys[pick];
                    keys[pick] = keys[i];
                    keys[i] = k;
                } else if (phase == 2) {
                    for (int j = i + 1; j < count; ++j)
                        if (pieceValue[moveCaptured(list[j])] >
                            pieceValue[moveCaptured(list[pick])])
                            pick = j;
                } else {
                    for (int j = i; j < count; ++j) {
                        if (list[j] == searchThread.killerMoves[ply]) {
                            pick = j;
                            break;
                        }
                        if (searchThread.historyScores[historySlot(list[j])] >
                            searchThread.historyScores[historySlot(list[pick])])
                            pick = j;
                    }
                }
                move = list[pick];
                list[pick] = list[i];
                list[i] = move;
                if (move == hashMove) continue;
            }
            if (ply == 0 && searchThread.rootSkippedCount > 0 && rootMoveSkipped(move)) continue;

            const int quiet = isQuiet(move);
            // Late quiet moves of a shallow node that is not in check, and
            // all its quiet moves when the static score lies far below alpha,
            // are passed over once a move has kept it from being lost.
            if constexpr (strong)
                if (!pvNode && !checkers && ply > 0 && quiet && depth <= lateMoveDepth &&
                    best > -plyRelativeScores &&
                    (quietsSearched >= lateMoveBase + depth * depth ||
                     (depth <= futilityDepth &&
                      staticEval + futilityBase + futilityPerDepth * depth <= alpha)))
                    continue;
            // A capture that loses material in the exchange is reduced as a
            // quiet move is; the exchange is worked out only where a move
            // may be reduced.
            const int reducibleHere = depth >= lmrMinDepth && movesSearched >= 1 + (ply == 0);
            int losingCapture = 0;
            if constexpr (strong)
                if (!quiet && !checkers && reducibleHere) losingCapture = staticExchange(move) < 0;
            if (ply == 0 && searchThread.threadIndex == 0) noteRootMove(move, ++rootMoveNumber);

            noteSearchMove(ply, move);
            if constexpr (strong) strongTables.movesMade[ply] = move;
            applyMove(move, side);
            const Bitboard childCheckers = checkersOf(other);
            int depthAdjust = 0;
            int reduction = 0;
            if constexpr (strong) {
                if (childCheckers) depthAdjust = 1;
                if (reducibleHere && !childCheckers && (quiet || losingCapture)) {
                    reduction = reductions.plies[depth < 64 ? depth : 63]
                                                [movesSearched < 63 ? movesSearched + 1 : 63];
                    if (pvNode) --reduction;
                    if (!improving) ++reduction;
                    if (quiet) {
                        if (move == strongTables.killers[ply][0] ||
                            move == strongTables.killers[ply][1] || move == counterMove)
                            --reduction;
                        reduction -= quietScore(move, side, continuations) / lmrHistoryDivisor;
                    }
                    const int most = depth - 1 + depthAdjust - 1;
                    if (reduction > most) reduction = most;
                    if (reduction < 0) reduction = 0;
                }
            } else {
                if (childCheckers) {
                    depthAdjust = 1;
                } else if (reducible && !pvNode && move != searchThread.killerMoves[ply] &&
                           (movePiece(move) != pawn ||
                            (board.colorBoards[other] & board.pieceBoards[pawn] &
                             passedPawnMask[side][moveTo(move)]))) {
                    depthAdjust = -1;
                }
            }
            const int childDepth = depth - 1 + depthAdjust;

            int score;
            if (noMoveYet && pvNode) {
                score =
                    -searchNode<S>(childCheckers, other, childDepth, ply + 1, -beta, -alpha, 1, 1);
                if (ply == 0)
                    searchThread.scoreDropFlag =
                        searchThread.iterationDepth > 1 &&
                        score < searchThread.iterationScore[searchThread.iterationDepth - 1] -
                                    dropMargin;
            } else if constexpr (strong) {
                score = -searchNode<S>(childCheckers, other, childDepth - reduction, ply + 1,
                                       -alpha - 1, -alpha, 0, 1);
                if (score > alpha && reduction > 0)
                    score = -searchNode<S>(childCheckers, other, childDepth, ply + 1, -alpha - 1,
                                           -alpha, 0, 1);
                if (score > alpha && score < beta && pvNode)
                    score = -searchNode<S>(childCheckers, other, childDepth, ply + 1, -beta, -alpha,
                                           1, 1);
            } else {
                score = -searchNode<S>(childCheckers, other, childDepth, ply + 1, -alpha - 1,
                                       -alpha, 0, 1);
                if (score > alpha && depthAdjust == -1)
                    score = -searchNode<S>(childCheckers, other, depth - 1, ply + 1, -alpha - 1,
                                           -alpha, 0, 1);
                if (score > alpha && score < beta && pvNode)
                    score = -searchNode<S>(childCheckers, other, childDepth, ply + 1, -beta, -alpha,
                                           1, 1);
            }
            retractMove(move, side);

            if constexpr (strong) {
                ++movesSearched;
                noMoveYet = 0;
                if (stopFlag) return 0;
                if (score > best) {
                    best = score;
                    if (score > alpha) {
                        bestMove = move;
                        // As in the designed search, the line changes only
                        // within the window: a root move that fails high on
                        // an aspiration window waits for its search again.
                        if (pvNode && score < beta) {
                            searchThread.principalLine[ply][ply] = move;
                            for (int j = ply + 1; j < searchThread.principalLineLength[ply + 1];
                                 ++j)
                                searchThread.principalLine[ply][j] =
                                    searchThread.principalLine[ply + 1][j];
                            searchThread.principalLineLength[ply] =
                                searchThread.principalLineLength[ply + 1];
                            if (ply == 0 && searchThread.iterationDepth > 1 &&
                                score >=
                                    searchThread.iterationScore[searchThread.iterationDepth - 1] -
                                        recoverMargin)
                                searchThread.scoreDropFlag = 0;
                        }
                        if (score >= beta) {
                            rewardCut(move, side, ply, depth, quietsTried,
                                      quietsSearched < 64 ? quietsSearched : 64, capturesTried,
                                      capturesSearched);
                            storeEntry(key, ply, move, score, depth, boundLower);
                            return score;
                        }
                        alpha = score;
                        if (score == mateScore) break;
                    }
                }
                if (quiet) {
                    if (quietsSearched < 64) quietsTried[quietsSearched] = move;
                    ++quietsSearched;
                } else if (capturesSearched < 32) {
                    capturesTried[capturesSearched++] = move;
                }
            } else if (score > best && !stopFlag) {
                if (score > alpha) {
                    alpha = score;
                    storeMove(key, move);
                }
                if (score >= beta) {
                    if (moveCaptured(move) == noPiece) {
                        searchThread.killerMoves[ply] = move;
                        ++searchThread.historyScores[historySlot(move)];
                    }
                    storeScore(boundKey, score, 0);
                    return beta;
                }
                if (score >= alpha && pvNode) {
                    searchThread.principalLine[ply][ply] = move;
                    for (int j = ply + 1; j < searchThread.principalLineLength[ply + 1]; ++j)
                        searchThread.principalLine[ply][j] = searchThread.principalLine[ply + 1][j];
                    searchThread.principalLineLength[ply] =
                        searchThread.principalLineLength[ply + 1];
                    if (ply == 0 && searchThread.iterationDepth > 1 &&
                        score >= searchThread.iterationScore[searchThread.iterationDepth - 1] -
                                     recoverMargin)
                        searchThread.scoreDropFlag = 0;
                    if (score == mateScore) return score;
                }
                best = score;
            }
            noMoveYet = 0;
        }
        if constexpr (strong)
            if (best == mateScore) break;
    }

    if constexpr (strong) {
        if (noMoveYet) return checkers ? ply - mateBound : 0;
        storeEntry(key, ply, bestMove, best, depth,
                   pvNode && best > alphaAtEntry ? boundExact : boundUpper);
        return best;
    } else {
        if (noMoveYet) return checkers ? ply - mateBound : 0;
        if (pvNode) {
            if (alpha == alphaAtEntry && !stopFlag) storeScore(boundKey, alpha, 1);
            return alpha;
        }
        if (best < beta && !stopFlag) storeScore(boundKey, best, 1);
        return alpha;
    }
}

} // namespace

int pvSearch(Bitboard checkers, Color side, int depth, int ply, int alpha, int beta, int pvNode,
             int nullAllowed) {
    if (ply == 0) searchThread.strong = strongSearch;
    if (searchThread.strong)
        return searchNode<SearchStyle::strong>(checkers, side, depth, ply, alpha, beta, pvNode,
                                               nullAllowed);
    return searchNode<SearchStyle::designed>(checkers, side, depth, ply, alpha, beta, pvNode,
                                             nullAllowed);
}
