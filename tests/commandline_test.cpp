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
    EXPECT_EQ(help.out.rfind("Usage: marbeval [--xboard2] [--elo N] [-sd [DEPTH [FEN]]]\n", 0), 0u)
        << help.out;
    for (const char* word :
         {"--version", "--xboard2", "--elo N", "bench", "setboard FEN", "perft",
          "marbevalbook.pgn", "marbeval-book", "-h, --help", "command line is ignored."})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_EQ(help.out.find("feature"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);

    auto shortHelp = run({"-h"}, "xboard\n");
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(shortHelp.err, "");
    EXPECT_EQ(shortHelp.status, 0);
}

// A word that begins with "--" and is none of the engine's is refused on
// standard error with status 2, before anything reaches standard output and
// without reading standard input.
TEST(CommandLine, UnknownDoubleDashWordsAreErrors) {
    for (const char* word : {"--HELP", "--helpx", "--versio", "--sd", "--bench", "--h", "---"}) {
        auto r = run({word, "6"}, "xboard\nquit\n");
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, std::string("marbeval: unknown option ") + word +
                             " (marbeval --help lists them)\n")
            << word;
        EXPECT_EQ(r.status, 2) << word;
    }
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

// Only the exact words are answered; anything else that does not begin with
// "--" (a lone "--" included) stays an ignored command line and the engine
// starts as usual.
TEST(CommandLine, OtherWordsAreStillIgnored) {
    for (const char* word : {"-help", "-H", "-hx", "benchx", "Bench", "--", "-", ""}) {
        auto r = run({word}, "xboard\nquit\n");
        EXPECT_EQ(r.out, featureLine) << word;
        EXPECT_EQ(r.status, 0) << word;
    }
    // Only the first word is checked: after -sd a "--" word is a depth that
    // reads as no number, or a FEN that is no position.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } sdCases[] = {
        {{"-sd", "bench"}, featureLine},
        {{"-sdx", "--5"}, featureLine},
        {{"-sd", "4", "--fen"}, std::string("tellusererror Illegal position\n") + featureLine},
    };
    for (const auto& c : sdCases) {
        auto r = run(c.args, "xboard\nquit\n");
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.status, 0) << c.args[1];
    }
}
