// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// Five games as the runners write them: an opponent that disconnects, a win,
// a draw, a time loss of the engine and a loss.
const char* const games = R"([Event "g"]
[White "Marbeval-2"]
[Black "GNU Chess"]
[Result "1-0"]
[Termination "abandoned"]

1. e4 {Black disconnects} 1-0

[Event "g"]
[White "GNU Chess"]
[Black "Marbeval-2"]
[Result "0-1"]

1. f3 e5 2. g4 Qh4# {Black mates} 0-1

[Event "g"]
[White "GNU Chess"]
[Black "Marbeval-2"]
[Result "1/2-1/2"]

1. e4 e5 {Draw by repetition} 1/2-1/2

[Event "g"]
[White "Marbeval-2"]
[Black "GNU Chess"]
[Result "0-1"]

1. e4 {White loses on time} 0-1

[Event "g"]
[White "Marbeval-2"]
[Black "GNU Chess"]
[Result "0-1"]

1. e4 e5 {Black mates} 0-1
)";

// Runs a routine of tools/match-runner.sh on the games in a file, for the
// engine named Marbeval-2.
std::string runRoutine(const std::string& call) {
    const enginetest::WorkDir dir;
    const std::string pgn = dir.path() + "/games.pgn";
    FILE* file = fopen(pgn.c_str(), "w");
    if (file == nullptr) return "";
    fputs(games, file);
    fclose(file);
    const std::string script = ". '" MARBEVAL_SOURCE_DIR "/tools/match-runner.sh' && " + call +
                               " '" + pgn + "' Marbeval-2";
    enginetest::EngineProcess shell({"-c", script}, dir.path(), "/bin/bash");
    return shell.finish(20000).out;
}

} // namespace

// The match scripts count an opponent's crash or lost connection apart, not as
// a win of the engine, and the engine's own abnormal losses apart as well.
TEST(MatchScripts, OpponentCrashesAreCountedApart) {
    EXPECT_EQ(runRoutine("matchTally"),
              "Marbeval-2: 1 wins, 1 losses, 1 draws in 3 games that ended normally; opponent "
              "crashed, disconnected or forfeited: 1; engine: 1; unfinished: 0\n");
    EXPECT_EQ(runRoutine("matchFaults"), "2 1\n");
}
