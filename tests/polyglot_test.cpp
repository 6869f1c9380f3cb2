// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "notation/notation.h"
#include "polyglot/polyglot.h"
#include "protocol/protocol.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using enginetest::moveText;
using enginetest::splitLines;

// A new directory under /tmp for files of the test's own, removed at the end.
class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/marbeval-polyglot-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~Scratch() {
        for (const std::string& name : names_) remove(file(name).c_str());
        rmdir(path_.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes as the file name; returns its path.
    std::string write(const std::string& name, const std::string& bytes) {
        names_.insert(name);
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    // A file that something else makes here, to be removed at the end too.
    std::string keep(const std::string& name) {
        names_.insert(name);
        return file(name);
    }

  private:
    std::string path_;
    std::set<std::string> names_;
};

// One entry as the file holds it: every field big-endian.
std::string entryBytes(uint64_t key, uint16_t move, uint16_t weight, uint32_t learn = 0) {
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(key >> shift);
    bytes += static_cast<char>(move >> 8), bytes += static_cast<char>(move);
    bytes += static_cast<char>(weight >> 8), bytes += static_cast<char>(weight);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(learn >> shift);
    return bytes;
}

// The format's move word of coordinate text (e2e4, a7a8q, e1h1).
uint16_t moveWord(const std::string& text) {
    auto square = [&](size_t i) { return (text[i] - 'a') + 8 * (text[i + 1] - '1'); };
    int promotion = 0;
    if (text.size() > 4) promotion = static_cast<int>(std::string("nbrq").find(text[4])) + 1;
    return static_cast<uint16_t>(promotion << 12 | square(0) << 6 | square(2));
}

// Plays coordinate or algebraic move texts from the position on the board.
void playTexts(const std::vector<std::string>& texts) {
    for (std::string text : texts) {
        const int m = readMoveText(text.data(), board.sideToMove, 0);
        ASSERT_GT(m, 0) << text;
        playGameMove(static_cast<Move>(m));
    }
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string w; in >> w;) result.push_back(w);
    return result;
}

// The key after the moves (coordinate form, blank-separated) from the start.
uint64_t keyAfter(const std::string& moves) {
    setupPosition(startFen);
    playTexts(words(moves));
    return polyglotKey();
}

// A book of the entries (key, move text, weight), sorted by key as the format asks.
std::string bookOf(std::vector<std::tuple<uint64_t, std::string, uint16_t>> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::string bytes;
    for (const auto& [key, move, weight] : entries)
        bytes += entryBytes(key, moveWord(move), weight);
    return bytes;
}

// The games of a PGN file as lists of move texts (move numbers and results
// left out).
std::vector<std::vector<std::string>> pgnGames(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> games(1);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '[') continue;
        for (const std::string& w : words(line)) {
            if (w == "1/2-1/2" || w == "1-0" || w == "0-1" || w == "*") {
                games.emplace_back();
            } else if (w.back() != '.') {
                games.back().push_back(w);
            }
        }
    }
    games.pop_back();
    return games;
}

// Debian's polyglot, or "" when it is not installed.
std::string polyglotProgram() {
    for (const char* path : {"/usr/games/polyglot", "/usr/bin/polyglot"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

std::vector<std::string> linesStarting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : splitLines(out))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

class Polyglot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
    void TearDown() override {
        std::string error;
        setPolyglotBook("", error);
    }
    // Sets the book, which must be usable.
    void useBook(const std::string& path) {
        std::string error;
        ASSERT_EQ(setPolyglotBook(path, error), 1) << error;
    }
    // The book move for the position on the board, and what the engine printed.
    Move bookMove(std::string& printed) {
        genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, 1, 1);
        const int count = moveLists.plyMoveCount[0];
        std::vector<Move> legal(moveLists.plyMoves[0], moveLists.plyMoves[0] + count);
        testing::internal::CaptureStdout();
        const Move m = polyglotBookMove(legal.data(), count);
        printed = testing::internal::GetCapturedStdout();
        return m;
    }
};

} // namespace

