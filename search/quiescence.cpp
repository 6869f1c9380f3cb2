// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"
#include "search/strong.h"

// Captures and queen promotions with a stand pat, or every evasion in check.
// Fails hard: beta on a fail-high, else the best score, which may lie below
// alpha; ply - 32000 when side is checkmated.
//
// The full-strength style also probes and stores the table's bounded entries,
// at depth 0, without replacing a deeper entry of the same position.
template <SearchStyle S>
int quiescence(Bitboard checkers, Color side, int ply, int alpha, int beta) {
    constexpr bool strong = S == SearchStyle::strong;
    const Color other = side ^ 1;
    const int mat = side == White ? board.materialBalance : -board.materialBalance;
    if (ply >= deepestPly) return searchScore(side, ply);
    if (stopFlag) return 0;

    uint64_t key = 0;
    int storeAllowed = 0;
    const int alphaAtEntry = alpha;
    if constexpr (strong) {
        key = positionKey(side);
        TableEntry entry;
        const int hit = probeEntry(key, ply, entry);
        if (hit && (entry.bound == boundExact ||
                    (entry.bound == boundLower ? entry.score >= beta : entry.score <= alpha)))
            return entry.score;
        storeAllowed = !hit || entry.depth == 0;
    }

    Move* list = moveLists.plyMoves[ply];
    int best = -mateBound;
    if (!checkers) {
        if (mat - materialMargin > beta) return beta;
        if (alpha <= mat + materialMargin) {
            const int standPat = searchScore(side, ply);
            best = standPat;
            if (standPat > alpha) {
                if (standPat >= beta) {
                    if constexpr (strong)
                        if (storeAllowed) storeEntry(key, ply, 0, beta, 0, boundLower);
                    return beta;
                }
                alpha = standPat;
            }
        }
    }
    genMoves(checkers, side, ply, 1, 0);
    if (checkers && moveLists.plyMoveCount[ply] == 0) return ply - mateBound;

    Move bestMove = 0;
    const int count = moveLists.plyMoveCount[ply];
    for (int i = 0; i < count; ++i) {
        // Most valuable victim first; the first of equal victims wins, and the
        // entry at i takes the chosen one's place.
        int pick = i;
        for (int j = i + 1; j < count; ++j)
            if (pieceValue[moveCaptured(list[j])] > pieceValue[moveCaptured(list[pick])]) pick = j;
        const Move move = list[pick];
        list[pick] = list[i];
        list[i] = move;

        // Captures by a more valuable piece must not lose material.
        if (!checkers && movePromotion(move) == noPiece &&
            pieceValue[movePiece(move)] > pieceValue[moveCaptured(move)] &&
            staticExchange(move) < 0)
            continue;

        noteSearchMove(ply, move);
        applyMove(move, side);
        if ((++searchThread.quiescenceNodeCount & (pollMask & clockPollMask)) == 0)
            pollSearch(searchThread.quiescenceNodeCount);
        const int score = -quiescence<S>(checkersOf(other), other, ply + 1, -beta, -alpha);
        retractMove(move, side);

        if (score > best) {
            best = score;
            if (score > alpha) {
                if (score >= beta) {
                    if constexpr (strong)
                        if (storeAllowed && !stopFlag)
                            storeEntry(key, ply, move, beta, 0, boundLower);
                    return beta;
                }
                alpha = score;
                bestMove = move;
            }
        }
    }
    if (best == -mateBound) return searchScore(side, ply);
    if constexpr (strong) {
        // Without a stand pat (the material lay far below alpha) the node's
        // value is taken to be at most alpha.
        if (storeAllowed && !stopFlag) {
            if (bestMove != 0)
                storeEntry(key, ply, bestMove, best, 0, boundExact);
            else
                storeEntry(key, ply, 0, best > alphaAtEntry ? best : alphaAtEntry, 0, boundUpper);
        }
    }
    return best;
}

template int quiescence<SearchStyle::designed>(Bitboard, Color, int, int, int);
template int quiescence<SearchStyle::strong>(Bitboard, Color, int, int, int);

int quiescenceSearch(Bitboard checkers, Color side, int ply, int alpha, int beta) {
    return quiescence<SearchStyle::designed>(checkers, side, ply, alpha, beta);
}
