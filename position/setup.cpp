// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>

#include "position/position.h"

namespace {

// Generator state: congruential, xorshift, add-with-carry (newer, older) and carry.
constexpr uint32_t randomSeed = 30903;
uint32_t lcgState = randomSeed;
uint32_t xorState = randomSeed;
uint32_t awcNewer = randomSeed;
uint32_t awcOlder = randomSeed;
uint32_t awcCarry = 0;

constexpr int maxHalfMoveClock = 100;
constexpr int maxFullMoveNumber = 512;

// Checks that the placement field describes at most eight ranks of at most
// eight squares, holds only piece letters, digits 1-8 and "/", and gives each
// side exactly one king. Nothing is written.
bool placementIsValid(const char* placement) {
    int slashes = 0;
    int file = 0;
    int kings[2] = {0, 0};
    for (const char* p = placement; *p != '\0'; ++p) {
        char c = *p;
        if (c == '/') {
            if (++slashes > 7) return false;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return false;
        } else {
            Color colour = White;
            PieceKind kind = pieceFromLetter(c, colour);
            if (kind == noPiece || kind == enPassantPawn || file >= 8) return false;
            if (kind == king) ++kings[colour];
            ++file;
        }
    }
    return kings[White] == 1 && kings[Black] == 1;
}

// The en-passant square x counts only where the last move can have been a
// double step onto the square beyond it: x on the sixth rank with White to
// move (the third with Black), x and the pawn's start square empty, and the
// opponent's pawn standing in front of x. Any other square would let an
// en-passant capture remove a pawn that is not there.
bool enPassantFits(Square x, Color side) {
    int step = side == White ? -8 : 8;
    if ((x >> 3) != (side == White ? 5 : 2)) return false;
    Bitboard occupied = board.colorBoards[White] | board.colorBoards[Black];
    if (occupied & (squareBit[x] | squareBit[x - step])) return false;
    return (board.colorBoards[side ^ 1] & board.pieceBoards[pawn] & squareBit[x + step]) != 0;
}

// Reads a decimal number from text into value, limited to low..high; a field
// without digits leaves value alone. True when the whole field was the number,
// so that reading as "%d %d" would go on to the next field.
bool readLimitedNumber(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text) return false;
    if (n < low) n = low;
    if (n > high) n = high;
    value = static_cast<int>(n);
    return *end == '\0';
}

// The castling rights whose king and rook stand on their home squares.
int castlingRightsThatFit() {
    auto has = [](PieceKind kind, Color colour, Square s) {
        return (board.pieceBoards[kind] & board.colorBoards[colour] & squareBit[s]) != 0;
    };
    int rights = 0;
    for (Color c = White; c <= Black; ++c) {
        const Square home = c == White ? 4 : 60;
        if (!has(king, c, home)) continue;
        if (has(rook, c, home + 3)) rights |= whiteKingSide << c;
        if (has(rook, c, home - 4)) rights |= whiteQueenSide << c;
    }
    return rights;
}

// The rook files of the standard corners and the files whose keys are mixed
// into the state keys now, per castling right.
constexpr int cornerFile[4] = {7, 7, 0, 0};
int mixedFile[4] = {7, 7, 0, 0};

// The key a right adds to the state keys while its rook stands on file.
uint64_t castlingFileKey(int right, int file) {
    return file == cornerFile[right] ? 0 : castlingFileKeys[right][file];
}

// The squares from a to b on one rank, both included.
Bitboard rankSpan(Square a, Square b) {
    const Square low = a < b ? a : b;
    const Square high = a < b ? b : a;
    return (squareBit[high] << 1) - squareBit[low];
}

