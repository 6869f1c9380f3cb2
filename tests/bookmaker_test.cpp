// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bookmaker/bookmaker.h"
#include "notation/notation.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// Checks the PGN-to-book maker at three levels: the text it returns in process, what the engine's
// loader makes of that text, and the finished program run as a child process. PGN goes in as a
// string, comes back as book text, messages and a summary, and the move lines picked from the book
// are compared with expected ones. Where the loader or the engine is the judge, those lines are
// replayed on the global board to get coordinate moves. That board is shared, so a replay begins
// by resetting it.
const std::string engineWhite = "[White \"Marbeval 5.3.2 QV\"]\n[Black \"Someone\"]\n";
const std::string engineBlack = "[White \"Someone\"]\n[Black \"Marbeval 5.3.2 QV\"]\n";

// What one run over a PGN text gives: the book itself, the messages about cut games, and the
// closing count line.
struct Made {
    std::string book;
    std::string notes;
    std::string summary;
};

Made make(const std::string& pgn) {
    Made made;
    // Fresh counts for every call, so one case's games don't add to the next one's summary.
    BookCounts counts;
    addToBook(pgn, "games.pgn", made.book, counts, made.notes);
    made.summary = summaryLine(counts);
    return made;
}

// The lines of text that begin with prefix.
std::vector<std::string> linesStarting(const std::string& text, char prefix) {
    // With prefix '1' this gives one entry per kept game, because a game's moves stand on a single
    // line that opens with "1." while tag lines open with '['.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == prefix) lines.push_back(line);
    return lines;
}

// The moves of a book line in coordinate form, replayed from the start.
std::vector<std::string> coordinateMoves(const std::string& moveLine) {
    // Resets the global board and leaves it at the position where the replay ended, so a caller
    // can't count on the board it had before.
    setupPosition(startFen);
    std::vector<std::string> moves;
    std::istringstream in(moveLine);
    for (std::string word; in >> word && word != "*";) {
        // The number is joined to White's move: "10.O-O-O" has its dot at index 2, so three
        // characters go and "O-O-O" is left. Black's moves have no dot and pass unchanged.
        const size_t dot = word.find('.');
        if (dot != std::string::npos) word.erase(0, dot + 1);
        char text[64];
        snprintf(text, sizeof text, "%s", word.c_str());
        const int m = readMoveText(text, board.sideToMove, 0);
        // A move that can't be read ends the replay without a failure here. Callers notice the
        // short list through its length or through the move expected after its end.
        if (m <= 0) return moves;
        moves.push_back(enginetest::moveText(static_cast<Move>(m)));
        // Applying the move is given the mover's colour, and the side to move is flipped
        // separately afterwards; without the flip the next word would be read for the wrong
        // colour.
        applyMove(static_cast<Move>(m), board.sideToMove);
        board.sideToMove ^= 1;
    }
    return moves;
}

class BookMaker : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, since the tests read and play moves inside this
    // process.
    static void SetUpTestSuite() { buildTables(); }
};

} // namespace

