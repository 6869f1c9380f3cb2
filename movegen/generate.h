// SPDX-License-Identifier: GPL-3.0-or-later
// The bodies of the move generators, inline so that the public generators,
// genMoves and the leaf count each compile them into one routine. Everything
// here writes the same moves in the same order as the generators'
// descriptions in movegen.h; only the work of finding them is arranged for
// speed:
//   - the sets a node needs (own, enemy, occupancy, pinned, the bits that give
//     a captured kind) are computed once, in a NodeSets;
//   - the captured kind of a target comes from three bit tests instead of a
//     chain of branches;
//   - a king target skips the slider lookups when no enemy slider shares one
//     of its lines;
//   - pawns are found with whole-board shifts, then taken lowest square first;
//   - when both groups are wanted, each slider's attacks are looked up once;
//   - the emit routines take an output: a MoveWriter writes the moves, a
//     MoveCounter only counts them from the target sets, so that the count of
//     the last level of a tree walk runs through the same bodies.
#pragma once

#include "movegen/movegen.h"

#define MOVEGEN_INLINE inline __attribute__((always_inline))

namespace generation {

constexpr Bitboard fileA = 0x0101010101010101ull;
constexpr Bitboard fileH = 0x8080808080808080ull;
constexpr Bitboard rank1 = 0xffull;

MOVEGEN_INLINE Bitboard bit(Square s) { return Bitboard{1} << s; }
MOVEGEN_INLINE Bitboard rankOf(Square s) { return rank1 << (s & 0x38); }
MOVEGEN_INLINE Bitboard fileOf(Square s) { return fileA << (s & 7); }

// The attack lookup along the line of a lineKind flag.
MOVEGEN_INLINE Bitboard lineAttacks(int line, Square s, Bitboard occ) {
    switch (line) {
    case rankKind:
        return rankAttacks(s, occ);
    case fileKind:
        return fileAttacks(s, occ);
    case diagKind:
        return diagAttacks(s, occ);
    default:
        return antiDiagAttacks(s, occ);
    }
}

// Squares a pinned slider of kind on s reaches along the line of its pin to
// the king on k: the attack set along that line when the kind moves along it,
// else nothing. Rooks move along ranks and files, bishops along diagonals.
MOVEGEN_INLINE Bitboard pinLineMoves(Square s, Square k, PieceKind kind, Bitboard occ) {
    const int line = lineKind(s, k);
    const bool moves = line == rankKind || line == fileKind ? kind != bishop : kind != rook;
    return moves ? lineAttacks(line, s, occ) : 0;
}

// The sets one generation works from, all derived from the board as it stands.
struct NodeSets {
    Color side;
    Square k;
    int w; // the mover's colour bit in a Move
    Bitboard own, enemy, occ, empty, pinned, free;
    Bitboard enemyPawns, enemyKnights, enemyKingSteps, enemyStraight, enemyDiagonal;
    // Bit n of the captured kind of a target t is bit t of kindBits[n]; empty
    // squares read as kind 4, the pawn taken en passant.
    Bitboard kindBits[3];
    int epSquare;
};

MOVEGEN_INLINE void fillNodeSets(NodeSets& n, Color side, Square k, Bitboard pinned) {
    const Color other = side ^ 1;
    n.side = side;
    n.k = k;
    n.w = side << colorShift;
    n.own = board.colorBoards[side];
    n.enemy = board.colorBoards[other];
    n.occ = n.own | n.enemy;
    n.empty = ~n.occ;
    n.pinned = pinned;
    n.free = n.own & ~pinned;
    n.enemyPawns = n.enemy & board.pieceBoards[pawn];
    n.enemyKnights = n.enemy & board.pieceBoards[knight];
    n.enemyKingSteps = kingStepTable[board.kingSquare[other]];
    n.enemyStraight = n.enemy & (board.pieceBoards[rook] | board.pieceBoards[queen]);
    n.enemyDiagonal = n.enemy & (board.pieceBoards[bishop] | board.pieceBoards[queen]);
    n.kindBits[0] = board.pieceBoards[pawn] | board.pieceBoards[king] | board.pieceBoards[bishop] |
                    board.pieceBoards[queen];
    n.kindBits[1] = board.pieceBoards[knight] | board.pieceBoards[king] | board.pieceBoards[rook] |
                    board.pieceBoards[queen];
    n.kindBits[2] =
        board.pieceBoards[bishop] | board.pieceBoards[rook] | board.pieceBoards[queen] | n.empty;
    n.epSquare = board.positionFlags & 63;
}

// The captured kind of target t, in place in a Move: pawn, knight, bishop,
// rook, queen or king, and 4 for an empty square (en passant).
MOVEGEN_INLINE int capturedBits(const NodeSets& n, Square t) {
    return static_cast<int>(((n.kindBits[0] >> t) & 1) << capturedShift |
                            ((n.kindBits[1] >> t) & 1) << (capturedShift + 1) |
                            ((n.kindBits[2] >> t) & 1) << (capturedShift + 2));
}

// Whether the opponent attacks t on the occupancy occ; the same answer as
// isSquareAttacked on a board with that occupancy.
MOVEGEN_INLINE bool attackedOn(const NodeSets& n, Square t, Bitboard occ) {
    if ((n.enemyPawns & pawnAttackTable[n.side][t]) | (n.enemyKnights & knightJumpTable[t]) |
        (n.enemyKingSteps & bit(t)))
        return true;
    const Bitboard straight = n.enemyStraight, diagonal = n.enemyDiagonal;
    if ((straight & rankOf(t)) && (straight & rankAttacks(t, occ))) return true;
    if ((straight & fileOf(t)) && (straight & fileAttacks(t, occ))) return true;
    if ((diagonal & diagMask[t]) && (diagonal & diagAttacks(t, occ))) return true;
    return (diagonal & antiDiagMask[t]) && (diagonal & antiDiagAttacks(t, occ));
}

// Sums the sizes of many target sets with few bitCount calls: the sets are
// added square by square into bit slices (a carry-save counter), so that bit t
// of ones, twos, fours and eights is the binary count of the sets holding t.
// One own piece adds at most one set holding a given square, and a side has at
// most 15 pieces besides its king, so four slices never overflow.
struct TargetTally {
    Bitboard ones = 0, twos = 0, fours = 0, eights = 0;

