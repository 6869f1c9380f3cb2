// SPDX-License-Identifier: GPL-3.0-or-later
// The one position the engine works on, the shared encodings (squares, colours,
// piece kinds, the move word, the history entry), the bit primitives and their
// tables, the Zobrist keys, setup from FEN text, and making and unmaking moves.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

using Bitboard = uint64_t;
using Square = int;
using Color = int;
using PieceKind = int;
using Move = uint32_t;
using HistoryEntry = uint64_t;

constexpr Color White = 0;
constexpr Color Black = 1;

constexpr PieceKind noPiece = 0;
constexpr PieceKind pawn = 1;
constexpr PieceKind knight = 2;
constexpr PieceKind king = 3;
constexpr PieceKind enPassantPawn = 4;
constexpr PieceKind bishop = 5;
constexpr PieceKind rook = 6;
constexpr PieceKind queen = 7;

// Letters indexed by PieceKind; "*" is no piece, "." the pawn taken en passant.
inline constexpr char pieceLetters[] = "*PNK.BRQ";
inline constexpr int pieceValue[8] = {0, 100, 290, 0, 100, 310, 500, 950};

// Ply index and half-move count both live in moveCounter; the game and the
// search share one history stack indexed by the ply index.
constexpr int historySize = 1024;
constexpr int plyIndexMask = 0x3ff;
constexpr int halfMoveShift = 10;
constexpr int halfMoveCap = 127; // the half-move count stops here
// A half-move count from which the fifty-move rule holds, and below which no
// position can have stood three times (nor twice in a search).
constexpr int fiftyMoveHalfMoves = 100;
constexpr int repetitionHalfMoves = 4;

// The position, changed only by the routines below. Each thread owns one: the
// game's position lives on the main thread, and each search helper starts from
// a plain copy of it.
struct Board {
    Bitboard pieceBoards[8];
    Bitboard colorBoards[2];
    int kingSquare[2];
    int sideToMove;
    int positionFlags;   // bits 0-5 en-passant square, 6-9 castling rights
    int moveCounter;     // bits 0-9 ply index, 10-16 half-move count
    int materialBalance; // White's material minus Black's, kings count 0
    uint64_t pieceKey;   // XOR of the keys of every piece on its square
    HistoryEntry gameHistory[historySize];
    uint64_t keyHistory[historySize];
    // Game plies recorded since the last setup: the plies that takeBack may
    // undo. playGameMove raises it, takeBack lowers it. The history is a ring
    // and the search writes up to 64 entries above the current ply, so at most
    // maxRecordedPlies game plies are kept safe from being overwritten.
    int recordedPlies;
};
inline thread_local Board board;
constexpr int maxRecordedPlies = historySize - 64;

// Castling right bits of positionFlags.
constexpr int whiteKingSide = 0x40;
constexpr int blackKingSide = 0x80;
constexpr int whiteQueenSide = 0x100;
constexpr int blackQueenSide = 0x200;
constexpr int castlingRights = 0x3c0;

// Castling by the Chess960 rules (the UCI option UCI_Chess960): the rights of
// the position text name their rooks by file, and castling is the king's move
// onto its own rook, with the promotion field set to rook. Off by default.
inline bool chess960Castling = false;

// The geometry of one castling right, indexed by right: 0 White's king side,
// 1 Black's, 2 White's queen side, 3 Black's (bit 6 + index of positionFlags).
// setupPosition fills it for every position, with the corner rooks and the
// king on the e-file unless Chess960 castling is on.
struct CastlingPath {
    Square kingFrom, rookFrom, kingTo, rookTo;
    Bitboard mustBeEmpty; // every square king or rook passes or lands on, but theirs
    Bitboard kingPath;    // the squares the king passes or lands on, not its start
};
inline CastlingPath castlingPaths[4];

inline int plyIndex() { return board.moveCounter & plyIndexMask; }
inline int halfMoveCount() { return board.moveCounter >> halfMoveShift; }
inline int packMoveCounter(int halfMoves, int ply) {
    return halfMoves << halfMoveShift | (ply & plyIndexMask);
}
// The counter one ply later: the ply index wraps within its 10 bits and the
// half-move count stops at halfMoveCap.
inline int nextMoveCounter(int counter) {
    int half = (counter >> halfMoveShift) + 1;
    half -= half >> 7; // 128 becomes halfMoveCap
    return packMoveCounter(half, counter + 1);
}

