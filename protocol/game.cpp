// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdio.h>
#include <string.h>

#include "notation/notation.h"
#include "protocol/protocol.h"

// A result line, which only the xboard side prints: a UCI interface judges
// the game itself.
static void announce(const char* line) {
    if (!uciMode) fputs(line, stdout);
}

// 1 when neither side has a queen, rook or pawn, each has at most one minor
// piece, and no mate is possible any more: a single minor piece on the board,
// or only bishops, all on squares of one colour. Bishop against knight, or
// knight against knight, can still be mated, and an interface would rightly
// reject a draw claim there.
static int insufficientMaterial() {
    constexpr Bitboard lightSquares = 0x55aa55aa55aa55aaull;
    if ((board.pieceBoards[queen] | board.pieceBoards[rook] | board.pieceBoards[pawn]) != 0)
        return 0;
    if (bitCount(board.colorBoards[White]) > 2 || bitCount(board.colorBoards[Black]) > 2) return 0;
    Bitboard minors = board.pieceBoards[knight] | board.pieceBoards[bishop];
    if (bitCount(minors) <= 1) return 1;
    return board.pieceBoards[knight] == 0 &&
           ((minors & lightSquares) == 0 || (minors & ~lightSquares) == 0);
}

int noMoveResult(Color side, Bitboard checkers) {
    if (checkers == 0) {
        announce("1/2-1/2 {Stalemate}\n");
        return resultStalemate;
    }
    announce(side == White ? "0-1 {Black mates}\n" : "1-0 {White mates}\n");
    return resultWhiteMated + side;
}

int playGameMove(Move move) {
    applyMove(move, board.sideToMove);
    board.sideToMove ^= 1;
    Color s = board.sideToMove;
    int p = plyIndex();
    if (board.recordedPlies < maxRecordedPlies) ++board.recordedPlies;

    if (bookEnabled) followBookGames(move, p);

    uint64_t key = positionKey(s);
    board.keyHistory[p] = key;

    memmove(searchThread.killerMoves, searchThread.killerMoves + 1,
            127 * sizeof searchThread.killerMoves[0]);
    memset(searchThread.historyScores, 0, sizeof searchThread.historyScores);

    const Bitboard checkers = checkersOf(s);
    genMoves(checkers, s, 0, 1, 1);
    int replies = moveLists.plyMoveCount[0];

    if (ponderActive) return replies == 0 ? 1 : 0;

    if (replies == 0) return noMoveResult(s, checkers);
    if (halfMoveCount() >= repetitionHalfMoves) {
        // The fifty-move rule first, then the position standing for the third time.
        const int state = repetitionState(key, 2);
        if (state == resultFiftyMoves) {
            announce("1/2-1/2 {Draw by Fifty Move Rule}\n");
            return resultFiftyMoves;
        }
        if (state == resultRepetition) {
            announce("1/2-1/2 {Draw by Repetition}\n");
            return resultRepetition;
        }
        return resultDone;
    }
    if (insufficientMaterial()) {
        announce("1/2-1/2 {Insufficient material}\n");
        return resultInsufficient;
    }
    return resultDone;
}
