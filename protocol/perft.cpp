#include <cstdio>

#include "protocol/protocol.h"

// Counts the leaves of the legal move tree below the current position, using
// list 63 - depth at each level so the nested calls never share a list. The
// last level is counted from the length of its list, without making the
// moves. Depths outside 1 to 63 have no list and count 0, printing nothing.
unsigned long long perftCount(Color side, int depth, int listing) {
    if (depth < 1 || depth > maxPly - 1) return 0;
    const Square k = kingSquare[side];
    const Bitboard checkers =
        attackingPieces(k, side) |
        (colorBoards[side ^ 1] & pieceBoards[pawn] & pawnAttackTable[side][k]);
    const Bitboard pinned = pinnedMask(k, side ^ 1);
    const int ply = maxPly - 1 - depth;
    Move* list = plyMoves[ply];
    int* count = &plyMoveCount[ply];
    *count = 0;
    if (checkers) {
        genEvasions(checkers, ~pinned, side, k, list, count);
    } else {
        genCaptures(side, k, pinned, list, count);
        genQuietMoves(side, k, pinned, list, count);
    }
    if (depth == 1 && !listing) return static_cast<unsigned long long>(*count);

    unsigned long long total = 0;
    const int moves = *count;
    for (int i = 0; i < moves; ++i) {
        Move m = list[i];
        applyMove(m, side);
        unsigned long long n = depth == 1 ? 1 : perftCount(side ^ 1, depth - 1, 0);
        total += n;
        if (listing) {
            Square from = moveFrom(m), to = moveTo(m);
            printf("%c%c%c%c", 'a' + (from & 7), '1' + (from >> 3), 'a' + (to & 7),
                   '1' + (to >> 3));
            if (movePromotion(m)) putchar(pieceLetters[movePromotion(m)] + 32);
            printf(" %llu\n", n);
        }
        retractMove(m, side);
    }
    return total;
}