// Each way of writing PGN gives the same kind of book line; the summary counts
// what was kept. Check marks are not written; the loader does not need them.
TEST_F(BookMaker, PgnForms) {
    // The summary counts plies after cutting, over all kept games: the rival case keeps 9 and 8
    // plies, hence 17. There 5.Nbd2 needs its file because the knights on b3 and f3 both reach d2,
    // and 4.N1f3 needs its rank because both knights stand on the g-file. A game whose first move
    // fails is counted as left out, not as cut.
    struct Case {
        const char* name;
        std::string pgn;
        std::vector<std::string> moveLines;
        std::string summary;
    } cases[] = {
        {"move numbers with a blank, over several lines",
         engineWhite + "\n1. e4 e5 2. Nf3\nNc6 3.\nBb5 a6 1-0\n",
         {"1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 *"},
         "1 games read, 1 kept with 6 plies"},
        {"numbers joined to moves, and Black's own numbers",
         engineWhite + "1.e4 1...e5 2.Nf3 2... Nc6 *",
         {"1.e4 e5 2.Nf3 Nc6 *"},
         "1 games read, 1 kept with 4 plies"},
        {"comments in braces and after a semicolon",
         engineWhite + "1. e4 {best by test;\n 2. d4?} e5 ; 2. Qh5 in a comment\n"
                       "2. Nf3 {[%clk 0:05]} Nc6 *",
         {"1.e4 e5 2.Nf3 Nc6 *"},
         "1 games read, 1 kept with 4 plies"},
        {"nested variations with comments and brackets",
         engineWhite + "1. e4 (1. d4 d5 (1... Nf6 {a ) in (here} 2. c4) 2. c4) e5 (;)\n) 2. Nf3 *",
         {"1.e4 e5 2.Nf3 *"},
         "1 games read, 1 kept with 3 plies"},
        {"glyphs, marks and results",
         engineWhite + "1. e4 $1 e5!? 2. Nf3 $14 d6 ? 3. Bc4 Bg4 4. Nc3 g6?? 5. Nxe5! Bxd1 "
                       "6. Bxf7+ Ke7 7. Nd5# 1-0",
         {"1.e4 e5 2.Nf3 d6 3.Bc4 Bg4 4.Nc3 g6 5.Nxe5 Bxd1 6.Bxf7 Ke7 7.Nd5 *"},
         "1 games read, 1 kept with 13 plies"},
        {"castling with zeros and letters, en passant",
         engineBlack + "1. e4 Nf6 2. e5 d5 3. exd6 e.p. Bf5 4. Nf3 Nc6 5. Be2 Qd7 6. 0-0 0-0-0 *",
         {"1.e4 Nf6 2.e5 d5 3.exd6 Bf5 4.Nf3 Nc6 5.Be2 Qd7 6.O-O O-O-O *"},
         "1 games read, 1 kept with 12 plies"},
        {"coordinate and long algebraic moves",
         engineWhite + "1. e2e4 e7-e5 2. Ng1-f3 Nb8-c6 3. Bf1-b5 a7a6 4. Bb5xc6 *",
         {"1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 4.Bxc6 *"},
         "1 games read, 1 kept with 7 plies"},
        {"promotions with and without '='",
         engineWhite + "1. e4 f5 2. exf5 g6 3. fxg6 Bg7 4. gxh7 Kf8 5. hxg8N Kxg8 *\n" +
             engineWhite + "1. e4 f5 2. exf5 g6 3. fxg6 Bg7 4. gxh7 Kf8 5. hxg8=Q+ Rxg8 *",
         {"1.e4 f5 2.exf5 g6 3.fxg6 Bg7 4.gxh7 Kf8 5.hxg8=N Kxg8 *",
          "1.e4 f5 2.exf5 g6 3.fxg6 Bg7 4.gxh7 Kf8 5.hxg8=Q Rxg8 *"},
         "2 games read, 2 kept with 20 plies"},
        {"a rival that reaches the same square gets the file or the rank written",
         engineWhite + "1. d4 d5 2. Nf3 Nf6 3. Nbd2 e6 4. Nb3 Nbd7 5. Nbd2 *\n" + engineWhite +
             "1. Nc3 Nc6 2. Ne4 Ne5 3. Ng5 Ng4 4. N1f3 N8f6 *",
         {"1.d4 d5 2.Nf3 Nf6 3.Nbd2 e6 4.Nb3 Nbd7 5.Nbd2 *",
          "1.Nc3 Nc6 2.Ne4 Ne5 3.Ng5 Ng4 4.N1f3 N8f6 *"},
         "2 games read, 2 kept with 17 plies"},
        {"the engine against itself, and a tag other than the players'",
         "[White \"Marbeval\"]\n[Black \"Marbeval\"]\n1. e4 e5 *\n\n[Event \"Marbeval test\"]\n"
         "1. d4 *",
         {"1.e4 e5 *", "1.d4 *"},
         "2 games read, 2 kept with 3 plies"},
        {"a game without the engine",
         "[White \"A\"]\n[Black \"B\"]\n1. e4 e5 *",
         {},
         "1 games read, 0 kept with 0 plies; left out: 1 without the engine"},
        {"games from a set-up position or of a variant",
         engineWhite + "[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n1. e4 *\n" +
             engineWhite + "[Variant \"fischerandom\"]\n1. e4 *\n" + engineWhite +
             "[Variant \"Standard\"]\n1. e4 *",
         {"1.e4 *"},
         "3 games read, 1 kept with 1 plies; left out: 2 from a set-up position or another "
         "variant"},
        {"an illegal move cuts the game before it",
         engineWhite + "1. e4 e5 2. Ke3 Nc6 3. Nf3 *",
         {"1.e4 e5 *"},
         "1 games read, 1 kept with 2 plies (1 cut at an unreadable move)"},
        {"an unreadable move cuts it too",
         engineWhite + "1. e4 e5 2. Nf3 Zz9 3. Bb5 *",
         {"1.e4 e5 2.Nf3 *"},
         "1 games read, 1 kept with 3 plies (1 cut at an unreadable move)"},
        {"a pawn capture without its file is not read as a push",
         engineWhite + "1. e4 xd5 *",
         {"1.e4 *"},
         "1 games read, 1 kept with 1 plies (1 cut at an unreadable move)"},
        {"an illegal first move leaves the game out",
         engineBlack + "1. e5 e5 *",
         {},
         "1 games read, 0 kept with 0 plies; left out: 1 without a readable first move"},
        {"tags alone",
         engineWhite + "\n",
         {},
         "1 games read, 0 kept with 0 plies; left out: 1 without a readable first move"},
    };
    for (const Case& c : cases) {
        const Made made = make(c.pgn);
        // Non-fatal checks, so one failing form still lets the remaining ones run; the name tells
        // which it was.
        EXPECT_EQ(made.summary, c.summary) << c.name;
        EXPECT_EQ(linesStarting(made.book, '1'), c.moveLines) << c.name;
    }
}

