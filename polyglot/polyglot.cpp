// SPDX-License-Identifier: GPL-3.0-or-later
#include "polyglot/polyglot.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int entrySize = 16;
// Entries of one key that are looked at; a sound book has one per legal move.
constexpr int maxKeyEntries = maxMoves;

struct Entry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

int bookFd = -1;
int64_t bookEntries = 0;
std::string bookPath;
// Cleared when the book misses a position of the game, set by a new game.
int bookAsked = 1;

uint64_t readBigEndian(const unsigned char* bytes, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// Entry i of the book; 0 when it cannot be read.
int readEntry(int64_t i, Entry& entry) {
    unsigned char bytes[entrySize];
    if (pread(bookFd, bytes, entrySize, static_cast<off_t>(i * entrySize)) != entrySize) return 0;
    entry.key = readBigEndian(bytes, 8);
    entry.move = static_cast<uint16_t>(readBigEndian(bytes + 8, 2));
    entry.weight = static_cast<uint16_t>(readBigEndian(bytes + 10, 2));
    return 1;
}

// The index of the first entry whose key is not below key.
int64_t firstEntryOf(uint64_t key) {
    int64_t low = 0, high = bookEntries;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        Entry entry;
        if (!readEntry(middle, entry)) return bookEntries;
        if (entry.key < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Reads the whole file once: "" when its keys never fall, else the reason.
std::string checkOrder(int fd) {
    static unsigned char chunk[entrySize * 4096];
    uint64_t last = 0;
    int64_t index = 0;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) return std::string("cannot read it (") + strerror(errno) + ")";
        if (n == 0) return "";
        for (ssize_t at = 0; at + entrySize <= n; at += entrySize, ++index) {
            const uint64_t key = readBigEndian(chunk + at, 8);
            if (key < last)
                return "not a Polyglot book (entry " + std::to_string(index) +
                       " is out of key order)";
            last = key;
        }
        // A short read ends on a whole entry only by chance: read the rest at once.
        if (n % entrySize != 0) {
            const off_t back = static_cast<off_t>(index * entrySize);
            if (lseek(fd, back, SEEK_SET) != back) return "cannot read it";
        }
    }
}

void closeBook() {
    if (bookFd >= 0) close(bookFd);
    bookFd = -1;
    bookEntries = 0;
    bookPath.clear();
}

// Reports through the protocol's channel for messages to the user.
void tellUser(const std::string& text) {
    printf(uciOutput ? "info string %s\n" : "telluser %s\n", text.c_str());
}

std::string wordText(uint16_t word) {
    std::string text;
    text += static_cast<char>('a' + ((word >> 6) & 7));
    text += static_cast<char>('1' + ((word >> 9) & 7));
    text += static_cast<char>('a' + (word & 7));
    text += static_cast<char>('1' + ((word >> 3) & 7));
    const int promotion = (word >> 12) & 7;
    if (promotion != 0) text += promotion <= 4 ? "nbrq"[promotion - 1] : '?';
    return text;
}

} // namespace

uint64_t polyglotKey() {
    // The format's piece order: pawn, knight, bishop, rook, queen, king, each
    // Black then White; indexed by PieceKind.
    static constexpr int kindIndex[8] = {-1, 0, 1, 5, -1, 2, 3, 4};
    uint64_t key = 0;
    for (PieceKind kind : {pawn, knight, bishop, rook, queen, king})
        for (Color c = White; c <= Black; ++c)
            for (Bitboard set = board.pieceBoards[kind] & board.colorBoards[c]; set;) {
                const int piece = 2 * kindIndex[kind] + (c == White ? 1 : 0);
                key ^= polyglotRandoms[64 * piece + popLowest(set)];
            }
    const int flags = board.positionFlags;
    const int rights[4] = {whiteKingSide, whiteQueenSide, blackKingSide, blackQueenSide};
    for (int i = 0; i < 4; ++i)
        if (flags & rights[i]) key ^= polyglotRandoms[polyglotCastleOffset + i];
    const Square passed = flags & 63;
    if (passed != 0) {
        // The pawn that stepped stands beyond the passed square, seen from the mover.
        const Color side = board.sideToMove;
        const Square stepped = side == White ? passed - 8 : passed + 8;
        Bitboard beside = 0;
        if ((stepped & 7) > 0) beside |= squareBit[stepped - 1];
        if ((stepped & 7) < 7) beside |= squareBit[stepped + 1];
        if (beside & board.pieceBoards[pawn] & board.colorBoards[side])
            key ^= polyglotRandoms[polyglotEnPassantOffset + (passed & 7)];
    }
    if (board.sideToMove == White) key ^= polyglotRandoms[polyglotTurnOffset];
    return key;
}

