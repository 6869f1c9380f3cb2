// SPDX-License-Identifier: GPL-3.0-or-later
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "notation/notation.h"

static bool isFile(char c) { return c >= 'a' && c <= 'h'; }
static bool isRank(char c) { return c >= '1' && c <= '8'; }

// Kind 1 to 7 of a letter of "PNK.BRQ" in either case, else 0.
static PieceKind promotionKind(char c) {
    if (c == 0) return noPiece;
    const char* found = strchr(pieceLetters + 1, toupper(static_cast<unsigned char>(c)));
    return found != nullptr ? static_cast<PieceKind>(found - pieceLetters) : noPiece;
}

// What the text says about a move; from is -1 in the standard form.
struct ParsedMove {
    PieceKind kind;
    Square from;
    Square to;
    PieceKind promotion;
    char disambiguation; // a file letter, a rank digit or 0
};

static bool fits(Move m, const ParsedMove& parsed) {
    if (moveTo(m) != parsed.to) return false;
    if (parsed.from >= 0) {
        if (moveFrom(m) != parsed.from) return false;
    } else if (movePiece(m) != parsed.kind) {
        return false;
    }
    if (isFile(parsed.disambiguation) && (moveFrom(m) & 7) != parsed.disambiguation - 'a')
        return false;
    if (isRank(parsed.disambiguation) && (moveFrom(m) >> 3) != parsed.disambiguation - '1')
        return false;
    return parsed.promotion == noPiece ||
           (movePiece(m) == pawn && movePromotion(m) == parsed.promotion);
}

// With Chess960 castling, the castling move of side that a castling word
// names ("O-O" the king side, "O-O-O" the queen side); 0 when it is no such
// word or that castling is not legal, -1 when it is not a castling word.
static int chess960CastlingWord(const char* text, Color side) {
    const bool queenSide = strncmp(text, "O-O-O", 5) == 0;
    if (!queenSide && strncmp(text, "O-O", 3) != 0) return -1;
    genMoves(checkersOf(side), side, 0, 1, 1);
    for (int i = 0; i < moveLists.plyMoveCount[0]; ++i) {
        const Move m = moveLists.plyMoves[0][i];
        if (movePiece(m) == king && movePromotion(m) != noPiece &&
            (moveTo(m) < moveFrom(m)) == queenSide)
            return static_cast<int>(m);
    }
    return 0;
}

// Castling words become the king's two-square move, written into the text.
static void rewriteCastling(char* text, Color side) {
    if (strncmp(text, "O-O-O", 5) == 0) {
        memcpy(text, side == White ? "Kc1" : "Kc8", 4);
    } else if (strncmp(text, "O-O", 3) == 0) {
        memcpy(text, side == White ? "Kg1" : "Kg8", 4);
    }
}

// Reads the text into parsed; false when it does not have move form.
static bool parseMoveText(const char* c, ParsedMove& parsed) {
    parsed = {pawn, -1, 0, noPiece, 0};
    if (*c >= 'A' && *c <= 'Z') {
        const char* found = strchr(pieceLetters + 1, *c);
        if (found == nullptr) return false;
        parsed.kind = static_cast<PieceKind>(found - pieceLetters);
        ++c;
    }
    if (*c == 'x') ++c;
    if (isRank(*c)) {
        parsed.disambiguation = *c++;
        if (*c == 'x') ++c;
    }
    if (!isFile(*c)) return false;
    char file = *c++;
    if (*c == 'x') ++c;
    if (isFile(*c)) {
        parsed.disambiguation = file;
        file = *c++;
    }
    if (!isRank(*c)) return false;
    Square square = (file - 'a') + 8 * (*c++ - '1');

    // Every byte of 128 or more counts as an end mark, like blanks and '+'.
    signed char next = static_cast<signed char>(*c);
    if (next <= '/') {
        parsed.to = square;
    } else if (next == '=') {
        parsed.to = square;
        parsed.promotion = promotionKind(c[1]);
    } else {
        if (!isFile(c[0]) || !isRank(c[1])) return false;
        parsed.from = square;
        parsed.to = (c[0] - 'a') + 8 * (c[1] - '1');
        parsed.promotion = promotionKind(c[2]);
    }
    return true;
}

int readMoveText(char* text, Color side, Move expected) {
    if (chess960Castling && expected == 0) {
        const int castling = chess960CastlingWord(text, side);
        if (castling >= 0) return castling;
    }
    rewriteCastling(text, side);
    ParsedMove parsed;
    if (!parseMoveText(text, parsed)) return -1;

    // Inside a search only the expected move is compared; nothing is generated.
    // A promotion written without its piece names the queen here too, as the
    // first match in the legal list would.
    if (expected != 0) {
        const PieceKind promotion = movePromotion(expected);
        if (parsed.promotion == noPiece && movePiece(expected) == pawn && promotion != noPiece &&
            promotion != queen)
            return 0;
        return fits(expected, parsed) ? static_cast<int>(expected) : 0;
    }

    genMoves(checkersOf(side), side, 0, 1, 1);
    for (int i = 0; i < moveLists.plyMoveCount[0]; ++i) {
        if (fits(moveLists.plyMoves[0][i], parsed))
            return static_cast<int>(moveLists.plyMoves[0][i]);
    }
    return 0;
}

void printMove(Move move) {
    putchar('a' + (moveFrom(move) & 7));
    putchar('1' + (moveFrom(move) >> 3));
    putchar('a' + (moveTo(move) & 7));
    putchar('1' + (moveTo(move) >> 3));
    if (movePromotion(move) != noPiece && movePiece(move) == pawn)
        putchar(pieceLetters[movePromotion(move)] + 32);
}

void printPrincipalLine() {
    if (ponderMove != 0) {
        putchar('(');
        printMove(ponderMove);
        printf(") ");
    }
    for (int i = 0; i < searchThread.principalLineLength[0]; ++i) {
        printMove(searchThread.principalLine[0][i]);
        putchar(' ');
    }
}
