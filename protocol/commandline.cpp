// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "notation/notation.h"
#include "protocol/protocol.h"

namespace {

constexpr const char* versionText = "Marbeval 5.3.2 QV";

constexpr const char* helpText =
    "Usage: marbeval [--xboard2] [--elo N] [-sd [DEPTH [FEN]]]\n"
    "       marbeval --nnue|--strong [--xboard2] [--elo N] [-sd [DEPTH [FEN]]]\n"
    "       marbeval -h | --help | --version | [--nnue|--strong] bench\n"
    "\n"
    "A chess engine for the xboard protocol (and UCI, after the line \"uci\"): a\n"
    "GUI such as xboard starts it and talks to it over standard input and\n"
    "output, or you type commands to it in a terminal, one per line.\n"
    "\n"
    "  -sd [DEPTH [FEN]]  search to DEPTH plies (default 32) without a clock\n"
    "                     limit; with FEN (one argument), set up that position\n"
    "                     and play neither side until \"go\"\n"
    "  --xboard2          speak the xboard protocol 2 after \"protover 2\": ping,\n"
    "                     analysis, memory, cores and the engine's options\n"
    "  --nnue             evaluate with the learned network (the option Use NNUE)\n"
    "  --strong           full strength: the learned network and the full-strength\n"
    "                     search (the options Use NNUE and Strong Search); these\n"
    "                     words and --xboard2 come first, in any order\n"
    "  --book FILE        (anywhere) play the openings from FILE, a Polyglot\n"
    "                     (.bin) book; the command \"book FILE\" does the same\n"
    "  --elo N            play at a rating of N (0: at full strength), see UCI_Elo\n"
    "  -h, --help         print this help and exit\n"
    "  --version          print the name and version and exit\n"
    "  bench              search the benchmark positions to fixed depths, print\n"
    "                     the node count and the speed, and exit (after --nnue or\n"
    "                     --strong: a node count of their own)\n"
    "Another word that begins with \"--\" is an error (exit status 2); any other\n"
    "command line is ignored.\n"
    "\n"
    "Commands:\n"
    "  new  go  force  undo  remove  setboard FEN  quit\n"
    "  sd DEPTH  st SECONDS  time CENTISECONDS  level MOVES BASE INCREMENT\n"
    "  post  nopost  hard  easy  perft  divide  xboard  elo RATING\n"
    "  d (the board and its FEN)  eval (the evaluation, term by term)\n"
    "  help (the commands)\n"
    "  uci (the UCI protocol from then on; d, eval, bench and help there too)\n"
    "  moves as e2e4, e7e8q, Nf3, exd5, e8=Q or O-O\n"
    "\n"
    "Opening book: the file marbevalbook.pgn in the working directory, read at\n"
    "start-up and at every \"new\"; marbeval-book makes one from PGN games.\n";

// Builds what the search needs; the book is left alone, so the benchmark runs
// the same searches whatever the working directory holds.
int runBench() {
    buildTables();
    const SearchBenchResult r = runSearchBenchmark();
    const double perSecond = r.seconds > 0 ? r.nodes / r.seconds : 0;
    printf("Nodes searched: %llu\n", static_cast<unsigned long long>(r.nodes));
    printf("Nodes/second: %.0f\n", perSecond);
    return 0;
}

} // namespace

void greetAtTerminal() {
#if !defined(__EMSCRIPTEN__)
    if (isatty(0) == 1 && isatty(1) == 1)
        printf("%s, a chess engine for xboard and UCI: type help for its commands\n", versionText);
#endif
}

int answerCommandLine(int argc, char** argv) {
    if (argc < 2) return -1;
    if (const int genfens = answerGenfens(argc, argv); genfens >= 0) return genfens;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)
        return fputs(helpText, stdout), 0;
    if (strcmp(argv[1], "--version") == 0) return printf("%s\n", versionText), 0;
    if (strcmp(argv[1], "bench") == 0) return runBench();
    // Applied with the rest of the command line once the engine is up.
    int elo = 0;
    if (strcmp(argv[1], "--elo") == 0) {
        if (argc >= 3 && readInt(argv[2], elo) != nullptr) return -1;
        fprintf(stderr, "marbeval: --elo needs a rating (0 for full strength)\n");
        return 2;
    }
    if (strncmp(argv[1], "--", 2) == 0 && argv[1][2] != 0) {
        fprintf(stderr, "marbeval: unknown option %s (marbeval --help lists them)\n", argv[1]);
        return 2;
    }
    return -1;
}
