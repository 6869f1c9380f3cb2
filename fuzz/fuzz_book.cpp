// SPDX-License-Identifier: GPL-3.0-or-later
// Writes arbitrary bytes as the book file in an empty working directory and
// loads the book from it, then checks that the loader left what it promises:
// the start position, the engine playing Black at depth 32, and book counts
// that agree with the per-game colours. Then the engine plays both sides from
// the book for as long as it has a book move, and every move must be legal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fuzz/fuzz_setup.h"
#include "notation/notation.h"
#include "protocol/protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/marbeval-fuzz-book-XXXXXX";
    prepareFuzzedEngine(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* book = fopen(bookFileName, "wb");
    if (book == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, book) != size) abort();
    fclose(book);

    loadBook();

    int counted[2] = {0, 0};
    for (int g = 0; g < bookGames; ++g) {
        if (bookGameSide(g) < 0 || bookGameSide(g) > bookGameUnused) abort();
        if (bookGameSide(g) != bookGameUnused) ++counted[bookGameSide(g)];
    }
    if (counted[0] != bookGamesOfSide(0) || counted[1] != bookGamesOfSide(1)) abort();
    if (bookEnabled != (counted[0] + counted[1] > 0 ? 1 : 0)) abort();
    if (engineSide != Black || maxDepth != 32 || board.sideToMove != White) abort();
    if ((board.moveCounter & plyIndexMask) != 0 || board.materialBalance != 0) abort();

    // A book move takes no search; once the book has nothing for the side to
    // move, the one-ply search that replaces it ends the game here.
    postOutput = 0;
    for (int ply = 0; ply < 40 && bookEnabled; ++ply) {
        int legal = static_cast<int>(perftCount(board.sideToMove, 1, 0));
        const Move* moves = moveLists.plyMoves[62];
        engineSide = board.sideToMove;
        int result = thinkAndPlay(1, 30000);
        Move played = searchThread.principalLine[0][0];
        bool found = false;
        for (int i = 0; i < legal; ++i) found = found || moves[i] == played;
        if (!found) abort();
        if (result != 0) break;
    }
    return 0;
}