    MOVEGEN_INLINE void add(Bitboard x) {
        const Bitboard c1 = ones & x;
        ones ^= x;
        const Bitboard c2 = twos & c1;
        twos ^= c1;
        const Bitboard c3 = fours & c2;
        fours ^= c2;
        eights ^= c3;
    }
    MOVEGEN_INLINE int total() const {
        return bitCount(ones) + 2 * bitCount(twos) + 4 * bitCount(fours) + 8 * bitCount(eights);
    }
};

// The two outputs of the emit routines: the moves written one after another,
// or only their number, from the sizes of the target sets.
struct MoveWriter {
    static constexpr bool counts = false;
    Move* out;
    MOVEGEN_INLINE void add(Move m) { *out++ = m; }
};

struct MoveCounter {
    static constexpr bool counts = true;
    TargetTally tally; // the sets of one move per square (no king's, no promotion's)
    int single = 0;    // moves counted one by one, and promotions
    MOVEGEN_INLINE void add(Move) { ++single; }
    MOVEGEN_INLINE int total() const { return single + tally.total(); }
};

// A move from base to every square of targets, lowest first, with the captured
// kind when withCapture is set.
template <class Out>
MOVEGEN_INLINE void emitMoves(const NodeSets& n, int base, Bitboard targets, bool withCapture,
                              Out& out) {
    if constexpr (Out::counts) {
        out.tally.add(targets);
    } else {
        while (targets) {
            Square t = lowestBit(targets);
            targets &= targets - 1;
            out.add(static_cast<Move>(base | t << 6 | (withCapture ? capturedBits(n, t) : 0)));
        }
    }
}

// Promotions of the pawn on from to each target: queen (when withQueen),
// knight, rook, bishop.
template <class Out>
MOVEGEN_INLINE void emitPromotions(const NodeSets& n, Square from, Bitboard targets,
                                   bool withCapture, bool withQueen, Out& out) {
    if constexpr (Out::counts) {
        out.single += (withQueen ? 4 : 3) * bitCount(targets);
    } else {
        while (targets) {
            Square t = lowestBit(targets);
            targets &= targets - 1;
            int m = from | pawn << kindShift | n.w | t << 6;
            if (withCapture) m |= capturedBits(n, t);
            if (withQueen) out.add(static_cast<Move>(m | queen << promotionShift));
            out.add(static_cast<Move>(m | knight << promotionShift));
            out.add(static_cast<Move>(m | rook << promotionShift));
            out.add(static_cast<Move>(m | bishop << promotionShift));
        }
    }
}

// King moves to the targets the opponent does not attack on occupancy occ.
template <class Out>
MOVEGEN_INLINE void emitKingMoves(const NodeSets& n, Bitboard targets, bool withCapture,
                                  Bitboard occ, Out& out) {
    const int base = n.k | king << kindShift | n.w;
    while (targets) {
        Square t = lowestBit(targets);
        targets &= targets - 1;
        if (attackedOn(n, t, occ)) continue;
        out.add(static_cast<Move>(base | t << 6 | (withCapture ? capturedBits(n, t) : 0)));
    }
}

// The squares of the pawns of side among pawns that attack a square of targets.
MOVEGEN_INLINE Bitboard pawnsAttacking(Color side, Bitboard pawns, Bitboard targets) {
    Bitboard from = side == White ? ((targets >> 7) & ~fileA) | ((targets >> 9) & ~fileH)
                                  : ((targets << 9) & ~fileA) | ((targets << 7) & ~fileH);
    return from & pawns;
}

// The en-passant square on rank 6 (White to move) or rank 3 (Black), else
// nothing; this also drops the value 0 that stands for none.
MOVEGEN_INLINE Bitboard epTargetOnItsRank(const NodeSets& n) {
    return (n.epSquare >> 3) == (n.side == White ? 5 : 2) ? bit(n.epSquare) : 0;
}

// Whether side's pawn on p may take en passant: after the capture no enemy
// piece attacks the king. Besides the pawns pinned to it, set-up positions can
// hold en-passant squares whose capture uncovers a line through the taken pawn,
// leaves another check standing, or blocks a slider's check.
MOVEGEN_INLINE bool enPassantIsLegal(const NodeSets& n, Square p) {
    const Bitboard taken = bit(n.epSquare ^ 8);
    const Bitboard occ = (n.occ ^ bit(p) ^ taken) | bit(n.epSquare);
    if ((n.enemyKnights & knightJumpTable[n.k]) |
        (n.enemyPawns & ~taken & pawnAttackTable[n.side][n.k]))
        return false;
    return !(rookAttacks(n.k, occ) & n.enemyStraight) &&
           !(bishopAttacks(n.k, occ) & n.enemyDiagonal);
}

// The takers, pawns that attack the en-passant square, that may take on it.
MOVEGEN_INLINE Bitboard legalEnPassantTakers(const NodeSets& n, Bitboard takers) {
    Bitboard legal = 0;
    for (Bitboard t = takers; t; t &= t - 1)
        if (enPassantIsLegal(n, lowestBit(t))) legal |= bit(lowestBit(t));
    return legal;
}

// The unpinned pawns of a side not in check that may take en passant. Unless
// the taken pawn shares a rank or a diagonal with the king, nothing can forbid
// their capture (the square a taker lands on closes the file again).
MOVEGEN_INLINE Bitboard enPassantTakers(const NodeSets& n, Bitboard pawns) {
    if (n.epSquare == 0) return 0;
    const Bitboard takers = pawns & pawnAttackTable[n.side ^ 1][n.epSquare];
    const Bitboard kingLines = rankOf(n.k) | diagMask[n.k] | antiDiagMask[n.k];
    if (!takers || !(kingLines & bit(n.epSquare ^ 8))) return takers;
    return legalEnPassantTakers(n, takers);
}

// The en-passant square as a capture target of the pinned pawn on p: the
// square on its rank (see epTargetOnItsRank) when that capture is legal.
MOVEGEN_INLINE Bitboard pinnedEnPassantTarget(const NodeSets& n, Square p) {
    const Bitboard target = epTargetOnItsRank(n);
    return target && enPassantIsLegal(n, p) ? target : 0;
}

// Runs the moves of the pawns off the seventh rank and of those on it in
// square order: White's seventh rank lies above its other pawns, Black's below.
template <class Plain, class Promoting>
MOVEGEN_INLINE void inSquareOrder(Color side, Plain& plain, Promoting& promoting) {
    if (side == White) {
        plain();
        promoting();
    } else {
        promoting();
        plain();
    }
}

// Captures and queen promotions of unpinned pawns, lowest pawn first.
MOVEGEN_INLINE void pawnCaptures(const NodeSets& n, MoveWriter& out) {
    const Bitboard pawns = n.free & board.pieceBoards[pawn];
    const Bitboard seventh = seventhRank[n.side];
    const Bitboard plain = pawns & ~seventh;
    const Bitboard epTakers = enPassantTakers(n, plain);
    const Bitboard epBit = epTakers ? bit(n.epSquare) : 0;
    const int base = pawn << kindShift | n.w;
    auto plainPawns = [&]() __attribute__((always_inline)) {
        Bitboard movers = pawnsAttacking(n.side, plain, n.enemy) | epTakers;
        while (movers) {
            Square p = lowestBit(movers);
            movers &= movers - 1;
            Bitboard targets = n.enemy | (epTakers & bit(p) ? epBit : 0);
            emitMoves(n, p | base, pawnAttackTable[n.side][p] & targets, true, out);
        }
    };
    auto promoting = [&]() __attribute__((always_inline)) {
        Bitboard movers = pawns & seventh;
        while (movers) {
            Square p = lowestBit(movers);
            movers &= movers - 1;
            int b = p | base | queen << promotionShift;
            emitMoves(n, b, pawnAttackTable[n.side][p] & n.enemy, true, out);
            emitMoves(n, b, pawnStepTable[n.side][p] & n.empty, false, out);
        }
    };
    inSquareOrder(n.side, plainPawns, promoting);
}

// Steps and under-promotions of unpinned pawns, lowest pawn first.
MOVEGEN_INLINE void pawnQuietMoves(const NodeSets& n, MoveWriter& out) {
    const Bitboard pawns = n.free & board.pieceBoards[pawn];
    const Bitboard seventh = seventhRank[n.side];
    const Bitboard plain = pawns & ~seventh;
    const int base = pawn << kindShift | n.w;
    auto plainPawns = [&]() __attribute__((always_inline)) {
        if (n.side == White) {
            Bitboard single = (plain << 8) & n.empty;
            Bitboard twice = ((single & (rank1 << 16)) << 8) & n.empty;
            Bitboard movers = single >> 8;
            while (movers) {
                Square p = lowestBit(movers);
                movers &= movers - 1;
                out.add(static_cast<Move>(p | base | (p + 8) << 6));
                if (twice & bit(p + 16)) out.add(static_cast<Move>(p | base | (p + 16) << 6));
            }
        } else {
            Bitboard single = (plain >> 8) & n.empty;
            Bitboard twice = ((single & (rank1 << 40)) >> 8) & n.empty;
            Bitboard movers = single << 8;
            while (movers) {
                Square p = lowestBit(movers);
                movers &= movers - 1;
                if (twice & bit(p - 16)) out.add(static_cast<Move>(p | base | (p - 16) << 6));
                out.add(static_cast<Move>(p | base | (p - 8) << 6));
            }
        }
    };
    auto promoting = [&]() __attribute__((always_inline)) {
        Bitboard movers = pawns & seventh;
        while (movers) {
            Square p = lowestBit(movers);
            movers &= movers - 1;
            emitPromotions(n, p, pawnStepTable[n.side][p] & n.empty, false, false, out);
            emitPromotions(n, p, pawnAttackTable[n.side][p] & n.enemy, true, false, out);
        }
    };
    inSquareOrder(n.side, plainPawns, promoting);
}

// Both groups' moves of the unpinned pawns, counted by whole-board shifts:
// steps, double steps and the two capture directions, each a set of distinct
// moves, four for each promotion.
MOVEGEN_INLINE void pawnMoves(const NodeSets& n, MoveCounter& out) {
    const Bitboard pawns = n.free & board.pieceBoards[pawn];
    const Bitboard seventh = seventhRank[n.side];
    const Bitboard plain = pawns & ~seventh;
    const Bitboard promoting = pawns & seventh;
    Bitboard single, twice, west, east, promoteAhead, promoteWest, promoteEast;
    if (n.side == White) {
        single = (plain << 8) & n.empty;
        twice = ((single & (rank1 << 16)) << 8) & n.empty;
        west = ((plain & ~fileA) << 7) & n.enemy;
        east = ((plain & ~fileH) << 9) & n.enemy;
        promoteAhead = (promoting << 8) & n.empty;
        promoteWest = ((promoting & ~fileA) << 7) & n.enemy;
        promoteEast = ((promoting & ~fileH) << 9) & n.enemy;
    } else {
        single = (plain >> 8) & n.empty;
        twice = ((single & (rank1 << 40)) >> 8) & n.empty;
        west = ((plain & ~fileA) >> 9) & n.enemy;
        east = ((plain & ~fileH) >> 7) & n.enemy;
        promoteAhead = (promoting >> 8) & n.empty;
        promoteWest = ((promoting & ~fileA) >> 9) & n.enemy;
        promoteEast = ((promoting & ~fileH) >> 7) & n.enemy;
    }
    out.single += bitCount(enPassantTakers(n, plain));
    if (promoting)
        out.single += 4 * (bitCount(promoteAhead) + bitCount(promoteWest) + bitCount(promoteEast));
    // The steps and double steps lie on different ranks; a square is the west
    // capture of one pawn and the east capture of another, so those are apart.
    out.tally.add(single | twice);
    out.tally.add(west);
    out.tally.add(east);
}

// Pinned pawns in the captures group: a queen promotion straight ahead when
// pinned along the file, the one capture on the pin line when pinned along a
// diagonal (a queen promotion on the seventh rank).
template <class Out> MOVEGEN_INLINE void pinnedPawnCaptures(const NodeSets& n, Out& out) {
    const Bitboard seventh = seventhRank[n.side];
    for (Bitboard pawns = n.pinned & board.pieceBoards[pawn]; pawns; pawns &= pawns - 1) {
        Square p = lowestBit(pawns);
        const Bitboard targets = n.enemy | pinnedEnPassantTarget(n, p);
        int line = lineKind(p, n.k);
        int base = p | pawn << kindShift | n.w | ((bit(p) & seventh) ? queen << promotionShift : 0);
        if (line == fileKind) {
            if (bit(p) & seventh)
                emitMoves(n, base, pawnStepTable[n.side][p] & n.empty, false, out);
        } else if (line == diagKind) {
            emitMoves(n, base, targets & pawnDiagCaptureTable[n.side][p], true, out);
        } else if (line == antiDiagKind) {
            emitMoves(n, base, targets & pawnAntiDiagCaptureTable[n.side][p], true, out);
        }
    }
}

// Pinned pawns in the quiet group: single and double steps along the file
// (under-promotions on the seventh rank), and on the seventh rank the
// under-promotions of the one capture on a diagonal pin line.
template <class Out> MOVEGEN_INLINE void pinnedPawnQuietMoves(const NodeSets& n, Out& out) {
    const Bitboard seventh = seventhRank[n.side];
    const Bitboard second = secondRank[n.side];
    const int forward = n.side == White ? 8 : -8;
    for (Bitboard pawns = n.pinned & board.pieceBoards[pawn]; pawns; pawns &= pawns - 1) {
        Square p = lowestBit(pawns);
        int line = lineKind(p, n.k);
        if (line == fileKind) {
            Bitboard push = pawnStepTable[n.side][p] & n.empty;
            if (push && (bit(p) & second)) push |= pawnStepTable[n.side][p + forward] & n.empty;
            if (bit(p) & seventh)
                emitPromotions(n, p, push, false, false, out);
            else
                emitMoves(n, p | pawn << kindShift | n.w, push, false, out);
        } else if (line != rankKind && (bit(p) & seventh)) {
            Bitboard capture = line == diagKind ? pawnDiagCaptureTable[n.side][p]
                                                : pawnAntiDiagCaptureTable[n.side][p];
            emitPromotions(n, p, (n.enemy | epTargetOnItsRank(n)) & capture, true, false, out);
        }
    }
}

// Pinned bishops, rooks and queens in one ascending pass, moving along the pin
// line to the squares of mask (enemy for captures, empty for quiet moves).
template <class Out>
MOVEGEN_INLINE void pinnedSliderMoves(const NodeSets& n, Bitboard mask, bool captures, Out& out) {
    Bitboard pieces =
        n.pinned & (board.pieceBoards[bishop] | board.pieceBoards[rook] | board.pieceBoards[queen]);
    for (; pieces; pieces &= pieces - 1) {
        Square s = lowestBit(pieces);
        PieceKind kind = pieceKindAt(s);
        emitMoves(n, s | kind << kindShift | n.w, pinLineMoves(s, n.k, kind, n.occ) & mask,
                  captures, out);
    }
}

// One castling wing: the rook's corner, its right, the squares between rook
// and king that must be empty (the rook sees the square next to the king along
// the rank exactly when all of them are), the two squares the king crosses,
// and where the king lands.
struct CastlingWing {
    Square rookSquare;
    int right;
    Bitboard between;
    Square crossed[2];
    Square kingTarget;
};

// King side first, then queen side, for White and for Black.
inline constexpr CastlingWing castlingWings[2][2] = {
    {{7, whiteKingSide, 0x60ull, {5, 6}, 6}, {0, whiteQueenSide, 0x0eull, {3, 2}, 2}},
    {{63, blackKingSide, 0x60ull << 56, {61, 62}, 62},
     {56, blackQueenSide, 0x0eull << 56, {59, 58}, 58}},
};

inline constexpr Square kingStart[2] = {4, 60};

// The Chess960 castling move with the unpinned rook on r, if a right names it
// and the king on its start square, for a side not in check. The king and the
// rook are lifted off the board for the attack tests: an enemy slider behind
// the rook then sees the squares the rook uncovers.
template <class Out> MOVEGEN_INLINE void castleChess960(const NodeSets& n, Square r, Out& out) {
    for (int right = n.side; right < 4; right += 2) {
        const CastlingPath& path = castlingPaths[right];
        if (path.rookFrom != r || path.kingFrom != n.k) continue;
        if (!(board.positionFlags & (whiteKingSide << right))) continue;
        if (n.occ & path.mustBeEmpty) return;
        const Bitboard lifted = n.occ ^ bit(n.k) ^ bit(r);
        for (Bitboard b = path.kingPath; b; b &= b - 1)
            if (attackedOn(n, lowestBit(b), lifted)) return;
        out.add(static_cast<Move>(n.k | king << kindShift | n.w | r << 6 | rook << promotionShift));
        return;
    }
}

// The castling move that involves the unpinned rook on r, if any, for a side
// not in check. A right alone does not prove the king is at home (a set-up
// position takes the rights from the letters), so the king's square is tested
// as well: no castling move is ever written for a king off e1 or e8.
template <class Out> MOVEGEN_INLINE void castleWithRook(const NodeSets& n, Square r, Out& out) {
    if (chess960Castling) [[unlikely]] {
        castleChess960(n, r, out);
        return;
    }
    if (n.k != kingStart[n.side]) return;
    for (const CastlingWing& wing : castlingWings[n.side]) {
        if (r != wing.rookSquare || !(board.positionFlags & wing.right)) continue;
        if (n.occ & wing.between) return;
        if (attackedOn(n, wing.crossed[0], n.occ) || attackedOn(n, wing.crossed[1], n.occ)) return;
        out.add(static_cast<Move>(n.k | king << kindShift | n.w | wing.kingTarget << 6));
        return;
    }
}

// The attack sets of the unpinned sliders, looked up once for both groups:
// bishops, then rooks, then queens, each lowest square first.
struct SliderAttacks {
    int bishops, rooks, queens;
    Square square[16];
    Bitboard attacks[16];
};

MOVEGEN_INLINE void fillSliderAttacks(const NodeSets& n, SliderAttacks& s) {
    int i = 0;
    for (Bitboard b = n.free & board.pieceBoards[bishop]; b && i < 16; b &= b - 1, ++i) {
        s.square[i] = lowestBit(b);
        s.attacks[i] = bishopAttacks(s.square[i], n.occ);
    }
    s.bishops = i;
    for (Bitboard b = n.free & board.pieceBoards[rook]; b && i < 16; b &= b - 1, ++i) {
        s.square[i] = lowestBit(b);
        s.attacks[i] = rookAttacks(s.square[i], n.occ);
    }
    s.rooks = i - s.bishops;
    for (Bitboard b = n.free & board.pieceBoards[queen]; b && i < 16; b &= b - 1, ++i) {
        s.square[i] = lowestBit(b);
        s.attacks[i] = queenAttacks(s.square[i], n.occ);
    }
    s.queens = i - s.bishops - s.rooks;
}

template <class Out>
MOVEGEN_INLINE void knightMoves(const NodeSets& n, Bitboard mask, bool captures, Out& out) {
    for (Bitboard b = n.free & board.pieceBoards[knight]; b; b &= b - 1) {
        Square s = lowestBit(b);
        emitMoves(n, s | knight << kindShift | n.w, knightJumpTable[s] & mask, captures, out);
    }
}

// Moves of sliders first to first + count - 1 of s to the squares of mask.
template <class Out>
MOVEGEN_INLINE void sliderMoves(const NodeSets& n, const SliderAttacks& s, int first, int count,
                                PieceKind kind, Bitboard mask, bool captures, Out& out) {
    for (int i = first; i < first + count; ++i)
        emitMoves(n, s.square[i] | kind << kindShift | n.w, s.attacks[i] & mask, captures, out);
}

// The captures group: king, unpinned pawns, pinned pawns, knights, bishops,
// rooks, queens, pinned sliders.
MOVEGEN_INLINE void captureGroup(const NodeSets& n, const SliderAttacks& s, MoveWriter& out) {
    emitKingMoves(n, n.enemy & kingStepTable[n.k], true, n.occ, out);
    pawnCaptures(n, out);
    if (n.pinned) pinnedPawnCaptures(n, out);
    knightMoves(n, n.enemy, true, out);
    sliderMoves(n, s, 0, s.bishops, bishop, n.enemy, true, out);
    sliderMoves(n, s, s.bishops, s.rooks, rook, n.enemy, true, out);
    sliderMoves(n, s, s.bishops + s.rooks, s.queens, queen, n.enemy, true, out);
    if (n.pinned) pinnedSliderMoves(n, n.enemy, true, out);
}

// The quiet group: king, unpinned pawns, pinned pawns, knights, rooks each
// followed by its castling move, bishops, queens, pinned sliders.
MOVEGEN_INLINE void quietGroup(const NodeSets& n, const SliderAttacks& s, MoveWriter& out) {
    emitKingMoves(n, n.empty & kingStepTable[n.k], false, n.occ, out);
    pawnQuietMoves(n, out);
    if (n.pinned) pinnedPawnQuietMoves(n, out);
    knightMoves(n, n.empty, false, out);
    const bool mayCastle = (board.positionFlags & castlingRights) != 0;
    for (int i = s.bishops; i < s.bishops + s.rooks; ++i) {
        sliderMoves(n, s, i, 1, rook, n.empty, false, out);
        if (mayCastle) castleWithRook(n, s.square[i], out);
    }
    sliderMoves(n, s, 0, s.bishops, bishop, n.empty, false, out);
    sliderMoves(n, s, s.bishops + s.rooks, s.queens, queen, n.empty, false, out);
    if (n.pinned) pinnedSliderMoves(n, n.empty, false, out);
}

// The moves of a side not in check into out: the captures group, the quiet
// group, or both one after the other; returns where the list ends.
MOVEGEN_INLINE Move* uncheckedMoves(Color side, Square k, Bitboard pinned, bool captures,
                                    bool quiet, Move* out) {
    NodeSets n;
    fillNodeSets(n, side, k, pinned);
    SliderAttacks s;
    fillSliderAttacks(n, s);
    MoveWriter writer{out};
    if (captures) captureGroup(n, s, writer);
    if (quiet) quietGroup(n, s, writer);
    return writer.out;
}

// Every legal move of a side not in check, counted: the same number as the
// captures group and the quiet group together write, with each piece's
// capture and quiet targets taken as one set.
MOVEGEN_INLINE int countUnchecked(Color side, Square k, Bitboard pinned) {
    NodeSets n;
    fillNodeSets(n, side, k, pinned);
    const Bitboard targets = ~n.own;
    MoveCounter count;
    emitKingMoves(n, targets & kingStepTable[k], false, n.occ, count);
    pawnMoves(n, count);
    if (n.pinned) {
        pinnedPawnCaptures(n, count);
        pinnedPawnQuietMoves(n, count);
        pinnedSliderMoves(n, targets, false, count);
    }
    knightMoves(n, targets, false, count);
    for (Bitboard b = n.free & (board.pieceBoards[bishop] | board.pieceBoards[queen]); b;
         b &= b - 1)
        emitMoves(n, 0, bishopAttacks(lowestBit(b), n.occ) & targets, false, count);
    for (Bitboard b = n.free & (board.pieceBoards[rook] | board.pieceBoards[queen]); b; b &= b - 1)
        emitMoves(n, 0, rookAttacks(lowestBit(b), n.occ) & targets, false, count);
    if (board.positionFlags & castlingRights)
        for (Bitboard b = n.free & board.pieceBoards[rook]; b; b &= b - 1)
            castleWithRook(n, lowestBit(b), count);
    return count.total();
}

// Every legal move of a side in check, into out; free is the complement of
// the pinned set. Returns the number of checkers when two or more, else 1.
template <class Out>
MOVEGEN_INLINE int evasionGroup(Bitboard checkers, Bitboard free, Color side, Square k, Out& out) {
    NodeSets n;
    fillNodeSets(n, side, k, ~free);
    const Color other = side ^ 1;
    const Bitboard seventh = seventhRank[side];
    const int pawnBase = pawn << kindShift | n.w;

    // The king is lifted off the board for its own moves, so that the squares
    // behind it on a checking slider's line count as attacked.
    const Bitboard lifted = n.occ ^ bit(k);
    emitKingMoves(n, kingStepTable[k] & n.enemy, true, lifted, out);
    emitKingMoves(n, kingStepTable[k] & n.empty, false, lifted, out);
    if (checkers & (checkers - 1)) return bitCount(checkers);

    const Bitboard ownPawns = n.own & board.pieceBoards[pawn] & free;
    const Square c = lowestBit(checkers);
    Bitboard capturers =
        free & (attackingPieces(c, other) | (ownPawns & pawnAttackTable[other][c]));
    for (; capturers; capturers &= capturers - 1) {
        Square q = lowestBit(capturers);
        if (bit(q) & ownPawns & seventh)
            emitPromotions(n, q, checkers, true, true, out);
        else
            emitMoves(n, q | pieceKindAt(q) << kindShift | n.w, checkers, true, out);
    }

    // En passant takes a checking pawn, or in a set-up position may block a
    // slider's check; whether it answers the check is tested on the board.
    const Bitboard epTakers =
        n.epSquare != 0 ? legalEnPassantTakers(n, ownPawns & pawnAttackTable[other][n.epSquare])
                        : 0;
    for (Bitboard t = epTakers; t; t &= t - 1)
        emitMoves(n, lowestBit(t) | pawnBase, bit(n.epSquare), true, out);

    if (checkers & (kingStepTable[k] | knightJumpTable[k])) return 1;

    const int line = lineKind(k, c);
    Bitboard between = n.empty & lineAttacks(line, k, n.occ) & lineAttacks(line, c, n.occ);
    const int back = side == White ? -8 : 8;
    const Bitboard doubleStepRank = rank1 << (side == White ? 24 : 32);
    for (; between; between &= between - 1) {
        Square b = lowestBit(between);
        for (Bitboard q = attackingPieces(b, other) & free; q; q &= q - 1) {
            Square from = lowestBit(q);
            out.add(static_cast<Move>(from | pieceKindAt(from) << kindShift | n.w | b << 6));
        }
        Square q = b + back;
        if (q < 0 || q > 63) continue;
        if (ownPawns & bit(q)) {
            if (bit(q) & seventh)
                emitPromotions(n, q, bit(b), false, true, out);
            else
                out.add(static_cast<Move>(q | pawnBase | b << 6));
        } else if ((bit(b) & doubleStepRank) && (n.empty & bit(q)) && (ownPawns & bit(q + back))) {
            out.add(static_cast<Move>((q + back) | pawnBase | b << 6));
        }
    }
    return 1;
}

// The checkers of side's king and side's pinned pieces (the same answers as
// attackersOfSquare and pinnedMask). A line of the king is looked up only
// when an enemy slider that moves along it stands somewhere on it, and the
// attack and x-ray halves share the line's occupancy index.
MOVEGEN_INLINE Bitboard checkersAndPins(Color side, Square k, Bitboard& pinned) {
    const Bitboard own = board.colorBoards[side];
    const Bitboard enemy = board.colorBoards[side ^ 1];
    const Bitboard occ = own | enemy;
    const Bitboard straight = enemy & (board.pieceBoards[rook] | board.pieceBoards[queen]);
    const Bitboard diagonal = enemy & (board.pieceBoards[bishop] | board.pieceBoards[queen]);
    Bitboard checkers = (enemy & board.pieceBoards[knight] & knightJumpTable[k]) |
                        (enemy & board.pieceBoards[pawn] & pawnAttackTable[side][k]);
    Bitboard result = 0;
    auto lookLine = [&](int direction, int index, Bitboard sliders) __attribute__((always_inline)) {
        const int at = slidingBase(direction, k) + index;
        const Bitboard rays = slidingTable[at];
        checkers |= sliders & rays;
        Bitboard pinners = sliders & slidingTable[slidingHalfSpan + at];
        if (!pinners) return;
        const Bitboard near = own & rays;
        for (; pinners; pinners &= pinners - 1) {
            const Square p = lowestBit(pinners);
            result |= lineAttacks(rankKind << direction, p, occ) & near;
        }
    };
    if (straight & rankOf(k)) lookLine(rankLine, rankIndex(occ, k), straight);
    if (straight & fileOf(k)) lookLine(fileLine, fileIndex(occ, k), straight);
    if (diagonal & diagMask[k]) lookLine(diagLine, diagIndex(occ, k), diagonal);
    if (diagonal & antiDiagMask[k]) lookLine(antiDiagLine, antiDiagIndex(occ, k), diagonal);
    pinned = result;
    return checkers;
}

// Every legal move of side into list, captures group then quiet group (or the
// evasions in check), given its checkers and pinned set; returns the count.
MOVEGEN_INLINE int allMoves(Color side, Bitboard checkers, Bitboard pinned, Move* list) {
    if (checkers) {
        // Rare in a tree walk; kept out of line so the common path stays small.
        int count = 0;
        genEvasions(checkers, ~pinned, side, board.kingSquare[side], list, &count);
        return count;
    }
    return static_cast<int>(uncheckedMoves(side, board.kingSquare[side], pinned, true, true, list) -
                            list);
}

// The number of legal moves of side, given its checkers and pinned set: the
// length of the list allMoves would write.
MOVEGEN_INLINE int countAllMoves(Color side, Bitboard checkers, Bitboard pinned) {
    const Square k = board.kingSquare[side];
    if (checkers) {
        MoveCounter count;
        evasionGroup(checkers, ~pinned, side, k, count);
        return count.total();
    }
    return countUnchecked(side, k, pinned);
}

} // namespace generation
