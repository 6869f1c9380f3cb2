// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"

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

// One node of the principal variation search, in negamax form. Before the
// moves: leaf, count and poll, draw test, quiescence hand-off, score probe,
// null move, hash move (with internal iterative deepening). Then the moves in
// three phases: hash move, captures (or all evasions in check) by most
// valuable victim, quiet moves by killer then history.
int pvSearch(Bitboard checkers, Color side, int depth, int ply, int alpha, int beta, int pvNode,
             int nullAllowed) {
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
    }
    if (depth <= 0) return quiescenceSearch(checkers, side, ply, alpha, beta);
    board.keyHistory[plyIndex()] = key;

    const uint64_t boundKey = scoreKey(side, depth);
    int estimate = side == White ? board.materialBalance : -board.materialBalance;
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

    if (tablebasePieces != 0 && ply > 0 && depth >= tablebaseProbeDepth && halfMoveCount() == 0 &&
        (board.positionFlags & castlingRights) == 0 &&
        bitCount(board.colorBoards[White] | board.colorBoards[Black]) <= tablebasePieces) {
        // A win is a lower bound, a loss an upper bound, a draw exact; the
        // value cuts the node where its bound allows, as a stored score does.
        int value = 0;
        const int bound = probeTablebaseScore(side, ply, value);
        if (bound != 0) {
            if (bound != tablebaseUpper && value >= beta) {
                storeScore(boundKey, value, 0);
                return beta;
            }
            if (bound != tablebaseLower && value <= alpha) {
                storeScore(boundKey, value, 1);
                return alpha;
            }
            if (bound == tablebaseExact) return value;
        }
    }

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
            const int score = -pvSearch(0, other, depth - reduction, ply + 1, -beta, -alpha, 0, 0);
            board.positionFlags = flags;
            board.moveCounter = counter;
            if (score >= beta && !stopFlag) {
                storeScore(boundKey, score, 0);
                return beta;
            }
        }
    }

    Move hashMove;
    if (ply == 0) {
        hashMove = legalLineMove(side, 0);
    } else {
        hashMove = probeMove(key);
        if (hashMove == 0 && depth >= iidMinDepth) {
            pvSearch(checkers, side, depth - iidReduction, ply, alpha, beta, pvNode, 0);
            hashMove = probeMove(key);
        }
        // A false key match must not reach the board.
        if (!hashMoveFits(hashMove, side, checkers)) hashMove = 0;
    }

    const int alphaAtEntry = alpha;
    const int mateScore = mateBound - 1 - ply;
    int best = pvNode ? alpha : -mateBound - 1;
    int noMoveYet = 1;
    Move* list = moveLists.plyMoves[ply];
    const int lastPhase = checkers ? 2 : 3;
    int rootMoveNumber = 0;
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
        }
        const int reducible = phase == 3 && depth >= 3;

        for (int i = 0; i < count; ++i) {
            Move move = hashMove;
            if (phase > 1) {
                int pick = i;
                if (phase == 2) {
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
            if (ply == 0 && searchThread.threadIndex == 0) noteRootMove(move, ++rootMoveNumber);

            noteSearchMove(ply, move);
            applyMove(move, side);
            const Bitboard childCheckers = checkersOf(other);
            int depthAdjust = 0;
            if (childCheckers) {
                depthAdjust = 1;
            } else if (reducible && !pvNode && move != searchThread.killerMoves[ply] &&
                       (movePiece(move) != pawn ||
                        (board.colorBoards[other] & board.pieceBoards[pawn] &
                         passedPawnMask[side][moveTo(move)]))) {
                depthAdjust = -1;
            }
            const int childDepth = depth - 1 + depthAdjust;

            int score;
            if (noMoveYet && pvNode) {
                score = -pvSearch(childCheckers, other, childDepth, ply + 1, -beta, -alpha, 1, 1);
                if (ply == 0)
                    searchThread.scoreDropFlag =
                        searchThread.iterationDepth > 1 &&
                        score < searchThread.iterationScore[searchThread.iterationDepth - 1] -
                                    dropMargin;
            } else {
                score =
                    -pvSearch(childCheckers, other, childDepth, ply + 1, -alpha - 1, -alpha, 0, 1);
                if (score > alpha && depthAdjust == -1)
                    score = -pvSearch(childCheckers, other, depth - 1, ply + 1, -alpha - 1, -alpha,
                                      0, 1);
                if (score > alpha && score < beta && pvNode)
                    score =
                        -pvSearch(childCheckers, other, childDepth, ply + 1, -beta, -alpha, 1, 1);
            }
            retractMove(move, side);

            if (score > best && !stopFlag) {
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
    }

    if (noMoveYet) return checkers ? ply - mateBound : 0;
    if (pvNode) {
        if (alpha == alphaAtEntry && !stopFlag) storeScore(boundKey, alpha, 1);
        return alpha;
    }
    if (best < beta && !stopFlag) storeScore(boundKey, best, 1);
    return alpha;
}