// Bit tables, built once at start-up.
inline Bitboard squareBit[64];
inline uint8_t lowBitTable[65536];
inline uint8_t bitCountTable[65536];

// Fills lowBitTable, then bitCountTable.
void buildBitTables();
// Fills squareBit.
void buildSquareBits();

// True for a square of the board, 0 to 63.
inline bool onBoard(Square s) { return s >= 0 && s < 64; }

inline Bitboard setSquare(Square s, Bitboard& set) {
    assert(onBoard(s));
    return set |= squareBit[s], squareBit[s];
}
inline Bitboard toggleSquare(Square s, Bitboard& set) {
    assert(onBoard(s));
    return set ^= squareBit[s], squareBit[s];
}
inline Bitboard lowestBitOnly(Bitboard x) { return x & (0 - x); }

// Index of the lowest set bit of a non-empty set: the value of the 16-bit
// table lookups in lowBitTable, found by the processor's bit scan.
inline Square lowestBit(Bitboard x) {
    assert(x != 0);
    return std::countr_zero(x);
}

// Removes the lowest square from a non-empty set and returns it.
inline Square popLowest(Bitboard& x) {
    Square s = lowestBit(x);
    x &= x - 1;
    return s;
}

// The number of set bits, as bitCountTable sums them: the processor's count
// where the build has it, else by adding neighbouring fields in place.
inline int bitCount(Bitboard x) {
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

// The OR of the eight bytes of x, keeping bits 1-6: on a masked diagonal this
// tells which of the files b to g are occupied.
inline int foldByteIndex(Bitboard x) {
    uint32_t y = static_cast<uint32_t>(x >> 32) | static_cast<uint32_t>(x);
    y |= y >> 16;
    return static_cast<int>(((y >> 8) | y) & 0x7e);
}

// -1 for 0, else the number of right shifts before the lowest bit is 1.
int lowestBitSlow(uint64_t x);
// Number of set bits, counted by clearing the lowest one until none is left.
int bitCountSlow(uint64_t x);

// The kind on s, testing pawn, knight, bishop, rook, queen, king in turn; 4 when empty.
inline PieceKind pieceKindAt(Square s) {
    assert(onBoard(s));
    Bitboard b = squareBit[s];
    if (board.pieceBoards[pawn] & b) return pawn;
    if (board.pieceBoards[knight] & b) return knight;
    if (board.pieceBoards[bishop] & b) return bishop;
    if (board.pieceBoards[rook] & b) return rook;
    if (board.pieceBoards[queen] & b) return queen;
    if (board.pieceBoards[king] & b) return king;
    return enPassantPawn;
}

// "PNKBRQ" give their kind and White, lower case the kind and Black, "." gives 4
// and White; any other character gives 0 and leaves colour alone.
PieceKind pieceFromLetter(char c, Color& colour);

// Move word fields.
inline Square moveFrom(Move m) { return static_cast<Square>(m & 63); }
inline Square moveTo(Move m) { return static_cast<Square>((m >> 6) & 63); }
inline PieceKind movePromotion(Move m) { return static_cast<PieceKind>((m >> 12) & 7); }
inline PieceKind movePiece(Move m) { return static_cast<PieceKind>((m >> 15) & 7); }
inline Color moveColor(Move m) { return static_cast<Color>((m >> 18) & 1); }
inline PieceKind moveCaptured(Move m) { return static_cast<PieceKind>((m >> 19) & 7); }
inline Move makeMove(Square from, Square to, PieceKind piece, Color colour, PieceKind captured = 0,
                     PieceKind promotion = 0) {
    return static_cast<Move>(from | to << 6 | promotion << 12 | piece << 15 | colour << 18 |
                             captured << 19);
}

// History entry packing: counter, flags, balance + 16384 and the move.
inline HistoryEntry packHistory(int counter, int flags, int balance, Move m) {
    return static_cast<HistoryEntry>(counter & 0x1ffff) |
           static_cast<HistoryEntry>(flags & 0x3ff) << 17 |
           static_cast<HistoryEntry>((balance + 16384) & 0x7fff) << 27 |
           static_cast<HistoryEntry>(m) << 42;
}
inline int historyCounter(HistoryEntry e) { return static_cast<int>(e & 0x1ffff); }
inline int historyFlags(HistoryEntry e) { return static_cast<int>((e >> 17) & 0x3ff); }
inline int historyBalance(HistoryEntry e) { return static_cast<int>((e >> 27) & 0x7fff) - 16384; }
inline Move historyMove(HistoryEntry e) { return static_cast<Move>(e >> 42); }

// Zobrist keys: pieces at square + 64 kind + 512 colour, state keys at 1024 OR
// positionFlags OR (side << 11), search depth keys at 2048 + 2 depth + side.
inline uint64_t zobristKeys[4096];
// A key per castling right and file of its rook. While a right's rook stands
// off its corner, setupPosition mixes its key into every state key that holds
// the right, so that rights to different rooks hash apart.
inline uint64_t castlingFileKeys[4][8];

// The engine's own pseudo-random generator (congruential, xorshift and
// add-with-carry combined); only fillZobristKeys draws from it.
uint32_t nextRandom();
// Draws the 4096 keys, two values each (high word first), from the generator's
// start state, then the castling file keys: every call gives the same tables.
void fillZobristKeys();

// Full key of the current position with side to move.
inline uint64_t positionKey(Color side) {
    return board.pieceKey ^ zobristKeys[1024 | board.positionFlags | (side << 11)];
}

inline constexpr const char* startFen = "rnbqkbnr/pppppppp/////PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The opening book's switch; every position setup turns it off.
extern int bookEnabled;

// Sets the whole position from FEN text. Returns 1 when the placement could be
// placed; otherwise returns 0 and leaves the position exactly as it was. Both
// ways bookEnabled becomes 0. Clocks are limited so the ply index stays in
// 0..1023 and the half-move count in 0..100. With Chess960 castling the
// castling field is Shredder-FEN or X-FEN, and its letters that name no rook
// beside a king on its first rank give no right; they are left in
// refusedCastlingLetters.
int setupPosition(const char* text);
// The castling letters the last setup refused, as text ("" when none).
inline char refusedCastlingLetters[16];
// 1 when the material on the board is what a game can reach: no pawn on the
// first or last rank, and per side at most eight pawns plus promoted pieces
// (queens beyond one; rooks, bishops and knights beyond two). Such positions
// keep their legal moves within one move list.
int materialIsPlayable();

// The positionFlags bits that survive a rook leaving or being captured on a
// square (all but one right on a1, h1, a8, h8); filled with the attack tables,
// and by setupPosition for the rooks of Chess960 castling rights.
inline int castleKeepMask[64];

// Turns the king's move from kingFrom onto its own rook on rookFrom, which
// toggleMove has just XORed in, into Chess960 castling: the king to the g- or
// c-file, the rook beside it on the f- or d-file. The same call takes it back.
// The plain king move is taken out again, then king and rook each XOR their
// start and target squares in; a square that is both one's start and the
// other's target (or a piece that stays) cancels out.
inline void toggleChess960Castling(Square kingFrom, Square rookFrom, Color colour) {
    const int side = 512 * colour;
    const Square back = kingFrom & 0x38;
    const bool kingSide = rookFrom > kingFrom;
    const Square kingTo = back + (kingSide ? 6 : 2);
    const Square rookTo = back + (kingSide ? 5 : 3);
    const Bitboard plain = squareBit[kingFrom] | squareBit[rookFrom];
    const Bitboard kingPath = squareBit[kingFrom] ^ squareBit[kingTo];
    const Bitboard rookPath = squareBit[rookFrom] ^ squareBit[rookTo];
    board.colorBoards[colour] ^= plain ^ kingPath ^ rookPath;
    board.pieceBoards[king] ^= plain ^ kingPath;
    board.pieceBoards[rook] ^= rookPath;
    // The king's key on kingFrom is XORed twice, out and in, and left alone.
    board.pieceKey ^=
        zobristKeys[rookFrom + 64 * king + side] ^ zobristKeys[kingTo + 64 * king + side] ^
        zobristKeys[rookFrom + 64 * rook + side] ^ zobristKeys[rookTo + 64 * rook + side];
    board.kingSquare[colour] = board.kingSquare[colour] == kingFrom ? kingTo : kingFrom;
}

// XORs a move of colour into the board; the same call takes it back. The
// scalars it leaves (flags, counter, balance) are only meaningful when making
// the move; undoing restores them from the history entry. The ply index wraps
// within 10 bits and the half-move count stops at 127.
inline void toggleMove(Move move, Color colour) {
    Square from = moveFrom(move);
    Square to = moveTo(move);
    PieceKind piece = movePiece(move);
    PieceKind captured = moveCaptured(move);
    assert((colour == White || colour == Black) && moveColor(move) == colour);
    assert(from != to && piece != noPiece && piece != enPassantPawn);
    assert(captured != king && (captured != enPassantPawn || piece == pawn));
    assert(movePromotion(move) == noPiece || piece == pawn || (piece == king && chess960Castling));
    Color other = colour ^ 1;
    int side = 512 * colour;

    Bitboard path = squareBit[from] | squareBit[to];
    board.colorBoards[colour] ^= path;
    board.pieceBoards[piece] ^= path;
    board.pieceKey ^= zobristKeys[from + 64 * piece + side] ^ zobristKeys[to + 64 * piece + side];

    board.positionFlags &= castlingRights;
    board.moveCounter = nextMoveCounter(board.moveCounter);

    if (captured != noPiece) {
        Square at = to;
        PieceKind kind = captured;
        if (captured == enPassantPawn) {
            at = (to & 7) | (from & 0x38);
            kind = pawn;
        } else if (captured == rook) {
            board.positionFlags &= castleKeepMask[to];
        }
        board.pieceBoards[kind] ^= squareBit[at];
        board.colorBoards[other] ^= squareBit[at];
        board.pieceKey ^= zobristKeys[at + 64 * kind + 512 * other];
        board.moveCounter &= plyIndexMask;
        board.materialBalance += colour == White ? pieceValue[kind] : -pieceValue[kind];
    }

    if (piece == pawn) {
        if (((from ^ to) & 8) == 0) {
            board.positionFlags |= from ^ 0x18;
        } else if ((to & 0x38) == 0 || (to & 0x38) == 0x38) {
            PieceKind promotion = movePromotion(move);
            board.pieceBoards[pawn] ^= squareBit[to];
            board.pieceBoards[promotion] ^= squareBit[to];
            board.pieceKey ^= zobristKeys[to + 64 + side] ^ zobristKeys[to + 64 * promotion + side];
            int gain = pieceValue[promotion] - pieceValue[pawn];
            board.materialBalance += colour == White ? gain : -gain;
        }
        board.moveCounter &= plyIndexMask;
    } else if (piece == king) {
        board.positionFlags &= ~(0x140 << colour);
        if (movePromotion(move) != noPiece) [[unlikely]] {
            toggleChess960Castling(from, to, colour);
            return;
        }
        board.kingSquare[colour] = board.kingSquare[colour] == to ? from : to;
        if (((from ^ to) & 3) == 2) {
            // Castling: the rook goes from the corner to the square the king crossed.
            Square rookFrom = (to & 4) != 0 ? to + 1 : to - 2;
            Square rookTo = (to & 4) != 0 ? to - 1 : to + 1;
            Bitboard rookPath = squareBit[rookFrom] | squareBit[rookTo];
            board.colorBoards[colour] ^= rookPath;
            board.pieceBoards[rook] ^= rookPath;
            board.pieceKey ^=
                zobristKeys[rookFrom + 64 * rook + side] ^ zobristKeys[rookTo + 64 * rook + side];
        }
    } else if (piece == rook) {
        board.positionFlags &= castleKeepMask[from];
    }
}

// Pushes the history entry at the current ply index, then makes the move.
// sideToMove is left alone.
inline void applyMove(Move move, Color colour) {
    board.gameHistory[plyIndex()] =
        packHistory(board.moveCounter, board.positionFlags, board.materialBalance, move);
    toggleMove(move, colour);
}

// Takes back the move of the matching applyMove (same move and colour, last
// in, first out) and restores the scalars from its history entry.
inline void retractMove(Move move, Color colour) {
    HistoryEntry entry = board.gameHistory[(board.moveCounter - 1) & plyIndexMask];
    toggleMove(move, colour);
    board.moveCounter = historyCounter(entry);
    board.materialBalance = historyBalance(entry);
    board.positionFlags = historyFlags(entry);
}

// Undoes the last game ply and switches sideToMove. Returns 0 and changes
// nothing when no game ply is recorded since the last setup, else 1.
int takeBack();
