// SPDX-License-Identifier: GPL-3.0-or-later
#include <inttypes.h>
#include <stdio.h>

#include <string>

#include "protocol/options.h"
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

void printEvaluation() {
    const EvalTerms terms = evaluationTerms();
    const SideTerms& white = terms.side[White];
    const SideTerms& black = terms.side[Black];
    printf("Designed evaluation, centipawns from White's view:\n");
    printf("%-15s %6s %6s %6s\n", "Term", "White", "Black", "Total");
    const struct {
        const char* name;
        int SideTerms::*term;
    } rows[] = {
        {"Pawns", &SideTerms::pawns},
        {"Knights", &SideTerms::knights},
        {"Bishops", &SideTerms::bishops},
        {"Rooks", &SideTerms::rooks},
        {"Queens", &SideTerms::queens},
        {"Pinned sliders", &SideTerms::pinnedSliders},
        {"Lone minor", &SideTerms::loneMinor},
        {"King attack", &SideTerms::kingAttack},
        {"King square", &SideTerms::kingSquare},
    };
    for (const auto& row : rows)
        printf("%-15s %6d %6d %6d\n", row.name, white.*row.term, black.*row.term,
               white.*row.term - black.*row.term);
    printf("%-15s %6s %6s %6d\n", "Material", "", "", terms.material);
    printf("%-15s %6s %6s %6d\n", "Total", "", "", terms.total);
    // The network is read (the built-in one, when none is) even while it is off.
    std::string error;
    if (!networkLoaded() && !loadBuiltInNetwork(error)) {
        printf("Network: none (%s)\n", error.c_str());
    } else {
        printf("Network, centipawns from White's view: %d\n", networkScoreFromScratch(White));
    }
    printf("In use: %s\n", evaluationInUse().c_str());
}
