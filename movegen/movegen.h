// Move generators that are legal by construction, writing into fixed per-ply
// move lists: captures with queen promotions, quiet moves with
// under-promotions and castling, and check evasions.
#pragma once

#include "attacks/attacks.h"

constexpr int maxPly = 64;
constexpr int maxMoves = 256;

// List p belongs to search ply p; perft uses the lists from the top down.
inline Move plyMoves[maxPly][maxMoves];
inline int plyMoveCount[maxPly];

// Relative ranks of the side to move: the seventh (promotion) rank and the
// second (double-step) rank.
inline constexpr Bitboard seventhRank[2] = {0x00ff000000000000ull, 0x000000000000ff00ull};
inline constexpr Bitboard secondRank[2] = {0x000000000000ff00ull, 0x00ff000000000000ull};

// Moving-kind and promotion fields of the move word, ready to OR into a base.
constexpr int kindShift = 15;
constexpr int promotionShift = 12;
constexpr int colorShift = 18;
constexpr int capturedShift = 19;

// Appends base OR (t << 6) for every t of targets, lowest first, with the
// captured kind in bits 19-21 when withCapture is set (4 for an empty square).
inline void emitMoves(int base, Bitboard targets, Move* list, int* count, int withCapture) {
    int n = *count;
    if (withCapture) {
        while (targets) {
            Square t = lowestBit(targets);
            targets &= targets - 1;
            list[n++] = static_cast<Move>(base | t << 6 | pieceKindAt(t) << capturedShift);
        }
    } else {
        while (targets) {
            Square t = lowestBit(targets);
            targets &= targets - 1;
            list[n++] = static_cast<Move>(base | t << 6);
        }
    }
    *count = n;
}

// Appends promotions per target: queen (when withQueen), knight, rook, bishop.
inline void emitPromotions(Square from, Color colour, Bitboard targets, Move* list, int* count,
                           int withCapture, int withQueen) {
    int n = *count;
    while (targets) {
        Square t = lowestBit(targets);
        targets &= targets - 1;
        int m = from | pawn << kindShift | colour << colorShift | t << 6;
        if (withCapture) m |= pieceKindAt(t) << capturedShift;
        if (withQueen) list[n++] = static_cast<Move>(m | queen << promotionShift);
        list[n++] = static_cast<Move>(m | knight << promotionShift);
        list[n++] = static_cast<Move>(m | rook << promotionShift);
        list[n++] = static_cast<Move>(m | bishop << promotionShift);
    }
    *count = n;
}

// As emitMoves, skipping targets attacked by the opponent of side.
inline void emitKingMoves(int base, Bitboard targets, Move* list, int* count, Color side,
                          int withCapture) {
    int n = *count;
    while (targets) {
        Square t = lowestBit(targets);
        targets &= targets - 1;
        if (isSquareAttacked(t, side)) continue;
        int m = base | t << 6;
        if (withCapture) m |= pieceKindAt(t) << capturedShift;
        list[n++] = static_cast<Move>(m);
    }
    *count = n;
}

// Squares a pinned slider of kind on s reaches along the line of its pin to
// the king on k: the attack set along that line when the kind moves along it,
// else nothing. Rooks move along ranks and files, bishops along diagonals.
inline Bitboard pinLineMoves(Square s, Square k, PieceKind kind, Bitboard occ) {
    switch (lineKind(s, k)) {
    case rankKind:
        return kind != bishop ? rankAttacks(s, occ) : 0;
    case fileKind:
        return kind != bishop ? fileAttacks(s, occ) : 0;
    case diagKind:
        return kind != rook ? diagAttacks(s, occ) : 0;
    default:
        return kind != rook ? antiDiagAttacks(s, occ) : 0;
    }
}

// Every legal capture and every queen promotion of a side not in check.
int genCaptures(Color side, Square k, Bitboard pinned, Move* list, int* count);
// Every legal non-capture that is not a queen promotion, castling included,
// plus every under-promotion, of a side not in check.
int genQuietMoves(Color side, Square k, Bitboard pinned, Move* list, int* count);
// Every legal move of a side in check; the number of checkers when two or more, else 1.
int genEvasions(Bitboard checkers, Bitboard free, Color side, Square k, Move* list, int* count);

// Fills plyMoves[ply]: evasions in check, otherwise the wanted groups.
int genMoves(Bitboard checkers, Color side, int ply, int wantCaptures, int wantQuiet);
// The number of legal moves of side, the plyMoveCount that genMoves with both
// groups leaves, counted from the target sets without writing any list.
int countMoves(Bitboard checkers, Color side);
