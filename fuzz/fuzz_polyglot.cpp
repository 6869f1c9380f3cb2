// SPDX-License-Identifier: GPL-3.0-or-later
// Opens arbitrary bytes as a Polyglot book, then again with the bytes read as
// (move, weight) pairs under the start position's key, and lets the engine
// play both sides from the book for as long as it has a move: the reader must
// refuse what is no book without harm, and every move played must be legal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "polyglot/polyglot.h"
#include "protocol/protocol.h"

namespace {

void writeFile(const char* name, const std::string& bytes) {
    FILE* file = fopen(name, "wb");
    if (file == nullptr) abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) abort();
    fclose(file);
}

// Plays from the start position while the book answers; aborts on a move that
// is not legal.
void playFromBook() {
    setupPosition(startFen);
    polyglotNewGame();
    postOutput = 0;
    for (int ply = 0; ply < 8; ++ply) {
        int legal = static_cast<int>(perftCount(board.sideToMove, 1, 0));
        const Move* moves = moveLists.plyMoves[62];
        genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, 1, 1);
        const Move m = polyglotBookMove(moveLists.plyMoves[0], moveLists.plyMoveCount[0]);
        if (m == 0) break;
        bool found = false;
        for (int i = 0; i < legal; ++i) found = found || moves[i] == m;
        if (!found) abort();
        if (playGameMove(m) != 0) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/marbeval-fuzz-polyglot-XXXXXX";
    prepareFuzzedEngine(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    std::string error;
    writeFile("raw.bin", raw);
    if (setPolyglotBook("raw.bin", error) != (error.empty() ? 1 : 0)) abort();
    playFromBook();

    setupPosition(startFen);
    const uint64_t key = polyglotKey();
    std::string keyed;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        for (int shift = 56; shift >= 0; shift -= 8) keyed += static_cast<char>(key >> shift);
        keyed.append(raw, at, 4);
        keyed.append(4, '\0');
    }
    writeFile("keyed.bin", keyed);
    if (setPolyglotBook("keyed.bin", error) != (keyed.empty() ? 0 : 1)) abort();
    playFromBook();
    setPolyglotBook("", error);
    return 0;
}