// The keys that the format's document lists, for its positions set up from
// FEN and reached by playing its moves from the start.
TEST_F(Polyglot, KeysOfTheFormatsExamples) {
    struct Case {
        const char* fen;
        const char* moves;
        uint64_t key;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", 0x463b96181691fc9cull},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "e2e4",
         0x823c9b50fd114196ull},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e2e4 d7d5",
         0x0756b94461c50fb0ull},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", "e2e4 d7d5 e4e5",
         0x662fafb965db29d4ull},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e2e4 d7d5 e4e5 f7f5",
         0x22a48b5a8e47ff78ull},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", "e2e4 d7d5 e4e5 f7f5 e1e2",
         0x652a607ca3f242c1ull},
        {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
         "e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 0x00fdd303c946bdd9ull},
        {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
         "a2a4 b7b5 h2h4 b5b4 c2c4", 0x3c8123ea7b067637ull},
        {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4",
         "a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 0x5c3f9b829b279560ull},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(polyglotKey(), c.key) << c.fen;
        EXPECT_EQ(keyAfter(c.moves), c.key) << c.moves;
    }
}

// The en-passant file counts only when a pawn of the side to move stands
// beside the pawn that stepped, whether or not taking is legal, and never by
// wrapping round the board's edge.
TEST_F(Polyglot, EnPassantFileOnlyWhenAPawnCanTake) {
    struct Case {
        const char* name;
        const char* with;
        const char* without;
        bool counts;
    } cases[] = {
        {"white pawn beside", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
         "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", true},
        {"black pawn on the other side", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1",
         "4k3/8/8/8/3Pp3/8/8/4K3 b - - 0 1", true},
        {"pinned pawn still counts", "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1",
         "8/8/8/K2pP2r/8/8/8/7k w - - 0 1", true},
        {"no pawn beside", "4k3/8/8/3p4/4P3/8/8/4K3 w - d6 0 1",
         "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", false},
        {"pawn beside of the colour that stepped", "4k3/8/8/3pp3/8/8/8/4K3 w - d6 0 1",
         "4k3/8/8/3pp3/8/8/8/4K3 w - - 0 1", false},
        {"a-file step, pawn on the h-file a rank below", "4k3/8/8/p7/7P/8/8/4K3 w - a6 0 1",
         "4k3/8/8/p7/7P/8/8/4K3 w - - 0 1", false},
        {"h-file step, pawn on the a-file a rank above", "4k3/8/8/p7/7P/8/8/4K3 b - h3 0 1",
         "4k3/8/8/p7/7P/8/8/4K3 b - - 0 1", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.without), 1) << c.name;
        const uint64_t plain = polyglotKey();
        ASSERT_EQ(setupPosition(c.with), 1) << c.name;
        ASSERT_NE(board.positionFlags & 63, 0) << c.name;
        const uint64_t file = polyglotRandoms[polyglotEnPassantOffset + (board.positionFlags & 7)];
        EXPECT_EQ(polyglotKey(), c.counts ? plain ^ file : plain) << c.name;
    }
}