// The 32-ply limit, and a game that runs on past it: what comes later is not
// read, so a bad move there does not count as a cut.
TEST_F(BookMaker, AtMostThirtyTwoPlies) {
    // Four plies that bring both knights home again, so the sequence stays legal for any length.
    const char* shuffle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    std::string moves, expected;
    for (int ply = 0; ply < 40; ++ply) {
        if (ply % 2 == 0) moves += std::to_string(ply / 2 + 1) + ". ";
        moves += std::string(shuffle[ply % 4]) + " ";
        // Plies 0 to 31 are expected, ending in "16.Ng1 Ng8 "; the input goes on through move 20,
        // and the unreadable move is therefore numbered 21.
        if (ply >= 32) continue;
        if (ply % 2 == 0) expected += std::to_string(ply / 2 + 1) + ".";
        expected += std::string(shuffle[ply % 4]) + " ";
    }
    const Made made = make(engineWhite + moves + "21. Zz9 *");
    EXPECT_EQ(made.summary, "1 games read, 1 kept with 32 plies");
    // The numbers 10 to 16 also begin with '1', so a book line wrapped before one of them would
    // show up as an extra entry.
    EXPECT_EQ(linesStarting(made.book, '1'), std::vector<std::string>{expected + "*"});
    EXPECT_EQ(made.notes, "");
}

// Tags are written back one per line in their order, escapes kept; a tag too
// long for the loader's reads is left out. Separators between games need not
// be results: a tag after move text starts the next game.
TEST_F(BookMaker, TagsAndGameSeparation) {
    const std::string longValue(300, 'x');
    // Puts a UTF-8 byte order mark, CRLF line ends, escaped quotes and backslash, and a '%' line
    // into one text. The first game has no result, so only the second Black tag ends it.
    const std::string pgn = "\xef\xbb\xbf[Event \"Say \\\"hi\\\" \\\\ \"]\r\n[Site \"" + longValue +
                            "\"]\r\n[White \"Marbeval 5.3.2 QV\"]\r\n\r\n1. e4 e5\r\n"
                            "% an escape line: 2. Qh5\r\n[Black \"Marbeval 5.3.2 QV\"]\n1. d4 *\n";
    const Made made = make(pgn);
    // Compares the whole book, blank lines included. The first game gets its "*" although the
    // source had none, and the 300-character Site tag is gone.
    EXPECT_EQ(made.book, "[Event \"Say \\\"hi\\\" \\\\ \"]\n[White \"Marbeval 5.3.2 QV\"]\n\n"
                         "1.e4 e5 *\n\n"
                         "[Black \"Marbeval 5.3.2 QV\"]\n\n1.d4 *\n\n");
    EXPECT_EQ(made.summary, "2 games read, 2 kept with 3 plies");
}

// Every book the maker writes loads as written: the loader finds the same
// colours and replays the same moves, with no message.
TEST_F(BookMaker, TheLoaderReadsWhatItWrites) {
    const std::string pgn =
        engineWhite + "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 *\n" + engineBlack +
        "1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. Qc2 O-O 5. a3 Bxc3+ "
        "6. Qxc3 b6 7. Bg5 Bb7 8. f3 h6 9. Bh4 d5 *\n" +
        "[White \"A\"]\n1. e4 *\n" +
        "[White \"Marbeval\"]\n[Black \"Marbeval\"]\n1. c4 e5 2. Nc3 *\n";
    const Made made = make(pgn);
    const enginetest::WorkDir dir(made.book);
    std::string out, err;
    enginetest::loadBookIn(dir, out, err);
    // A fatal failure inside a helper returns only from that helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");

    const auto lines = linesStarting(made.book, '1');
    ASSERT_EQ(lines.size(), 3u);
    // The game between two others is left out, so the fourth game becomes index 2. With the engine
    // on both sides it is expected as a Black game, which makes the totals one White and two
    // Black.
    const int colours[] = {White, Black, Black};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(bookGameSide(g), colours[g]) << g;
        const auto moves = coordinateMoves(lines[g]);
        for (size_t p = 0; p < moves.size(); ++p)
            EXPECT_EQ(enginetest::moveText(bookGameMove(g, static_cast<int>(p))), moves[p])
                << g << " " << p;
        // The entry just past the last move must be 0. This catches a loader that holds extra
        // moves, and also a replay that stopped early.
        EXPECT_EQ(bookGameMove(g, static_cast<int>(moves.size())), 0u) << g;
    }
    EXPECT_EQ(bookGamesOfSide(White), 1);
    EXPECT_EQ(bookGamesOfSide(Black), 2);
}