// Fills castlingPaths and castleKeepMask for the kings' and rooks' start
// squares, and mixes each right's rook file into the state keys: every state
// key that holds a right carries the key of its rook's file.
void useCastlingLayout(const Square kingFrom[2], const Square rookFrom[4]) {
    for (int& keep : castleKeepMask) keep = 0x3ff;
    for (int right = 0; right < 4; ++right) {
        CastlingPath& path = castlingPaths[right];
        path.kingFrom = kingFrom[right & 1];
        path.rookFrom = rookFrom[right];
        const Square back = path.kingFrom & 0x38;
        path.kingTo = back + (right < 2 ? 6 : 2);
        path.rookTo = back + (right < 2 ? 5 : 3);
        const Bitboard pieces = squareBit[path.kingFrom] | squareBit[path.rookFrom];
        path.kingPath = rankSpan(path.kingFrom, path.kingTo) & ~squareBit[path.kingFrom];
        path.mustBeEmpty =
            (rankSpan(path.kingFrom, path.kingTo) | rankSpan(path.rookFrom, path.rookTo)) & ~pieces;
        castleKeepMask[path.rookFrom] &= ~(whiteKingSide << right);
    }

    uint64_t change[4];
    bool changed = false;
    for (int right = 0; right < 4; ++right) {
        const int file = rookFrom[right] & 7;
        change[right] = castlingFileKey(right, mixedFile[right]) ^ castlingFileKey(right, file);
        changed |= change[right] != 0;
        mixedFile[right] = file;
    }
    if (!changed) return;
    for (int flags = 0; flags < 1024; ++flags) {
        uint64_t mix = 0;
        for (int right = 0; right < 4; ++right)
            if (flags & (whiteKingSide << right)) mix ^= change[right];
        zobristKeys[1024 | flags] ^= mix;
        zobristKeys[3072 | flags] ^= mix;
    }
}

// Reads a Shredder-FEN or X-FEN castling field: a file letter names the rook
// on that file of the side's first rank (upper case White), K and Q the
// outermost rook on that side of the king. Returns the rights and sets their
// rooks' squares; a letter that names no rook beside a king on its first
// rank, or a second right on one side, gives none and is kept in
// refusedCastlingLetters.
int readChess960Castling(const char* field, Square rookFrom[4]) {
    int rights = 0;
    size_t refused = 0;
    for (const char* p = field; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '-') continue;
        const Color colour = c >= 'a' && c <= 'z' ? Black : White;
        const char letter = colour == Black ? static_cast<char>(c - 'a' + 'A') : c;
        const Square back = colour == White ? 0 : 56;
        const Square k = board.kingSquare[colour];
        const int kingFile = k & 7;
        const Bitboard rooks = board.pieceBoards[rook] & board.colorBoards[colour];
        int file = -1;
        if ((k & 0x38) == back) {
            if (letter == 'K') {
                for (int f = 7; f > kingFile && file < 0; --f)
                    if (rooks & squareBit[back + f]) file = f;
            } else if (letter == 'Q') {
                for (int f = 0; f < kingFile && file < 0; ++f)
                    if (rooks & squareBit[back + f]) file = f;
            } else if (letter >= 'A' && letter <= 'H' && letter - 'A' != kingFile &&
                       (rooks & squareBit[back + letter - 'A'])) {
                file = letter - 'A';
            }
        }
        const int right = file < 0 ? -1 : colour + (file > kingFile ? 0 : 2);
        if (right < 0 || (rights & (whiteKingSide << right))) {
            if (refused + 1 < sizeof refusedCastlingLetters) refusedCastlingLetters[refused++] = c;
            continue;
        }
        rights |= whiteKingSide << right;
        rookFrom[right] = back + file;
    }
    refusedCastlingLetters[refused] = '\0';
    return rights;
}

} // namespace

uint32_t nextRandom() {
    lcgState = lcgState * 69069u + 1u;
    xorState ^= xorState << 13;
    xorState ^= xorState >> 17;
    xorState ^= xorState << 5;
    uint64_t sum = uint64_t{awcCarry} + awcOlder + 2 * uint64_t{awcNewer};
    awcCarry = ((awcNewer >> 3) + (awcOlder >> 2) + (awcCarry >> 2)) >> 30;
    awcOlder = awcNewer;
    awcNewer = static_cast<uint32_t>(sum);
    return lcgState + xorState + awcNewer;
}

// Draws from the generator's start state, so the table is the same however
// often it is built (the generator serves nothing else).
void fillZobristKeys() {
    lcgState = xorState = awcNewer = awcOlder = randomSeed;
    awcCarry = 0;
    for (int i = 0; i < 4096; ++i) {
        uint64_t high = nextRandom();
        uint64_t low = nextRandom();
        zobristKeys[i] = high << 32 | low;
    }
    for (auto& keys : castlingFileKeys) {
        for (uint64_t& key : keys) {
            uint64_t high = nextRandom();
            uint64_t low = nextRandom();
            key = high << 32 | low;
        }
    }
    for (int right = 0; right < 4; ++right) mixedFile[right] = cornerFile[right];
}

