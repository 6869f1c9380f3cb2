// SPDX-License-Identifier: GPL-3.0-or-later
// The data program: the training record's layout, the PGN comments it reads
// scores from, and the real marbeval-datagen and marbeval genfens runs:
// reproducible, resumable, every record a legal position.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "datagen/datagen.h"
#include "engine_process.h"
#include "test_helpers.h"

namespace {

std::string readBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& name, const std::string& bytes, bool append = false) {
    std::ofstream out(name, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

std::vector<TrainingRecord> splitRecords(const std::string& bytes) {
    std::vector<TrainingRecord> records(bytes.size() / recordBytes);
    for (size_t i = 0; i < records.size(); ++i)
        memcpy(records[i].data(), bytes.data() + i * recordBytes, recordBytes);
    return records;
}

// 1 when fen sets up a position a game can reach, with the side to move to play.
bool legalPosition(const std::string& fen) {
    if (!setupPosition(fen.c_str()) || !materialIsPlayable()) return false;
    if (bitCount(board.pieceBoards[king] & board.colorBoards[White]) != 1 ||
        bitCount(board.pieceBoards[king] & board.colorBoards[Black]) != 1)
        return false;
    return checkersOf(board.sideToMove ^ 1) == 0;
}

class Datagen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { buildTables(); }
    void SetUp() override {
        char pattern[] = "/tmp/marbeval-datagen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    // A small self-play run: two workers, a few games at few nodes.
    enginetest::EngineRun generate(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"-o",     file(out), "--nodes", "300",
                                         "--seed", "5",       "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        enginetest::EngineProcess run(args, dir_, MARBEVAL_DATAGEN_BINARY);
        return run.finish(120000);
    }

    std::string dir_;
};

// Each position's record, decoded field by field and back to its FEN, which
// has no castling rights or en-passant square.
TEST_F(Datagen, RecordsRoundTrip) {
    struct Case {
        const char* fen;
        int score, result;
        const char* recordFen;
    };
    const Case cases[] = {
        {startFen, 23, 0, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"},
        {"r3k2r/pppq1ppp/2n2n2/3pp3/1b2P3/2NP1N2/PPPBQPPP/R3K2R b KQkq - 3 9", -75, -1,
         "r3k2r/pppq1ppp/2n2n2/3pp3/1b2P3/2NP1N2/PPPBQPPP/R3K2R b - - 3 9"},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 40, 1,
         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w - - 0 3"},
        {"8/8/4k3/8/2p5/8/B2P4/4K3 b - - 57 70", 31999, 1, "8/8/4k3/8/2p5/8/B2P4/4K3 b - - 57 70"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setupPosition(c.fen)) << c.fen;
        const TrainingRecord r = boardRecord(c.score, c.result, plyIndex() / 2 + 1);
        const RecordFields f = decodeRecord(r);
        EXPECT_EQ(f.occupancy, board.colorBoards[White] | board.colorBoards[Black]) << c.fen;
        EXPECT_EQ(f.score, c.score) << c.fen;
        EXPECT_EQ(f.result, c.result) << c.fen;
        EXPECT_EQ(f.side, board.sideToMove) << c.fen;
        EXPECT_EQ(r[29], 0) << c.fen;
        EXPECT_EQ(recordFen(r), c.recordFen);
        EXPECT_EQ(encodeRecord(f), r) << c.fen;
    }
}

// The bytes themselves, as the trainer reads them: little-endian fields, the
// first piece in the low nibble, clamped scores.
TEST_F(Datagen, RecordLayout) {
    ASSERT_TRUE(setupPosition("4k3/8/8/8/8/8/7r/R3K3 b - - 12 40"));
    const TrainingRecord r = boardRecord(-40000, -1, 40);
    const uint8_t expected[recordBytes] = {0x11, 0x80, 0,  0, 0,  0, 0, 0x10, // a1, e1, h2, e8
                                           0x53, 0xdb, 0,  0, 0,  0, 0, 0,    // R K, r k
                                           0,    0,    0,  0, 0,  0, 0, 0,    0x00, 0x83, // -32000
                                           0xff, 1,    12, 0, 40, 0};
    for (int i = 0; i < recordBytes; ++i) EXPECT_EQ(r[i], expected[i]) << "byte " << i;
}

TEST_F(Datagen, CommentScores) {
    struct Case {
        const char* comment;
        bool found;
        int score;
    };
    const Case cases[] = {
        {"+0.35/12 0.101s", true, 35}, {"-1.20/9 0.052s", true, -120},
        {"0.00/1 0s", true, 0},        {"+0.07/14 0.210s, White wins by adjudication", true, 7},
        {" +2.5/3", true, 250},        {"-M5/20 0.3s", false, 0},
        {"+M1/1 0.001s", false, 0},    {"book", false, 0},
        {"+0.35", false, 0},           {"", false, 0},
    };
    for (const Case& c : cases) {
        int score = 12345;
        EXPECT_EQ(commentScore(c.comment, score), c.found) << c.comment;
        if (c.found) {
            EXPECT_EQ(score, c.score) << c.comment;
        }
    }
}

// cutechess-cli and fastchess PGN: only the engine's own quiet moves with a
// score, the result from the mover's view; games without a result or
// without the engine are left out.
TEST_F(Datagen, PgnBecomesRecords) {
    const std::string pgn =
        "[White \"Marbeval 5.3.2\"]\n[Black \"Opponent\"]\n[Result \"1-0\"]\n\n"
        "1. e4 {book} e5 {book} 2. Nf3 {+0.35/12 0.101s} Nc6 {-0.20/11 0.1s}\n"
        "3. Bb5 {+0.40/12 0.1s} a6 {-0.10/10 0.1s} 4. Bxc6 {+0.50/12 0.1s} dxc6\n"
        "{+0.30/12 0.1s} 5. O-O {+M5/9 0.1s} 1-0\n\n"
        "[White \"Opponent\"]\n[Black \"marbeval dev\"]\n[Result \"1/2-1/2\"]\n"
        "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 60\"]\n[SetUp \"1\"]\n\n"
        "60... Kd7 {-1.50/20 0.010s, nodes,1234} 61. e4 {+1.60/20 0.010s} Ke6 "
        "{-1.40/20 0.010s} 1/2-1/2\n\n"
        "[White \"Marbeval\"]\n[Black \"Opponent\"]\n[Result \"*\"]\n\n"
        "1. e4 {+0.30/10 0.1s} *\n\n"
        "[White \"Other\"]\n[Black \"Opponent\"]\n[Result \"1-0\"]\n\n"
        "1. e4 {+0.30/10 0.1s} 1-0\n";
    std::vector<TrainingRecord> records;
    PgnRecordCounts counts;
    pgnRecords(pgn, "Marbeval", records, counts);
    EXPECT_EQ(counts.games, 4);
    EXPECT_EQ(counts.used, 2);
    EXPECT_EQ(counts.skipped, 2);
    struct Expected {
        const char* fen;
        int score, result;
    };
    const Expected expected[] = {
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w - - 0 2", 35, 1},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w - - 2 3", 40, 1},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 60", -150, 0},
        {"8/3k4/8/8/4P3/8/8/4K3 b - - 0 61", -140, 0},
    };
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i) {
        const RecordFields f = decodeRecord(records[i]);
        EXPECT_EQ(recordFen(records[i]), expected[i].fen) << i;
        EXPECT_EQ(f.score, expected[i].score) << i;
        EXPECT_EQ(f.result, expected[i].result) << i;
    }

    // The program writes the same records from the file.
    writeBytes(file("games.pgn"), pgn);
    enginetest::EngineProcess run({"--from-pgn", file("games.pgn"), "-o", file("pgn.bin")}, dir_,
                                  MARBEVAL_DATAGEN_BINARY);
    const auto done = run.finish(60000);
    ASSERT_EQ(done.status, 0) << done.err;
    std::string bytes;
    for (const TrainingRecord& r : records) bytes.append(r.begin(), r.end());
    EXPECT_EQ(readBytes(file("pgn.bin")), bytes);
}

// Same seed, same games, whatever the number of workers; every record a legal
// position with a score and a result in range.
TEST_F(Datagen, SelfPlayIsReproducibleAndLegal) {
    const auto first = generate("a.bin", {"--threads", "2", "--games", "6"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto second = generate("b.bin", {"--threads", "1", "--games", "6"});
    ASSERT_EQ(second.status, 0) << second.err;
    const std::string a = readBytes(file("a.bin"));
    EXPECT_EQ(a, readBytes(file("b.bin")));
    ASSERT_GT(a.size(), 6u * 10 * recordBytes);
    ASSERT_EQ(a.size() % recordBytes, 0u);

    std::set<int> results;
    for (const TrainingRecord& r : splitRecords(a)) {
        const RecordFields f = decodeRecord(r);
        const std::string fen = recordFen(r);
        EXPECT_TRUE(legalPosition(fen)) << fen;
        EXPECT_EQ(checkersOf(board.sideToMove), 0u) << fen;
        EXPECT_LT(std::abs(f.score), decisiveScore) << fen;
        EXPECT_TRUE(f.result >= -1 && f.result <= 1) << fen;
        EXPECT_EQ(r[29], 0) << fen;
        results.insert(f.result);
    }
    EXPECT_GE(results.size(), 2u); // both sides' views of decided games, or draws
    const std::string state = readBytes(file("a.bin.state"));
    EXPECT_NE(state.find("seed 5\n"), std::string::npos) << state;
    EXPECT_NE(state.find("games 6\n"), std::string::npos) << state;
    EXPECT_NE(state.find("records " + std::to_string(a.size() / recordBytes) + "\n"),
              std::string::npos)
        << state;
}

// A run stopped after three games, with part of a record left at the end of
// its file, goes on with --resume to what one run writes.
TEST_F(Datagen, ResumeCutsAPartialRecordAndGoesOn) {
    ASSERT_EQ(generate("one.bin", {"--threads", "2", "--games", "6"}).status, 0);
    ASSERT_EQ(generate("part.bin", {"--threads", "2", "--games", "3"}).status, 0);
    const std::string part = readBytes(file("part.bin"));
    writeBytes(file("part.bin"), std::string(11, '\x5a'), true);
    const auto resumed = generate("part.bin", {"--threads", "2", "--games", "6", "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const std::string one = readBytes(file("one.bin"));
    EXPECT_EQ(readBytes(file("part.bin")), one);
    EXPECT_EQ(one.compare(0, part.size(), part), 0);
}

// SIGTERM in the middle of a run without a target: the games written so far
// are whole and counted in the state, and --resume goes on to the same file
// that one run to that game writes.
TEST_F(Datagen, StoppedBySigtermAndResumed) {
    const std::string out = file("run.bin");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(MARBEVAL_DATAGEN_BINARY, MARBEVAL_DATAGEN_BINARY, "-o", out.c_str(), "--nodes", "300",
              "--seed", "5", "--threads", "2", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until the state counts a few games (a generous bound only against a hang).
    std::string state;
    for (int wait = 0; wait < 600; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = readBytes(out + ".state");
        const size_t at = state.find("games ");
        if (at != std::string::npos && std::stoi(state.substr(at + 6)) >= 4) break;
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    state = readBytes(out + ".state");
    const int games = std::stoi(state.substr(state.find("games ") + 6));
    const long long records = std::stoll(state.substr(state.find("records ") + 8));
    ASSERT_GE(games, 4) << state;
    EXPECT_EQ(static_cast<long long>(readBytes(out).size()), records * recordBytes);

    const std::string target = std::to_string(games + 2);
    const auto resumed = generate("run.bin", {"--threads", "2", "--games", target, "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    ASSERT_EQ(generate("whole.bin", {"--threads", "1", "--games", target}).status, 0);
    EXPECT_EQ(readBytes(out), readBytes(file("whole.bin")));
}

// An existing file is neither overwritten nor given a second copy of its seed's
// games; another seed is appended after its whole records.
TEST_F(Datagen, AppendTakesAnotherSeedOnly) {
    ASSERT_EQ(generate("x.bin", {"--threads", "2", "--games", "2"}).status, 0);
    const std::string before = readBytes(file("x.bin"));
    EXPECT_EQ(generate("x.bin", {"--games", "2"}).status, 2);
    EXPECT_EQ(generate("x.bin", {"--games", "2", "--append"}).status, 2);
    EXPECT_EQ(generate("x.bin", {"--games", "3", "--resume", "--nodes", "400"}).status, 2);
    EXPECT_EQ(readBytes(file("x.bin")), before);
    const auto appended =
        generate("x.bin", {"--threads", "2", "--games", "2", "--append", "--seed", "6"});
    ASSERT_EQ(appended.status, 0) << appended.err;
    const std::string after = readBytes(file("x.bin"));
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_EQ(after.size() % recordBytes, 0u);
}

// OpenBench's call: N legal, distinct openings, the same for the same seed,
// from random plies or from a book's lines.
TEST_F(Datagen, GenfensPrintsLegalDistinctOpenings) {
    auto genfens = [&](const std::vector<std::string>& args) {
        enginetest::EngineProcess run(args, dir_, MARBEVAL_BINARY);
        return run.finish(60000);
    };
    const auto first = genfens({"genfens 12 seed 4242 book None", "quit"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto again =
        genfens({"setoption name Hash value 16", "genfens 12 seed 4242 book None", "quit"});
    EXPECT_EQ(again.out, first.out);
    EXPECT_NE(genfens({"genfens 12 seed 4243 book None", "quit"}).out, first.out);

    writeBytes(file("book.epd"), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - bm e5;\n"
                                 "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -\n");
    const auto fromBook = genfens({"genfens 6 seed 1 book " + file("book.epd"), "quit"});
    ASSERT_EQ(fromBook.status, 0) << fromBook.err;

    for (const auto* run : {&first, &fromBook}) {
        const auto lines = enginetest::splitLines(run->out);
        ASSERT_EQ(lines.size(), run == &first ? 12u : 6u) << run->out;
        std::set<std::string> fens;
        for (const std::string& line : lines) {
            const std::string prefix = "info string genfens ";
            ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
            const std::string fen = line.substr(prefix.size());
            EXPECT_TRUE(legalPosition(fen)) << fen;
            EXPECT_GT(countMoves(checkersOf(board.sideToMove), board.sideToMove), 0) << fen;
            fens.insert(fen);
        }
        EXPECT_EQ(fens.size(), lines.size());
    }
}

} // namespace
