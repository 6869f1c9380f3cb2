// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the in-process tests: squares and moves as text, the key
// recomputed from the boards, a snapshot of the position, a search with helper
// threads, checks on the move text in the engine's output, and the Syzygy
// tables beside the checkout.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "notation/notation.h"

namespace enginetest {

// The square named by the first two characters of text, such as "e4".
inline Square sq(const char* text) { return (text[0] - 'a') + 8 * (text[1] - '1'); }

// A move in coordinate form, with a lower-case promotion letter (e2e4, b7a8n);
// Chess960 castling as the king taking its rook (e1h1).
inline std::string moveText(Move m) {
    std::string s;
    s += static_cast<char>('a' + (moveFrom(m) & 7));
    s += static_cast<char>('1' + (moveFrom(m) >> 3));
    s += static_cast<char>('a' + (moveTo(m) & 7));
    s += static_cast<char>('1' + (moveTo(m) >> 3));
    if (movePromotion(m) && movePiece(m) == pawn)
        s += static_cast<char>(pieceLetters[movePromotion(m)] + 32);
    return s;
}

// pieceKey recomputed from the boards.
inline uint64_t pieceKeyFromScratch() {
    uint64_t key = 0;
    for (PieceKind kind = 1; kind < 8; ++kind)
        for (Color c = White; c <= Black; ++c)
            for (Bitboard set = board.pieceBoards[kind] & board.colorBoards[c]; set;)
                key ^= zobristKeys[popLowest(set) + 64 * kind + 512 * c];
    return key;
}

// The board and its scalars: what making and taking back a move, a search or
// an evaluation must leave as they found it.
struct BoardState {
    Bitboard pieces[8], colours[2];
    int kings[2], side, flags, counter, balance;
    uint64_t key;

    static BoardState take() {
        BoardState s;
        std::memset(&s, 0, sizeof s); // padding too, since operator== compares bytes
        std::memcpy(s.pieces, board.pieceBoards, sizeof s.pieces);
        std::memcpy(s.colours, board.colorBoards, sizeof s.colours);
        std::memcpy(s.kings, board.kingSquare, sizeof s.kings);
        s.side = board.sideToMove, s.flags = board.positionFlags, s.counter = board.moveCounter;
        s.balance = board.materialBalance, s.key = board.pieceKey;
        return s;
    }
    bool operator==(const BoardState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// A new working directory under /tmp, holding the book file when given its
// content (else no book file is found there); removed again at the end.
class WorkDir {
  public:
    explicit WorkDir(const std::string& book = "") {
        char pattern[] = "/tmp/marbeval-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path_ = pattern;
        if (book.empty()) return;
        FILE* f = fopen(bookFile().c_str(), "wb");
        if (f == nullptr) return;
        fwrite(book.data(), 1, book.size(), f);
        fclose(f);
    }
    ~WorkDir() {
        if (path_.empty()) return;
        remove(bookFile().c_str());
        rmdir(path_.c_str());
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& path() const { return path_; }
    std::string bookFile() const { return path_ + "/" + bookFileName; }

  private:
    std::string path_;
};

// Runs loadBook from inside dir, as the engine does at every new game, and
// keeps what it printed on standard output and standard error.
inline void loadBookIn(const WorkDir& dir, std::string& out, std::string& err) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loadBook();
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
}

// Searches the position set up as the iterations of a game search do, to
// depths 1 .. depth, with threads - 1 helper threads beside this one; leaves
// the scores in searchThread.iterationScore and one thread set again.
inline void searchWithHelpers(int threads, int depth) {
    threadCount = threads;
    clearHelperCounts();
    const Color side = board.sideToMove;
    const Bitboard checkers = checkersOf(side);
    startHelpers(checkers, side);
    for (int d = 1; d <= depth; ++d) {
        searchThread.iterationDepth = d;
        searchThread.scoreDropFlag = 0;
        searchThread.iterationScore[d] =
            pvSearch(checkers, side, d, 0, -mateBound, mateBound, 1, 0);
    }
    stopHelpers();
    threadCount = 1;
}

// The lines of text, without their newlines.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A move in coordinate form: from and to squares, then an optional lower-case
// promotion letter (e2e4, b7a8n).
inline bool isCoordinateMove(const std::string& text) {
    auto square = [&](size_t i) {
        return text[i] >= 'a' && text[i] <= 'h' && text[i + 1] >= '1' && text[i + 1] <= '8';
    };
    if (text.size() != 4 && text.size() != 5) return false;
    if (!square(0) || !square(2)) return false;
    return text.size() == 4 || std::string("nbrq").find(text[4]) != std::string::npos;
}

// One or more coordinate moves, each followed by one blank.
inline bool isMoveList(const std::string& text) {
    if (text.empty() || text.back() != ' ') return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t blank = text.find(' ', start);
        if (!isCoordinateMove(text.substr(start, blank - start))) return false;
        start = blank + 1;
    }
    return true;
}

// The 3-4-piece Syzygy tables beside the checkout (or beside the folder of
// worktrees), or "" when there are none.
inline std::string tablesBesideTheCheckout() {
    struct stat st;
    for (const char* up : {"/../shared/data/syzygy", "/../../shared/data/syzygy"}) {
        const std::string path = MARBEVAL_SOURCE_DIR + std::string(up);
        if (stat((path + "/KQvK.rtbw").c_str(), &st) == 0) return path;
    }
    return "";
}

} // namespace enginetest