// Entry move words become the engine's legal moves: castling as the king
// taking its rook (or as the king's own step), promotions, en passant; a word
// that names no legal move gives 0.
TEST_F(Polyglot, MoveWordsBecomeLegalMoves) {
    struct Case {
        const char* fen;
        std::string word;
        const char* move; // "" for none
    } cases[] = {
        {startFen, "e2e4", "e2e4"},
        {startFen, "g1f3", "g1f3"},
        {startFen, "e2e5", ""},
        {startFen, "e1h1", ""},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8h8", "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1h1", ""},
        {"4k3/8/8/8/8/8/8/K3R3 w - - 0 1", "e1h1", "e1h1"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", "a7a8q"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", "a7a8n"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", ""},
        {"rnbqkbnr/ppp2ppp/4p3/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", "e5d6", "e5d6"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, 1, 1);
        const Move m =
            polyglotMove(moveWord(c.word), moveLists.plyMoves[0], moveLists.plyMoveCount[0]);
        EXPECT_EQ(m == 0 ? "" : moveText(m), c.move) << c.fen << " " << c.word;
    }
    ASSERT_EQ(setupPosition("4k3/P7/8/8/8/8/8/4K3 w - - 0 1"), 1);
    genMoves(checkersOf(White), White, 0, 1, 1);
    for (uint16_t word : {uint16_t{0}, static_cast<uint16_t>(moveWord("a7a8") | 5 << 12),
                          static_cast<uint16_t>(moveWord("e1e2") | 0x8000)})
        EXPECT_EQ(polyglotMove(word, moveLists.plyMoves[0], moveLists.plyMoveCount[0]), 0u) << word;

    // Chess960 castling is the king onto its rook in the book and in the engine.
    chess960Castling = true;
    struct Castling {
        const char* fen;
        const char* word;
        Color side;
        const char* rook;
    } castlings[] = {
        {"r3k2r/8/8/8/8/8/8/1R2K1R1 w GB - 0 1", "e1g1", White, "g1"},
        {"r3k2r/8/8/8/8/8/8/1R2K1R1 w GB - 0 1", "e1b1", White, "b1"},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R b gb - 0 1", "e8g8", Black, "g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", White, "h1"},
        {"rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1", "b1a1", White, "a1"},
    };
    for (const Castling& c : castlings) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        genMoves(checkersOf(c.side), c.side, 0, 1, 1);
        const Move expected = chess960CastlingMove(c.side, enginetest::sq(c.rook));
        EXPECT_NE(expected, 0u) << c.fen << " " << c.word;
        EXPECT_EQ(polyglotMove(moveWord(c.word), moveLists.plyMoves[0], moveLists.plyMoveCount[0]),
                  expected)
            << c.fen << " " << c.word;
    }
    chess960Castling = false;
}

// A draw lands on each index as often as its weight says; weights of 0 are
// never drawn.
TEST_F(Polyglot, WeightedChoiceFollowsTheWeights) {
    struct Case {
        std::vector<uint16_t> weights;
        std::vector<int> indexOfDraw; // for r = 0, 1, 2, ...
    } cases[] = {
        {{1}, {0}},
        {{1, 0, 3}, {0, 2, 2, 2}},
        {{0, 2, 0, 1}, {1, 1, 3}},
        {{65535, 1}, {}},
    };
    for (const Case& c : cases)
        for (size_t r = 0; r < c.indexOfDraw.size(); ++r)
            EXPECT_EQ(weightedChoice(c.weights.data(), static_cast<int>(c.weights.size()),
                                     static_cast<uint32_t>(r)),
                      c.indexOfDraw[r])
                << r;
    const uint16_t wide[] = {65535, 1};
    EXPECT_EQ(weightedChoice(wide, 2, 65534), 0);
    EXPECT_EQ(weightedChoice(wide, 2, 65535), 1);

    // Through the book: 1 and 3 drawn about one to three in 4000 moves.
    Scratch dir;
    const uint64_t start = keyAfter("");
    useBook(dir.write("w.bin", bookOf({{start, "e2e4", 1}, {start, "d2d4", 3}})));
    srand(12345);
    std::map<std::string, int> drawn;
    std::string printed;
    for (int i = 0; i < 4000; ++i) {
        polyglotNewGame();
        const Move m = bookMove(printed);
        ASSERT_NE(m, 0u);
        ++drawn[moveText(m)];
    }
    EXPECT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(drawn["d2d4"], 3000, 150);
}

// Files that are no book are refused with the reason, and no book is left
// set; a usable file afterwards is taken.
TEST_F(Polyglot, FilesThatAreNoBookAreRefused) {
    Scratch dir;
    std::string random;
    uint32_t seed = 2463534242u;
    for (int i = 0; i < 4096; ++i) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        random += static_cast<char>(seed);
    }
    const std::string good = bookOf({{1, "e2e4", 1}, {1, "d2d4", 1}, {7, "g1f3", 1}});
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.file("missing.bin"), "cannot open it (No such file or directory)"},
        {dir.path(), "not a file"},
        {dir.write("empty.bin", ""), "it is empty"},
        {dir.write("short.bin", good.substr(0, 40)),
         "not a Polyglot book (40 bytes are no whole number of 16-byte entries)"},
        {dir.write("unsorted.bin", entryBytes(9, moveWord("e2e4"), 1) +
                                       entryBytes(9, moveWord("d2d4"), 1) +
                                       entryBytes(3, moveWord("g1f3"), 1)),
         "not a Polyglot book (entry 2 is out of key order)"},
        {dir.write("random.bin", random), "not a Polyglot book (entry 1 is out of key order)"},
        {dir.write("text.pgn", "[White \"x\"]\n1.e4 e5 *\n"),
         "not a Polyglot book (22 bytes are no whole number of 16-byte entries)"},
    };
    for (const Case& c : cases) {
        useBook(dir.write("good.bin", good));
        std::string error;
        EXPECT_EQ(setPolyglotBook(c.path, error), 0) << c.path;
        EXPECT_EQ(error, "book " + c.path + " not used: " + c.reason);
        EXPECT_EQ(polyglotBookPath(), "");
        setupPosition(startFen);
        std::string printed;
        EXPECT_EQ(bookMove(printed), 0u) << c.path;
        EXPECT_EQ(printed, "");
    }
    useBook(dir.write("good.bin", good));
    EXPECT_EQ(polyglotBookPath(), dir.file("good.bin"));
}

