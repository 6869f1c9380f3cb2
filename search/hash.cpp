// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "search/search.h"
#include "search/strong.h"

namespace {

constexpr size_t megabyte = size_t{1} << 20;
constexpr size_t hugePageBytes = size_t{2} << 20;
// Tables this large are cleared by every search thread, each its own part.
constexpr size_t parallelClearBytes = size_t{64} << 20;
size_t scoreTableBytes;
size_t moveTableBytes;
// The strongSearch that the entries in the tables were written under.
int hashTableStyle = 0;

// Fresh anonymous pages, which the kernel hands out zeroed only when touched,
// aligned to 2 MB and marked for huge pages; nullptr when none are to be had.
uint64_t* mapTable(size_t bytes) {
#if defined(__EMSCRIPTEN__)
    // Its mmap hands out zeroed, page-aligned memory and unmaps only whole maps.
    void* table = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return table == MAP_FAILED ? nullptr : static_cast<uint64_t*>(table);
#else
    const size_t span = bytes + hugePageBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const size_t tail = span - (aligned - start) - bytes;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<uint64_t*>(aligned);
#endif
}

size_t largestPowerOfTwoAtMost(size_t n) {
    size_t p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

} // namespace

int usableHashMegabytes(int megabytes) {
    assert(megabytes >= 1 && megabytes <= maxHashMegabytes);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0) return megabytes;
    const size_t usable = static_cast<size_t>(pages) / 4 * 3 * static_cast<size_t>(pageBytes);
    const size_t limit = usable / megabyte > 0 ? usable / megabyte : 1;
    return static_cast<size_t>(megabytes) > limit ? static_cast<int>(limit) : megabytes;
}

int resizeHashTables(int megabytes) {
    assert(megabytes >= 1 && megabytes <= maxHashMegabytes);
    waitForHelpers();
    const size_t total = static_cast<size_t>(usableHashMegabytes(megabytes)) * megabyte;
    const size_t moveBytes = largestPowerOfTwoAtMost(total * 2 / 3);
    const size_t scoreBytes = largestPowerOfTwoAtMost(total - moveBytes);
    uint64_t* scores = mapTable(scoreBytes);
    uint64_t* moves = scores != nullptr ? mapTable(moveBytes) : nullptr;
    if (moves == nullptr) {
        if (scores != nullptr) munmap(scores, scoreBytes);
        return 0;
    }
    if (scoreHashTable != nullptr) munmap(scoreHashTable, scoreTableBytes);
    if (moveHashTable != nullptr) munmap(moveHashTable, moveTableBytes);
    scoreHashTable = scores;
    moveHashTable = moves;
    scoreTableBytes = scoreBytes;
    moveTableBytes = moveBytes;
    scoreSlotMask = scoreBytes / sizeof(uint64_t) - 1;
    moveSlotMask = moveBytes / sizeof(uint64_t) - 1;
    hashTableStyle = strongSearch;
    return 1;
}

int hashMegabytes() { return static_cast<int>((scoreTableBytes + moveTableBytes) / megabyte); }

int hashFullPermille() {
    constexpr size_t sample = 1000;
    int used = 0;
    for (size_t i = 0; i < sample; ++i)
        if (loadSlot(moveHashTable[i & moveSlotMask]) != 0) ++used;
    return used;
}

namespace {

// Zeroes part k of parts of both tables, in whole huge pages where it can.
void clearPart(int k, int parts) {
    auto clear = [k, parts](uint64_t* table, size_t bytes) {
        const size_t step = (bytes / parts + hugePageBytes - 1) & ~(hugePageBytes - 1);
        const size_t from = step * k < bytes ? step * k : bytes;
        const size_t to = step * (k + 1) < bytes ? step * (k + 1) : bytes;
        std::memset(reinterpret_cast<char*>(table) + from, 0, to - from);
    };
    clear(scoreHashTable, scoreTableBytes);
    clear(moveHashTable, moveTableBytes);
}

} // namespace

void clearHashTables() {
    waitForHelpers();
    if (scoreHashTable == nullptr) {
        resizeHashTables(defaultHashMegabytes);
        return;
    }
    const int parts = scoreTableBytes + moveTableBytes >= parallelClearBytes ? threadCount : 1;
    std::vector<std::thread> workers;
    // A thread that cannot be had leaves its part to this one.
    try {
        for (int k = 1; k < parts; ++k) workers.emplace_back(clearPart, k, parts);
    } catch (const std::system_error&) {
    }
    for (int k = static_cast<int>(workers.size()) + 1; k < parts; ++k) clearPart(k, parts);
    clearPart(0, parts);
    for (std::thread& t : workers) t.join();
    hashTableStyle = strongSearch;
}

void matchHashTablesToStyle() {
    if (hashTableStyle != strongSearch) clearHashTables();
}

