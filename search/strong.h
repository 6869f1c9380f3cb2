// SPDX-License-Identifier: GPL-3.0-or-later
// What the full-strength search keeps beside the designed one: its table
// entries (depth, bound and score with the best move, in the move table's
// slots), and the move-ordering histories each search thread owns.
#pragma once

#include <cstdint>
#include <cstring>

#include "search/search.h"

// A full-strength table entry: the bound kind says what the score is.
constexpr int boundNone = 0, boundUpper = 1, boundLower = 2, boundExact = 3;
struct TableEntry {
    Move move;
    int score;
    int depth;
    int bound;
};

// Layout in a moveHashTable slot: the move in bits 0-21, the score + 32768 in
// bits 22-37, the depth in bits 38-44, the bound in 45-46 and the key's bits
// 47-63 as check bits. An empty slot has no bound.
constexpr int entryScoreShift = 22;
constexpr int entryDepthShift = 38;
constexpr int entryBoundShift = 45;
constexpr int entryKeyShift = 47;
constexpr int maxEntryDepth = 127;
constexpr uint64_t entryKeyMask = ~((uint64_t{1} << entryKeyShift) - 1);

// Scores that count from the ply where they were found (mates and table
// wins) are stored counted from the entry's own node.
constexpr int plyRelativeScores = tablebaseWinScore - maxPly;
inline int scoreToEntry(int score, int ply) {
    return score >= plyRelativeScores    ? score + ply
           : score <= -plyRelativeScores ? score - ply
                                         : score;
}
inline int scoreFromEntry(int score, int ply) {
    return score >= plyRelativeScores    ? score - ply
           : score <= -plyRelativeScores ? score + ply
                                         : score;
}

// 1 with the entry of key, its score counted from ply; 0 on a miss.
inline int probeEntry(uint64_t key, int ply, TableEntry& e) {
    const uint64_t slot = loadSlot(moveHashTable[key & moveSlotMask]);
    const int bound = static_cast<int>((slot >> entryBoundShift) & 3);
    if (bound == boundNone || ((slot ^ key) & entryKeyMask) != 0) return 0;
    e.move = static_cast<Move>(slot & ((1u << moveTableBits) - 1));
    e.score = scoreFromEntry(static_cast<int>((slot >> entryScoreShift) & 0xffff) - 32768, ply);
    e.depth = static_cast<int>((slot >> entryDepthShift) & maxEntryDepth);
    e.bound = bound;
    return 1;
}

// Keeps the entry unless the slot holds a deeper result for the same key; a
// store without a move keeps the move the slot has for that key.
inline void storeEntry(uint64_t key, int ply, Move move, int score, int depth, int bound) {
    uint64_t& slot = moveHashTable[key & moveSlotMask];
    const uint64_t old = loadSlot(slot);
    if (((old ^ key) & entryKeyMask) == 0 && ((old >> entryBoundShift) & 3) != boundNone) {
        const int oldDepth = static_cast<int>((old >> entryDepthShift) & maxEntryDepth);
        if (bound != boundExact && depth + 3 < oldDepth) return;
        if (move == 0) move = static_cast<Move>(old & ((1u << moveTableBits) - 1));
    }
    if (depth < 0) depth = 0;
    if (depth > maxEntryDepth) depth = maxEntryDepth;
    storeSlot(slot, static_cast<uint64_t>(move) |
                        static_cast<uint64_t>(scoreToEntry(score, ply) + 32768) << entryScoreShift |
                        static_cast<uint64_t>(depth) << entryDepthShift |
                        static_cast<uint64_t>(bound) << entryBoundShift | (key & entryKeyMask));
}

// Move-ordering statistics of one thread's full-strength searches, kept from
// search to search and cleared by forgetSearches.
constexpr int historyLimit = 16384;
struct StrongTables {
    int16_t quietHistory[2][historySlots];
    // By moving piece kind, target and captured kind.
    int16_t captureHistory[8][64][8];
    // By the previous move's piece kind and target, then this move's.
    int16_t continuation[8][64][8][64];
    Move counterMoves[8][64];
    Move killers[maxPly + 1][2];
    // Per ply: the static score (or noScore in check) and the move made there.
    int staticScores[maxPly + 1];
    Move movesMade[maxPly + 1];
};
constexpr int noScore = -mateBound - 1;
inline thread_local StrongTables strongTables;
inline void clearStrongTables() { std::memset(&strongTables, 0, sizeof strongTables); }

// Moves an entry toward bonus (negative for a malus), saturating at historyLimit.
inline void nudgeHistory(int16_t& entry, int bonus) {
    const int e = entry;
    entry = static_cast<int16_t>(e + bonus - e * (bonus < 0 ? -bonus : bonus) / historyLimit);
}
