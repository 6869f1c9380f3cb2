// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

enginetest::EngineRun run(const std::vector<std::string>& args, const std::string& input,
                          int timeoutMs = 20000) {
    const enginetest::WorkDir dir;
    return enginetest::runEngine(input, args, dir.path(), timeoutMs);
}

// The name in the feature line: myname="...".
std::string featureName() {
    const std::string line = featureLine;
    const size_t from = line.find("myname=\"") + 8;
    return line.substr(from, line.find('"', from) - from);
}

} // namespace

// Both print without reading standard input: a waiting "xboard" gets no answer.
TEST(CommandLine, VersionAndHelpPrintAndExit) {
    auto version = run({"--version"}, "xboard\n");
    EXPECT_EQ(version.out, featureName() + "\n");
    EXPECT_EQ(version.out, "Marbeval 5.3.2 QV\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);

    auto help = run({"--help", "ignored"}, "xboard\n");
    EXPECT_EQ(help.out.rfind("Usage: marbeval [-sd [DEPTH [FEN]]]\n", 0), 0u) << help.out;
    for (const char* word : {"--version", "bench", "setboard FEN", "perft", "marbevalbook.pgn",
                             "marbeval-book", "Any other command line is ignored."})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(help.out.find("feature"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
}

// The count is the search benchmark's signature. Lines waiting on standard
// input must not stop its searches.
TEST(CommandLine, BenchPrintsTheSignature) {
    auto r = run({"bench"}, "xboard\ngo\nquit\n", 600000);
    const std::string head = "Nodes searched: 10838211\nNodes/second: ";
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    const std::string speed = r.out.substr(head.size());
    ASSERT_FALSE(speed.empty());
    EXPECT_EQ(speed.find_first_not_of("0123456789"), speed.size() - 1) << speed;
    EXPECT_EQ(speed.back(), '\n');
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Only the exact words are answered; anything else stays an ignored command
// line and the engine starts as usual.
TEST(CommandLine, OtherWordsAreStillIgnored) {
    for (const char* word :
         {"--HELP", "-help", "--helpx", "--versio", "benchx", "Bench", "-h", ""}) {
        auto r = run({word}, "xboard\nquit\n");
        EXPECT_EQ(r.out, featureLine) << word;
        EXPECT_EQ(r.status, 0) << word;
    }
    auto r = run({"-sd", "bench"}, "xboard\nquit\n");
    EXPECT_EQ(r.out, featureLine);
}