// The real PGN that xboard saved in a match: the program makes a book of both
// games, and the engine started beside it plays all its moves from the book,
// as White and as Black, without searching.
TEST_F(BookMaker, AnXboardSavedMatchBecomesTheBook) {
    const std::string games =
        std::string(MARBEVAL_SOURCE_DIR) + "/tests/bookmaker/xboard-saved.pgn";
    enginetest::EngineProcess maker({games}, "", MARBEVAL_BOOK_BINARY);
    const auto made = maker.finish(60000);
    ASSERT_EQ(made.status, 0) << made.err;
    // The summary goes to standard error even on success, leaving standard output as pure book
    // text. Two games at the 32-ply limit give 64.
    EXPECT_EQ(made.err, "marbeval-book: 2 games read, 2 kept with 64 plies\n");
    const enginetest::WorkDir dir(made.out);
    const auto lines = linesStarting(made.out, '1');
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 24), "1.d4 Nc6 2.d5 Ne5 3.f4 N");
    EXPECT_NE(lines[1].find(" 10.O-O-O Be6 "), std::string::npos) << lines[1];

    // The colour doubles as the index of the game: the engine has White in the first and Black in
    // the second.
    for (int engine = White; engine <= Black; ++engine) {
        const auto moves = coordinateMoves(lines[engine]);
        ASSERT_EQ(moves.size(), 32u);
        // The opponent's moves, up to the last one the engine answers from the book.
        std::string input = "sd 1\n";
        if (engine == White) input += "go\n";
        // As White, "go" brings out ply 0 and the replies sent are plies 1, 3 to 29; as Black,
        // plies 0, 2 to 30 are sent. Either way the engine answers 16 times. Sending ply 31 would
        // ask for a move beyond the book.
        for (size_t p = engine == White ? 1 : 0; p < 31; p += 2) input += moves[p] + "\n";
        input += "quit\n";
        const auto played = enginetest::runEngine(input, {}, dir.path());
        std::string expected;
        // The zero counters after every move show that it came without a search.
        for (size_t p = engine; p < 32; p += 2)
            expected += "move " + moves[p] +
                        "\n\nkibitz W: 0 Nodes: 0 QNodes: 0 Evals: 0 cs: 0 "
                        "knps: 0\n";
        EXPECT_EQ(played.out, expected) << (engine == White ? "as White" : "as Black");
        EXPECT_EQ(played.err, "");
    }
}

// Files that cannot be read are reported and the others still used; "-" and
// no file at all read standard input; each cut game is named by its line.
TEST_F(BookMaker, ProgramArgumentsAndMessages) {
    const enginetest::WorkDir workDir;
    const std::string& dir = workDir.path();
    const std::string pgn = engineWhite + "1. e4 e5 *\n\n" + engineWhite + "1. e4 e5 2. Ke3 *\n";
    // The missing file comes first, so the test also shows that its failure doesn't stop standard
    // input from being read.
    enginetest::EngineProcess missing({"missing.pgn", "-"}, dir, MARBEVAL_BOOK_BINARY);
    missing.send(pgn);
    const auto r = missing.finish(60000);
    // The unreadable file alone causes status 1: the run below has the same cut game and ends with
    // 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "marbeval-book: missing.pgn: No such file or directory\n"
                     "marbeval-book: <stdin>:5: move \"Ke3\" after 2 plies is not a legal move; "
                     "the plies before it are kept\n"
                     "marbeval-book: 2 games read, 2 kept with 4 plies (1 cut at an unreadable "
                     "move)\n");
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(linesStarting(r.out, '1'), (std::vector<std::string>{"1.e4 e5 *", "1.e4 e5 *"}));

    enginetest::EngineProcess plain({}, dir, MARBEVAL_BOOK_BINARY);
    plain.send(pgn);
    const auto p = plain.finish(60000);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, r.out);

    enginetest::EngineProcess help({"--help"}, dir, MARBEVAL_BOOK_BINARY);
    const auto h = help.finish(60000);
    EXPECT_EQ(h.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the first
    // line and leaves the rest of the help text free.
    EXPECT_EQ(h.out.rfind("Usage: marbeval-book [GAMES.pgn...] > marbevalbook.pgn\n", 0), 0u);
}