void forgetSearches() {
    clearHashTables();
    std::memset(searchThread.killerMoves, 0, sizeof searchThread.killerMoves);
    std::memset(searchThread.historyScores, 0, sizeof searchThread.historyScores);
    clearStrongTables();
    std::memset(searchThread.principalLine, 0, sizeof searchThread.principalLine);
    std::memset(searchThread.principalLineLength, 0, sizeof searchThread.principalLineLength);
    std::memset(searchThread.iterationScore, 0, sizeof searchThread.iterationScore);
    searchThread.nodeCount = searchThread.quiescenceNodeCount = 0;
    evaluationCount = 0;
    stopFlag = 0;
    ponderActive = 0;
    ponderMove = 0;
    searchThread.scoreDropFlag = 0;
    searchThread.iterationDepth = 0;
    softTimeLimit = hardTimeLimit = ~uint64_t{0};
    searchStartTime = currentMillis();
}

namespace {

// 1 if the move word, read against the board as it stands, is a move that the
// piece on its from-square can make: right kind and colour there, the right
// captured kind (or nothing) on its target, a consistent promotion field and a
// reachable target. Castling also gets its full rights, emptiness and attack
// tests here, since the king's passage is not seen after the move.
int isPseudoLegal(Move move, Color side, Bitboard checkers) {
    const Color other = side ^ 1;
    const Square from = moveFrom(move);
    const Square to = moveTo(move);
    const PieceKind piece = movePiece(move);
    const PieceKind captured = moveCaptured(move);
    const PieceKind promotion = movePromotion(move);
    const Bitboard occ = board.colorBoards[White] | board.colorBoards[Black];
    const Bitboard target = squareBit[to];

    if (moveColor(move) != side || from == to) return 0;
    if (piece == noPiece || piece == enPassantPawn) return 0;
    if (!(board.pieceBoards[piece] & board.colorBoards[side] & squareBit[from])) return 0;
    if (chess960Castling && piece == king && promotion != noPiece)
        return checkers == 0 && chess960CastlingMove(side, to) == move;

    if (captured == noPiece) {
        if (occ & target) return 0;
    } else if (captured == enPassantPawn) {
        const Square victim = (to & 7) | (from & 0x38);
        if (piece != pawn || to != (board.positionFlags & 63) || (occ & target)) return 0;
        if ((to >> 3) != (side == White ? 5 : 2)) return 0;
        if (!(board.pieceBoards[pawn] & board.colorBoards[other] & squareBit[victim])) return 0;
    } else {
        if (captured == king || !(board.pieceBoards[captured] & board.colorBoards[other] & target))
            return 0;
    }

    const int lastRank = side == White ? 7 : 0;
    if (piece == pawn && (to >> 3) == lastRank) {
        if (promotion != knight && promotion != bishop && promotion != rook && promotion != queen)
            return 0;
    } else if (promotion != noPiece) {
        return 0;
    }

    switch (piece) {
    case pawn: {
        if (captured != noPiece) return (pawnAttackTable[side][from] & target) != 0;
        if (pawnStepTable[side][from] & target) return 1;
        const int secondRank = side == White ? 1 : 6;
        if ((from >> 3) != secondRank) return 0;
        const Square middle = side == White ? from + 8 : from - 8;
        return to == (side == White ? from + 16 : from - 16) && !(occ & squareBit[middle]);
    }
    case knight:
        return (knightJumpTable[from] & target) != 0;
    case bishop:
        return (bishopAttacks(from, occ) & target) != 0;
    case rook:
        return (rookAttacks(from, occ) & target) != 0;
    case queen:
        return (queenAttacks(from, occ) & target) != 0;
    default:
        break;
    }

    // The king: a step, or castling from its home square.
    if (kingStepTable[from] & target) return 1;
    const Square home = side == White ? 4 : 60;
    if (from != home || captured != noPiece || checkers != 0 || chess960Castling) return 0;
    if (to == home + 2) {
        if (!(board.positionFlags & (whiteKingSide << side))) return 0;
        if (!(board.pieceBoards[rook] & board.colorBoards[side] & squareBit[home + 3])) return 0;
        if (occ & (squareBit[home + 1] | squareBit[home + 2])) return 0;
        return !isSquareAttacked(home + 1, side) && !isSquareAttacked(home + 2, side);
    }
    if (to == home - 2) {
        if (!(board.positionFlags & (whiteQueenSide << side))) return 0;
        if (!(board.pieceBoards[rook] & board.colorBoards[side] & squareBit[home - 4])) return 0;
        if (occ & (squareBit[home - 1] | squareBit[home - 2] | squareBit[home - 3])) return 0;
        return !isSquareAttacked(home - 1, side) && !isSquareAttacked(home - 2, side);
    }
    return 0;
}

} // namespace

int hashMoveFits(Move move, Color side, Bitboard checkers) {
    if (move == 0 || !isPseudoLegal(move, side, checkers)) return 0;
    // A move that the piece can make is legal when it leaves its own king
    // unattacked; try it on the board and take it back at once.
    const int flags = board.positionFlags;
    const int counter = board.moveCounter;
    const int balance = board.materialBalance;
    toggleMove(move, side);
    const int exposed = isSquareAttacked(board.kingSquare[side], side);
    toggleMove(move, side);
    board.positionFlags = flags;
    board.moveCounter = counter;
    board.materialBalance = balance;
    return !exposed;
}
