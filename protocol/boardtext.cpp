// SPDX-License-Identifier: GPL-3.0-or-later
#include <inttypes.h>
#include <stdio.h>

#include <string>

#include "protocol/protocol.h"

namespace {

// The letter of the piece on s, upper case for White, or 0 when it is empty.
char pieceLetterAt(Square s) {
    const Bitboard bit = squareBit[s];
    if (((board.colorBoards[White] | board.colorBoards[Black]) & bit) == 0) return 0;
    const char letter = pieceLetters[pieceKindAt(s)];
    return (board.colorBoards[White] & bit) != 0 ? letter : static_cast<char>(letter + 32);
}

// The castling field: KQkq, or with Chess960 castling the rooks' files
// (Shredder-FEN, upper case for White); "-" without rights.
std::string castlingField() {
    // Bit 6 + right of positionFlags, in the order the field lists them.
    constexpr int order[4] = {0, 2, 1, 3};
    std::string field;
    for (int right : order) {
        if ((board.positionFlags & (whiteKingSide << right)) == 0) continue;
        const bool white = right % 2 == 0;
        if (chess960Castling)
            field += static_cast<char>((white ? 'A' : 'a') + (castlingPaths[right].rookFrom & 7));
        else
            field += "KkQq"[right];
    }
    return field.empty() ? "-" : field;
}

// 1 when a pawn of the side to move stands beside the pawn that has just
// stepped over the en-passant square ep.
int canTakeEnPassant(Square ep) {
    const Square beside = board.sideToMove == White ? ep - 8 : ep + 8;
    Bitboard capturers = 0;
    if ((ep & 7) > 0) capturers |= squareBit[beside - 1];
    if ((ep & 7) < 7) capturers |= squareBit[beside + 1];
    return (capturers & board.pieceBoards[pawn] & board.colorBoards[board.sideToMove]) != 0;
}

} // namespace

std::string fenPlacement(const char (&letters)[64]) {
    std::string field;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char letter = letters[file + 8 * rank];
            if (letter == 0) {
                ++empty;
                continue;
            }
            if (empty > 0) field += static_cast<char>('0' + empty);
            empty = 0;
            field += letter;
        }
        if (empty > 0) field += static_cast<char>('0' + empty);
        if (rank > 0) field += '/';
    }
    return field;
}

std::string positionFen(EnPassantField enPassantField) {
    char letters[64];
    for (Square s = 0; s < 64; ++s) letters[s] = pieceLetterAt(s);
    std::string fen = fenPlacement(letters);
    fen += board.sideToMove == White ? " w " : " b ";
    fen += castlingField();
    const Square enPassant = board.positionFlags & 63;
    if (enPassant != 0 &&
        (enPassantField == EnPassantField::asHeld || canTakeEnPassant(enPassant))) {
        fen += ' ';
        fen += static_cast<char>('a' + (enPassant & 7));
        fen += static_cast<char>('1' + (enPassant >> 3));
    } else {
        fen += " -";
    }
    fen += ' ' + std::to_string(halfMoveCount()) + ' ' + std::to_string(plyIndex() / 2 + 1);
    return fen;
}

void printBoardText() {
    for (int rank = 7; rank >= 0; --rank) {
        printf("%d ", rank + 1);
        for (int file = 0; file < 8; ++file) {
            const char letter = pieceLetterAt(file + 8 * rank);
            printf(" %c", letter != 0 ? letter : '.');
        }
        putchar('\n');
    }
    printf("   a b c d e f g h\n\n");
    printf("Fen: %s\n", positionFen().c_str());
    printf("Side to move: %s\n", board.sideToMove == White ? "white" : "black");
    printf("Key: %016" PRIX64 "\n", positionKey(board.sideToMove));
}