int setPolyglotBook(const std::string& path, std::string& error) {
    closeBook();
    bookAsked = 1;
    error.clear();
    if (path.empty()) return 1;
    // Only a regular file is opened: opening a FIFO would wait for a writer.
    // O_NONBLOCK keeps the open from waiting should a FIFO replace the file
    // after the check.
    struct stat status;
    int fd = -1;
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot open it (" + std::string(strerror(errno)) + ")";
    } else if (!S_ISREG(status.st_mode)) {
        error = "not a file";
    } else if ((fd = open(path.c_str(), O_RDONLY | O_NONBLOCK)) < 0) {
        error = "cannot open it (" + std::string(strerror(errno)) + ")";
    } else if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "not a file";
    } else if (status.st_size == 0) {
        error = "it is empty";
    } else if (status.st_size % entrySize != 0) {
        error = "not a Polyglot book (" + std::to_string(status.st_size) +
                " bytes are no whole number of 16-byte entries)";
    } else {
        error = checkOrder(fd);
    }
    if (!error.empty()) {
        if (fd >= 0) close(fd);
        error = "book " + path + " not used: " + error;
        return 0;
    }
    bookFd = fd;
    bookEntries = status.st_size / entrySize;
    bookPath = path;
    return 1;
}

const std::string& polyglotBookPath() { return bookPath; }

void polyglotNewGame() { bookAsked = 1; }

Move polyglotMove(uint16_t word, const Move* legal, int count) {
    const Square from = (word >> 6) & 63;
    Square to = word & 63;
    const int promotion = (word >> 12) & 7;
    // Promotion pieces by the format's number: knight, bishop, rook, queen.
    static constexpr PieceKind promotionKind[5] = {noPiece, knight, bishop, rook, queen};
    if (word == 0 || promotion > 4 || (word & 0x8000) != 0) return 0;
    const Color side = board.sideToMove;
    PieceKind kind = promotionKind[promotion];
    // The king onto its own rook is castling: to the g- or c-file, or in
    // Chess960 the engine's own word for it, the king onto the rook marked rook.
    const bool ontoOwnRook =
        from == board.kingSquare[side] &&
        (board.colorBoards[side] & board.pieceBoards[rook] & squareBit[to]) != 0;
    if (ontoOwnRook && chess960Castling)
        kind = rook;
    else if (ontoOwnRook)
        to = to > from ? from + 2 : from - 2;
    for (int i = 0; i < count; ++i)
        if (moveFrom(legal[i]) == from && moveTo(legal[i]) == to && movePromotion(legal[i]) == kind)
            return legal[i];
    return 0;
}

int weightedChoice(const uint16_t* weights, int count, uint32_t r) {
    for (int i = 0; i < count; ++i) {
        if (r < weights[i]) return i;
        r -= weights[i];
    }
    return count - 1;
}

// The position's entries must all be legal moves: one that is not means a
// broken book, or another position with the same key, and none is trusted.
Move polyglotBookMove(const Move* legal, int count) {
    if (bookFd < 0 || !bookAsked) return 0;
    const uint64_t key = polyglotKey();
    Move moves[maxKeyEntries];
    uint16_t weights[maxKeyEntries];
    int found = 0;
    uint32_t total = 0;
    Entry entry;
    for (int64_t i = firstEntryOf(key); i < bookEntries && found < maxKeyEntries; ++i) {
        if (!readEntry(i, entry) || entry.key != key) break;
        if (entry.move == 0) continue;
        const Move m = polyglotMove(entry.move, legal, count);
        if (m == 0) {
            tellUser("book " + bookPath + ": " + wordText(entry.move) +
                     " is no legal move here, the book is left for this game");
            found = total = 0;
            break;
        }
        moves[found] = m;
        weights[found++] = entry.weight;
        total += entry.weight;
    }
    if (total == 0) {
        bookAsked = 0;
        return 0;
    }
    return moves[weightedChoice(weights, found, static_cast<uint32_t>(rand()) % total)];
}