int setupPosition(const char* text) {
    bookEnabled = 0;

    char placement[128] = "";
    char sideField[2] = "w";
    char castling[16] = "";
    char enPassant[16] = "";
    char halfText[16] = "";
    char fullText[16] = "";
    std::sscanf(text, "%127s %1s %15s %15s %15s %15s", placement, sideField, castling, enPassant,
                halfText, fullText);
    if (!placementIsValid(placement)) return 0;

    board.pieceKey = 0;
    board.colorBoards[White] = board.colorBoards[Black] = 0;
    for (Bitboard& b : board.pieceBoards) b = 0;
    board.materialBalance = 0;

    int rank = 7;
    int file = 0;
    for (const char* p = placement; *p != '\0'; ++p) {
        char c = *p;
        if (c == '/') {
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            Color colour = White;
            PieceKind kind = pieceFromLetter(c, colour);
            Square s = file + 8 * rank;
            setSquare(s, board.pieceBoards[kind]);
            setSquare(s, board.colorBoards[colour]);
            board.pieceKey ^= zobristKeys[s + 64 * kind + 512 * colour];
            board.materialBalance += colour == White ? pieceValue[kind] : -pieceValue[kind];
            if (kind == king) board.kingSquare[colour] = s;
            ++file;
        }
    }

    board.sideToMove = sideField[0] == 'b' ? Black : White;

    board.positionFlags = 0;
    refusedCastlingLetters[0] = '\0';
    Square kingFrom[2] = {4, 60};
    Square rookFrom[4] = {7, 63, 0, 56};
    if (chess960Castling) {
        board.positionFlags = readChess960Castling(castling, rookFrom);
        kingFrom[White] = board.kingSquare[White];
        kingFrom[Black] = board.kingSquare[Black];
    } else {
        for (const char* p = castling; *p != '\0'; ++p) {
            if (*p == 'K') board.positionFlags |= whiteKingSide;
            if (*p == 'k') board.positionFlags |= blackKingSide;
            if (*p == 'Q') board.positionFlags |= whiteQueenSide;
            if (*p == 'q') board.positionFlags |= blackQueenSide;
        }
        board.positionFlags &= castlingRightsThatFit();
    }
    useCastlingLayout(kingFrom, rookFrom);
    if (enPassant[0] >= 'a' && enPassant[0] <= 'h' && enPassant[1] >= '1' && enPassant[1] <= '8') {
        Square x = (enPassant[0] - 'a') + 8 * (enPassant[1] - '1');
        if (enPassantFits(x, board.sideToMove)) board.positionFlags |= x;
    }

    int halfMoveClock = 0;
    int fullMoveNumber = 1;
    if (readLimitedNumber(halfText, 0, maxHalfMoveClock, halfMoveClock))
        readLimitedNumber(fullText, 1, maxFullMoveNumber, fullMoveNumber);
    board.moveCounter = packMoveCounter(halfMoveClock, 2 * (fullMoveNumber - 1) + board.sideToMove);

    // Every slot, so that repetition scans wrapping past slot 0 meet no keys
    // of an earlier game either.
    for (uint64_t& key : board.keyHistory) key = 0;
    board.recordedPlies = 0;
    return 1;
}

int materialIsPlayable() {
    constexpr Bitboard firstAndLastRank = 0xff000000000000ffull;
    if (board.pieceBoards[pawn] & firstAndLastRank) return 0;
    for (Color c = White; c <= Black; ++c) {
        auto n = [c](PieceKind kind) {
            return bitCount(board.pieceBoards[kind] & board.colorBoards[c]);
        };
        int promoted = (n(queen) > 1 ? n(queen) - 1 : 0) + (n(rook) > 2 ? n(rook) - 2 : 0) +
                       (n(bishop) > 2 ? n(bishop) - 2 : 0) + (n(knight) > 2 ? n(knight) - 2 : 0);
        if (n(pawn) + promoted > 8) return 0;
    }
    return 1;
}
