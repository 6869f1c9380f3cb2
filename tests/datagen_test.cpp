// SPDX-License-Identifier: GPL-3.0-or-later
// The data program: the training record's layout, the PGN comments it reads
// scores from, and the real marbeval-datagen and marbeval genfens runs:
// reproducible, resumable, every record a legal position.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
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
    const std::string huge = "+" + std::string(400, '9') + ".5/3";
    struct Case {
        const char* comment;
        bool found;
        int score;
    };
    const Case cases[] = {
        {"+0.35/12 0.101s", true, 35},
        {"-1.20/9 0.052s", true, -120},
        {"0.00/1 0s", true, 0},
        {"+0.07/14 0.210s, White wins by adjudication", true, 7},
        {" +2.5/3", true, 250},
        {"-M5/20 0.3s", false, 0},
        {"+M1/1 0.001s", false, 0},
        {"book", false, 0},
        {"+0.35", false, 0},
        {"", false, 0},
        // The record's range, and scores far beyond it that would overflow.
        {"+320.00/5", true, 32000},
        {"-320.00/5", true, -32000},
        {"-320.01/5", false, 0},
        {"-21474836.48/12", false, 0},
        {"+42949673.00/9", false, 0},
        {huge.c_str(), false, 0},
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

// Games from a FEN tag that no game reaches are left out before a move is
// played (the moves could take a king), and scores beyond the record's range
// give no record.
TEST_F(Datagen, PgnImpossiblePositionsAndScoresGiveNoRecords) {
    const std::string tags = "[White \"Marbeval\"]\n[Black \"Marbeval\"]\n[Result \"0-1\"]\n";
    struct Case {
        std::string game;
        int skipped;
        const char* what;
    };
    const Case cases[] = {
        {tags +
             "[FEN \"k7/8/8/8/8/8/8/K6r b - - 0 1\"]\n\n1... Rxa1 {+5.00/3} 2. Kb2 {-9.00/3} 0-1\n",
         1, "the side that just moved in check"},
        {tags + "[FEN \"P3k3/8/8/8/8/8/8/4K3 w - - 0 1\"]\n\n1. Kd2 {+1.00/5} Kd7 {-1.00/5} 0-1\n",
         1, "a pawn on the eighth rank"},
        {tags + "[FEN \"4k3/8/8/8/8/8/8/4K2p w - - 0 1\"]\n\n1. Kd2 {+1.00/5} Kd7 {-1.00/5} 0-1\n",
         1, "a pawn on the first rank"},
        {tags + "\n1. e4 {-21474836.48/12} e5 {+42949673.00/9} 2. Nf3 {+320.01/9} 0-1\n", 0,
         "scores beyond the record's range"},
    };
    for (const Case& c : cases) {
        std::vector<TrainingRecord> records;
        PgnRecordCounts counts;
        pgnRecords(c.game, "Marbeval", records, counts);
        EXPECT_EQ(counts.games, 1) << c.what;
        EXPECT_EQ(counts.skipped, c.skipped) << c.what;
        EXPECT_EQ(counts.badMoves, 0) << c.what;
        EXPECT_TRUE(records.empty()) << c.what << ": " << recordFen(records[0]);
    }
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

// A state that does not fit its file, or whose numbers do not read, is
// refused, and the file is left whole.
TEST_F(Datagen, ResumeRefusesAStateThatDoesNotFitItsFile) {
    ASSERT_EQ(generate("part.bin", {"--threads", "2", "--games", "3"}).status, 0);
    const std::string part = readBytes(file("part.bin"));
    const std::string state = readBytes(file("part.bin.state"));
    auto replaced = [&](const std::string& key, const std::string& value) {
        std::istringstream in(state);
        std::string edited;
        for (std::string line; std::getline(in, line);)
            edited += (line.rfind(key + " ", 0) == 0 ? key + " " + value : line) + "\n";
        return edited;
    };
    const std::string cases[] = {
        replaced("records", "576460752303423488"), // times 32 wraps to 0
        replaced("records", std::to_string(part.size() / recordBytes + 1)),
        replaced("records", "99999999999999999999"),
        replaced("games", "-3"),
        replaced("games", "18446744073709551615"),
        replaced("seed", "5x"),
        replaced("base", std::to_string(part.size() / recordBytes + 1)),
        state.substr(0, state.find("games ")), // games, records and base missing
        state + "games 2\n",
    };
    for (const std::string& edited : cases) {
        writeBytes(file("part.bin.state"), edited);
        const auto resumed = generate("part.bin", {"--games", "6", "--resume"});
        EXPECT_EQ(resumed.status, 2) << edited;
        EXPECT_NE(resumed.err.find("part.bin"), std::string::npos) << resumed.err;
        ASSERT_EQ(readBytes(file("part.bin")), part) << edited;
    }
    writeBytes(file("part.bin.state"), state);
    EXPECT_EQ(generate("part.bin", {"--games", "4", "--resume"}).status, 0);
}

// SIGTERM in the middle of a run without a target, to the parent alone or to
// its whole process group (as timeout and service managers send it): the
// games written so far are whole and counted in the state, the exit is clean,
// and --resume goes on to the same file that one run to that game writes.
TEST_F(Datagen, StoppedBySigtermAndResumed) {
    for (const bool group : {false, true}) {
        const std::string out = file(group ? "group.bin" : "run.bin");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            execl(MARBEVAL_DATAGEN_BINARY, MARBEVAL_DATAGEN_BINARY, "-o", out.c_str(), "--nodes",
                  "300", "--seed", "5", "--threads", "2", "--quiet", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        // Until the state counts a few games (a generous bound only against a hang).
        std::string state;
        for (int wait = 0; wait < 600; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            state = readBytes(out + ".state");
            const size_t at = state.find("games ");
            if (at != std::string::npos && std::stoi(state.substr(at + 6)) >= 4) break;
        }
        // Sent to a group, the signal may reach the workers before the parent.
        if (group) {
            std::istringstream children(readBytes("/proc/" + std::to_string(pid) + "/task/" +
                                                  std::to_string(pid) + "/children"));
            int workers = 0;
            for (pid_t worker; children >> worker; ++workers) kill(worker, SIGTERM);
            EXPECT_EQ(workers, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ASSERT_EQ(kill(group ? -pid : pid, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << group;
        EXPECT_EQ(WEXITSTATUS(status), 0) << group;

        state = readBytes(out + ".state");
        const int games = std::stoi(state.substr(state.find("games ") + 6));
        const long long records = std::stoll(state.substr(state.find("records ") + 8));
        ASSERT_GE(games, 4) << state;
        EXPECT_EQ(static_cast<long long>(readBytes(out).size()), records * recordBytes);

        const std::string target = std::to_string(games + 2);
        const auto resumed = generate(out.substr(dir_.size() + 1),
                                      {"--threads", "2", "--games", target, "--resume"});
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        ASSERT_EQ(generate("whole.bin", {"--threads", "1", "--games", target}).status, 0);
        EXPECT_EQ(readBytes(out), readBytes(file("whole.bin"))) << group;
        std::filesystem::remove(file("whole.bin"));
        std::filesystem::remove(file("whole.bin.state"));
    }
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

// Numbers that do not read are refused before anything runs, --hours as
// --nodes is: a plain positive number of hours, a fraction allowed.
TEST_F(Datagen, BadNumbersAreRefused) {
    const std::vector<std::string> cases[] = {
        {"--nodes", "5k"}, {"--hours", "2m"}, {"--hours", "0.5h"}, {"--hours", "abc"},
        {"--hours", "-1"}, {"--hours", "0"},  {"--hours", "1e3"},  {"--hours", "inf"},
        {"--hours", ""},   {"--hours"},
    };
    for (const std::vector<std::string>& c : cases) {
        std::vector<std::string> args = {"-o", file("no.bin"), "--games", "1"};
        args.insert(args.end(), c.begin(), c.end());
        enginetest::EngineProcess run(args, dir_, MARBEVAL_DATAGEN_BINARY);
        const auto done = run.finish(30000);
        EXPECT_EQ(done.status, 2) << c[0] << " " << (c.size() > 1 ? c[1] : "");
        EXPECT_NE(done.err.find("marbeval-datagen: " + c[0] + " needs a"), std::string::npos)
            << done.err;
        EXPECT_FALSE(std::filesystem::exists(file("no.bin")));
    }
    const auto fraction = generate("half.bin", {"--games", "1", "--hours", "0.5"});
    EXPECT_EQ(fraction.status, 0) << fraction.err;
}

// The progress line and --stats name whose results they give: the games'
// from White's view, and the records' by White's view and by the side to
// move. A record whose result byte is not -1, 0 or 1 is counted apart.
TEST_F(Datagen, ResultSharesAreLabelledAndBadResultsCounted) {
    enginetest::EngineProcess run(
        {"-o", file("s.bin"), "--nodes", "300", "--seed", "5", "--games", "2", "--threads", "1"},
        dir_, MARBEVAL_DATAGEN_BINARY);
    const auto made = run.finish(60000);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("% draws "), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("  white wins "), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("% black wins "), std::string::npos) << made.err;

    auto stats = [&] {
        enginetest::EngineProcess s({"--stats", file("s.bin")}, dir_, MARBEVAL_DATAGEN_BINARY);
        return s.finish(30000);
    };
    const auto whole = stats();
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("\nresults (White's view) white wins "), std::string::npos)
        << whole.out;
    EXPECT_NE(whole.out.find("\nresults (side to move) wins "), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find("bad results"), std::string::npos) << whole.out;

    // Two records of a drawn game, White and Black to move, and two spoilt ones.
    ASSERT_TRUE(setupPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    TrainingRecord draw = boardRecord(0, 0, 1);
    writeBytes(file("s.bin"), std::string(draw.begin(), draw.end()));
    draw[27] = 1;
    writeBytes(file("s.bin"), std::string(draw.begin(), draw.end()), true);
    for (const uint8_t spoilt : {uint8_t{5}, uint8_t{0x80}}) {
        TrainingRecord bad = draw;
        bad[26] = spoilt;
        writeBytes(file("s.bin"), std::string(bad.begin(), bad.end()), true);
    }
    const auto spoilt = stats();
    ASSERT_EQ(spoilt.status, 0) << spoilt.err;
    EXPECT_NE(spoilt.out.find("records 4\n"), std::string::npos) << spoilt.out;
    EXPECT_NE(spoilt.out.find("white wins 0.0% draws 100.0% black wins 0.0%\n"), std::string::npos)
        << spoilt.out;
    EXPECT_NE(spoilt.out.find("wins 0.0% draws 100.0% losses 0.0%\n"), std::string::npos)
        << spoilt.out;
    EXPECT_NE(spoilt.out.find("bad results 2 records"), std::string::npos) << spoilt.out;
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

// A book that is no regular file, or a seed that is no number, is refused at
// once; a book of one lopsided position still gives its lines, bounded in
// the searches each may cost, and says that they repeat.
TEST_F(Datagen, GenfensRefusesBadArgumentsAndBoundsItsRedraws) {
    auto genfens = [&](const std::string& command) {
        enginetest::EngineProcess run({command, "quit"}, dir_, MARBEVAL_BINARY);
        return run.finish(60000);
    };
    const std::string fifo = file("book.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string command;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"genfens 2 seed 1 book /dev/zero", 1, "book /dev/zero is not a file"},
        {"genfens 2 seed 1 book " + fifo, 1, "book " + fifo + " is not a file"},
        {"genfens 2 seed 1 book " + dir_, 1, "book " + dir_ + " is not a file"},
        {"genfens 2 seed x book None", 2, "seed x is no number"},
        {"genfens 2 seed -4 book None", 2, "seed -4 is no number"},
        {"genfens 2 seed 99999999999999999999 book None", 2, "is no number"},
        {"genfens 2 seed 1 book None plies x", 2, "plies x is no number"},
        {"genfens 2 seed 1 book None limit -3", 2, "limit -3 is no number"},
        {"genfens -5 seed 1 book None", 2, "genfens needs a count"},
    };
    for (const Case& c : cases) {
        const auto run = genfens(c.command);
        EXPECT_FALSE(run.timedOut) << c.command;
        EXPECT_EQ(run.status, c.status) << c.command;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.command << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.command;
    }

    writeBytes(file("one.epd"), "4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1\n");
    const auto one = genfens("genfens 2 seed 1 book " + file("one.epd") + " plies 0");
    EXPECT_FALSE(one.timedOut);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "info string genfens 4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1\n"
                       "info string genfens 4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1\n");
    EXPECT_NE(one.err.find("1 of 2 openings repeat an earlier one, 2 score beyond the limit"),
              std::string::npos)
        << one.err;
}

} // namespace