// Once a position of the game is missing, the book is not asked again until a
// new game; an entry that is no legal move is reported and ends the book for
// the game the same way.
TEST_F(Polyglot, AMissEndsTheBookForTheGame) {
    Scratch dir;
    const uint64_t start = keyAfter("");
    const uint64_t later = keyAfter("e2e4 e7e5 g1f3 b8c6");
    useBook(dir.write("b.bin", bookOf({{start, "e2e4", 1}, {later, "f1b5", 1}})));
    std::string printed;
    keyAfter("e2e4 e7e5 g1f3 b8c6");
    EXPECT_EQ(moveText(bookMove(printed)), "f1b5");
    keyAfter("e2e4 e7e5");
    EXPECT_EQ(bookMove(printed), 0u);
    keyAfter("e2e4 e7e5 g1f3 b8c6");
    EXPECT_EQ(bookMove(printed), 0u);
    polyglotNewGame();
    EXPECT_EQ(moveText(bookMove(printed)), "f1b5");
    EXPECT_EQ(printed, "");

    const std::string path =
        dir.write("i.bin", bookOf({{start, "e2e4", 1}, {start, "e2e5", 1}, {later, "f1b5", 1}}));
    useBook(path);
    setupPosition(startFen);
    uciOutput = 0;
    EXPECT_EQ(bookMove(printed), 0u);
    EXPECT_EQ(printed, "telluser book " + path +
                           ": e2e5 is no legal move here, the book is left for this "
                           "game\n");
    keyAfter("e2e4 e7e5 g1f3 b8c6");
    EXPECT_EQ(bookMove(printed), 0u);
    EXPECT_EQ(printed, "");
    uciOutput = 1;
    polyglotNewGame();
    setupPosition(startFen);
    EXPECT_EQ(bookMove(printed), 0u);
    EXPECT_EQ(printed, "info string book " + path +
                           ": e2e5 is no legal move here, the book is left for this game\n");
    uciOutput = 0;

    // Entries of weight 0 are never played; with no other, the position is missed.
    useBook(
        dir.write("z.bin", bookOf({{start, "e2e4", 0}, {start, "d2d4", 2}, {later, "f1b5", 0}})));
    setupPosition(startFen);
    EXPECT_EQ(moveText(bookMove(printed)), "d2d4");
    keyAfter("e2e4 e7e5 g1f3 b8c6");
    EXPECT_EQ(bookMove(printed), 0u);
    keyAfter("");
    EXPECT_EQ(bookMove(printed), 0u);
}

