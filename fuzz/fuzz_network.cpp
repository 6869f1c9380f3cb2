// SPDX-License-Identifier: GPL-3.0-or-later
// Hands the network reader spoiled network files: the built-in network with
// bytes changed, cut or lengthened, its checksum made right again or not, and
// arbitrary bytes as a whole file. A file refused must leave the network in
// use working; a file taken must give scores within the limit, the same from
// sums made move by move as from scratch.
//
// The input: a first byte of flags, then five-byte patches (a 32-bit
// little-endian offset, taken modulo the file's length, and the byte to put
// there).
//   flag 1: the checksum in the header is made to fit the payload afterwards
//   flag 2: the first four bytes after the flags are a new length (modulo
//           twice the built-in file's), cutting or padding with zeros
//   flag 4: the rest of the input is the whole file, no patches
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "nnue/layers.h"
#include "position/position.h"

namespace {

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/pppq1ppp/2npbn2/4p3/4P3/2NPBN2/PPPQ1PPP/R3K2R b KQkq - 3 8",
    "8/2k5/8/3P4/8/8/5K2/8 w - - 0 1",
};

// Scores a few positions with the network in use, and makes the first move
// generated in each: the move-by-move sums must give the score of sums from scratch.
void scoreWithTheNetwork() {
    for (const char* fen : positions) {
        setupPosition(fen);
        if (startNetworkSearch() != 1) abort();
        const int root = networkScore(board.sideToMove, 0);
        if (root != networkScoreFromScratch(board.sideToMove) || root > networkScoreLimit ||
            root < -networkScoreLimit)
            abort();
        const Color mover = board.sideToMove;
        if (genMoves(checkersOf(mover), mover, 0, 1, 1) == 0) continue;
        const Move m = moveLists.plyMoves[0][0];
        noteNetworkMove(1, m);
        applyMove(m, mover);
        if (networkScore(mover ^ 1, 1) != networkScoreFromScratch(mover ^ 1)) abort();
        retractMove(m, mover);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/marbeval-fuzz-network-XXXXXX";
    prepareFuzzedEngine(dir);
    std::string error;
    if (useNetwork(true, error) != 1) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;

    size_t builtInSize = 0;
    const unsigned char* builtIn = builtInNetwork(builtInSize);
    std::vector<uint8_t> file;
    if (flags & 4) {
        file.assign(data, data + size);
    } else {
        file.assign(builtIn, builtIn + builtInSize);
        if ((flags & 2) && size >= 4) {
            file.resize(readU32(data) % (2 * builtInSize + 1), 0);
            data += 4;
            size -= 4;
        }
        for (; size >= 5 && !file.empty(); data += 5, size -= 5) file[readU32(data) % file.size()] = data[4];
        if ((flags & 1) && file.size() >= networkHeaderSize) {
            const uint32_t crc = networkChecksum(file.data() + networkHeaderSize, file.size() - networkHeaderSize);
            for (int i = 0; i < 4; ++i) file[networkChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
    }

    std::string error;
    const int taken = loadNetwork(file.data(), file.size(), error);
    if (taken != (error.empty() ? 1 : 0)) abort();
    // The built-in file itself, with nothing changed, is always taken.
    if (!taken && file.size() == builtInSize && memcmp(file.data(), builtIn, builtInSize) == 0) abort();
    scoreWithTheNetwork();
    if (taken && loadBuiltInNetwork(error) != 1) abort();
    return 0;
}
