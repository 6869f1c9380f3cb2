// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"

// Captures and queen promotions with a stand pat, or every evasion in check.
// Fails hard: beta on a fail-high, else the best score, which may lie below
// alpha; ply - 32000 when side is checkmated.
int quiescenceSearch(Bitboard checkers, Color side, int ply, int alpha, int beta) {
    const Color other = side ^ 1;
    const int mat = side == White ? board.materialBalance : -board.materialBalance;
    if (ply >= deepestPly) return searchScore(side, ply);
    if (stopFlag) return 0;

    Move* list = moveLists.plyMoves[ply];
    int best = -mateBound;
    if (!checkers) {
        if (mat - materialMargin > beta) return beta;
        if (alpha <= mat + materialMargin) {
            const int standPat = searchScore(side, ply);
            best = standPat;
            if (standPat > alpha) {
                if (standPat >= beta) return beta;
                alpha = standPat;
            }
        }
    }
    genMoves(checkers, side, ply, 1, 0);
    if (checkers && moveLists.plyMoveCount[ply] == 0) return ply - mateBound;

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
        const int score = -quiescenceSearch(checkersOf(other), other, ply + 1, -beta, -alpha);
        retractMove(move, side);

        if (score > best) {
            best = score;
            if (score > alpha) {
                if (score >= beta) return beta;
                alpha = score;
            }
        }
    }
    if (best == -mateBound) return searchScore(side, ply);
    return best;
}
