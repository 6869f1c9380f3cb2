// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// Runs the engine with its standard input on a terminal (a pseudo-terminal
// that does not echo), and its standard output on the same terminal or on a
// pipe; sends input and returns the output, without the terminal's carriage
// returns. "no terminal" when none can be had.
std::string runAtTerminal(const std::string& input, bool outputToTerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    const std::string slaveName = ptsname(master);
    // The echo is off before any input can come.
    const int first = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    termios settings;
    if (first < 0 || tcgetattr(first, &settings) != 0) return "no terminal";
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(first, TCSANOW, &settings);
    int out[2];
    if (pipe(out) != 0) return "no terminal";
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(127);
        close(first);
        dup2(slave, 0);
        dup2(outputToTerminal ? slave : out[1], 1);
        close(slave), close(master), close(out[0]), close(out[1]);
        execl(MARBEVAL_BINARY, MARBEVAL_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(first);
    const int from = outputToTerminal ? master : out[0];
    if (write(master, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return "no input";
    std::string text;
    for (;;) {
        pollfd fd = {from, POLLIN, 0};
        if (poll(&fd, 1, 20000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) break; // the end of a pipe, or EIO once the terminal's last user has gone
        text.append(buffer, static_cast<size_t>(n));
    }
    waitpid(pid, nullptr, 0);
    close(master), close(out[0]);
    std::string kept;
    for (char c : text)
        if (c != '\r') kept += c;
    return kept;
}

} // namespace

// A person at a terminal is told what the engine is and how to see its
// commands, once; an interface (standard output or input a pipe) never is.
TEST(CommandLine, GreetsOnlyAtATerminal) {
    const std::string greeting =
        "Marbeval 5.3.2 QV, a chess engine for xboard and UCI: type help for its commands\n";
    EXPECT_EQ(runAtTerminal("quit\n", true), greeting);
    EXPECT_EQ(runAtTerminal("xboard\nquit\n", true), greeting + featureLine);
    EXPECT_EQ(runAtTerminal("quit\n", false), "");
    EXPECT_EQ(run({}, "quit\n").out, "");
    EXPECT_EQ(run({"--xboard2"}, "xboard\nquit\n").out, "");
}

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
         {"--version", "--xboard2", "--elo N", "bench", "setboard FEN", "perft", "marbevalbook.pgn",
          "marbeval-book", "-h, --help", "command line is ignored."})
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