// A book that polyglot make-book makes from the games in tests/polyglot: the
// engine plays one of the book's moves in every position of those games, as
// White and as Black, in both protocols.
TEST_F(Polyglot, PlaysTheMovesOfABookMadeByPolyglot) {
    const std::string program = polyglotProgram();
    if (program.empty())
        GTEST_SKIP() << "Debian's polyglot is not installed (tools/install-deps.sh installs it)";
    Scratch dir;
    const std::string pgn = MARBEVAL_SOURCE_DIR "/tests/polyglot/lines.pgn";
    const std::string book = dir.keep("lines.bin");
    const std::string command =
        program + " make-book -pgn " + pgn + " -bin " + book + " -min-game 1 >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << command;

    // The moves of the games by the key of the position they were played in.
    std::map<uint64_t, std::set<std::string>> bookMoves;
    struct Position {
        std::string moves; // coordinate moves from the start
        uint64_t key;
    };
    std::vector<Position> positions;
    for (const std::vector<std::string>& game : pgnGames(pgn)) {
        setupPosition(startFen);
        std::string moves;
        for (std::string text : game) {
            const uint64_t key = polyglotKey();
            const int m = readMoveText(text.data(), board.sideToMove, 0);
            ASSERT_GT(m, 0) << text;
            bookMoves[key].insert(moveText(static_cast<Move>(m)));
            positions.push_back({moves, key});
            moves += (moves.empty() ? "" : " ") + moveText(static_cast<Move>(m));
            playGameMove(static_cast<Move>(m));
        }
    }
    ASSERT_EQ(pgnGames(pgn).size(), 8u);
    ASSERT_GT(positions.size(), 100u);

    std::string uci = "uci\nsetoption name BookFile value " + book + "\n";
    std::string xboard = "xboard\n";
    for (const Position& p : positions) {
        uci +=
            "position startpos" + (p.moves.empty() ? "" : " moves " + p.moves) + "\ngo depth 2\n";
        std::string lines = p.moves.empty() ? "" : p.moves + "\n";
        for (char& c : lines)
            if (c == ' ') c = '\n';
        xboard += "new\nforce\n" + lines + "sd 2\ngo\n";
    }
    for (int pass = 0; pass < 2; ++pass) {
        const bool isUci = pass == 0;
        const enginetest::EngineRun run =
            isUci ? enginetest::runEngine(uci, {}, dir.path(), 120000)
                  : enginetest::runEngine(xboard, {"--book", book}, dir.path(), 120000);
        const std::vector<std::string> played =
            linesStarting(run.out, isUci ? "bestmove " : "move ");
        ASSERT_EQ(played.size(), positions.size()) << run.out.substr(0, 2000);
        EXPECT_TRUE(linesStarting(run.out, isUci ? "info depth" : " 1 ").empty());
        if (isUci)
            EXPECT_EQ(linesStarting(run.out, "info string book move ").size(), positions.size());
        else
            EXPECT_EQ(linesStarting(run.out, "kibitz W: 0 Nodes: 0 ").size(), positions.size());
        std::set<char> sides;
        for (size_t i = 0; i < positions.size(); ++i) {
            const std::string move = words(played[i])[1];
            EXPECT_EQ(bookMoves[positions[i].key].count(move), 1u)
                << (isUci ? "UCI" : "xboard") << " after '" << positions[i].moves << "': " << move;
            sides.insert(words(positions[i].moves).size() % 2 == 0 ? 'w' : 'b');
        }
        EXPECT_EQ(sides.size(), 2u);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// What the user sees: the option and the commands set the book, files that are
// no book are reported in each protocol's form and the engine plays on, a miss
// ends the book for the game, and a new game, a set-up position or another
// game line asks it again.
TEST_F(Polyglot, ProtocolsSetTheBookAndReportBadFiles) {
    Scratch dir;
    const uint64_t start = keyAfter("");
    const uint64_t later = keyAfter("e2e4 e7e5 g1f3 b8c6");
    const std::string book = dir.write("b.bin", bookOf({{start, "e2e4", 1}, {later, "f1b5", 1}}));
    const std::string missing = dir.file("none.bin");
    const std::string illegal = dir.write("i.bin", bookOf({{start, "e1e2", 1}}));
    const std::string noBook =
        "book " + missing + " not used: cannot open it (No such file or directory)";
    const std::string fourPlies = "position startpos moves e2e4 e7e5 g1f3 b8c6\ngo depth 1\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> expected; // info string, telluser and move lines
    } cases[] = {
        {{},
         "uci\nsetoption name BookFile value " + book + "\nposition startpos\ngo depth 1\n",
         {"info string book move e2e4", "bestmove e2e4"}},
        {{},
         "uci\nsetoption name BookFile value " + missing + "\nposition startpos\ngo depth 1\n",
         {"info string " + noBook, "bestmove"}},
        {{},
         "uci\nsetoption name BookFile value " + illegal + "\nposition startpos\ngo depth 1\n",
         {"info string book " + illegal +
              ": e1e2 is no legal move here, the book is left for this game",
          "bestmove"}},
        {{},
         "uci\nsetoption name BookFile value " + book + "\nsetoption name OwnBook value false\n" +
             fourPlies,
         {"bestmove"}},
        {{},
         "uci\nsetoption name BookFile value " + book +
             "\nsetoption name BookFile value <empty>\n" + fourPlies,
         {"bestmove"}},
        {{"--book", book}, "uci\n" + fourPlies, {"info string book move f1b5", "bestmove f1b5"}},
        // A miss, then the same game: no book; another game line or a new game: book.
        {{"--book", book},
         "uci\nposition startpos moves e2e4 e7e5\ngo depth 1\n" + fourPlies,
         {"bestmove", "bestmove"}},
        {{"--book", book},
         "uci\nposition startpos moves e2e4 e7e5\ngo depth 1\nucinewgame\n" + fourPlies,
         {"bestmove", "info string book move f1b5", "bestmove f1b5"}},
        {{"--book", book},
         "uci\nposition startpos moves e2e4 e7e5\ngo depth 1\nposition startpos moves d2d4\n" +
             fourPlies,
         {"bestmove", "info string book move f1b5", "bestmove f1b5"}},
        {{"--book", book}, "new\ngo\n", {"move e2e4"}},
        {{}, "book " + book + "\nnew\ngo\n", {"move e2e4"}},
        {{}, "book  " + book + " \r\nnew\ngo\n", {"move e2e4"}},
        {{"--book", book}, "book\nnew\nsd 1\ngo\n", {"move"}},
        {{"--book", missing}, "new\nsd 1\ngo\n", {"telluser " + noBook, "move"}},
        {{}, "book " + missing + "\nnew\nsd 1\ngo\n", {"telluser " + noBook, "move"}},
        {{"-sd", "1", "--book", illegal},
         "go\n",
         {"telluser book " + illegal +
              ": e1e2 is no legal move here, the book is left for this game",
          "move"}},
        {{},
         "bookx\nbook" + book + "\n",
         {"UNKNOWN COMMAND: bookx", "UNKNOWN COMMAND: book" + book}},
        {{"--book", book},
         "new\nforce\ne2e4\ne7e5\nsd 1\ngo\nforce\nundo\ng1f3\nb8c6\ngo\n",
         {"move", "move"}},
        {{"--book", book},
         "new\nforce\ne2e4\ne7e5\nsd 1\ngo\nnew\nforce\ne2e4\ne7e5\ng1f3\nb8c6\ngo\n",
         {"move", "move f1b5"}},
        {{"--book", book},
         "new\nforce\ne2e4\ne7e5\nsd 1\ngo\nforce\n"
         "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\ngo\n",
         {"move", "move f1b5"}},
    };
    for (const Case& c : cases) {
        const enginetest::EngineRun run = enginetest::runEngine(c.input, c.args, dir.path());
        // Messages, and the moves: a book move in full, a searched one by its
        // first word (a UCI book move follows its info line, an xboard one has
        // a summary of no nodes).
        std::vector<std::string> seen;
        bool fromBook = false;
        for (const std::string& line : splitLines(run.out)) {
            if (line.rfind("info string book move ", 0) == 0) {
                fromBook = true;
            } else if (line.rfind("bestmove ", 0) == 0) {
                seen.push_back(fromBook ? line : "bestmove");
                fromBook = false;
                continue;
            } else if (line.rfind("move ", 0) == 0) {
                seen.push_back(line);
                continue;
            } else if (line.rfind("kibitz ", 0) == 0 && !seen.empty()) {
                if (line.find(" Nodes: 0 ") == std::string::npos) seen.back() = "move";
                continue;
            }
            if (line.rfind("info string", 0) == 0 || line.rfind("telluser", 0) == 0 ||
                line.rfind("UNKNOWN", 0) == 0)
                seen.push_back(line);
        }
        EXPECT_EQ(seen, c.expected) << c.input;
        EXPECT_EQ(run.status, 0) << c.input;
    }
}
