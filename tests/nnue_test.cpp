// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nnue/layers.h"
#include "protocol/options.h"
#include "search/search.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// The hidden width of the network built into the program, from its header.
uint32_t builtInWidth() {
    size_t size = 0;
    const unsigned char* bytes = builtInNetwork(size);
    if (size < 16) return 0;
    return bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t{bytes[15]} << 24;
}

// The built-in network in use, the designed evaluation on, and the tables
// built, as every test here starts and leaves it. A build of another width
// than the built-in network's cannot use it, and skips.
class Nnue : public testing::Test {
  protected:
    void SetUp() override {
        buildTables();
        if (builtInWidth() != networkHidden)
            GTEST_SKIP() << "the built-in network has " << builtInWidth()
                         << " hidden sums, this build " << networkHidden;
        std::string error;
        ASSERT_TRUE(loadBuiltInNetwork(error)) << error;
        networkEnabled = false;
    }
    void TearDown() override {
        std::string error;
        loadBuiltInNetwork(error);
        networkEnabled = false;
        chess960Castling = false;
        networkUsesAvx2 = processorHasAvx2();
    }
};

// The built-in network's bytes, to alter.
std::vector<unsigned char> builtInBytes() {
    size_t size = 0;
    const unsigned char* bytes = builtInNetwork(size);
    return std::vector<unsigned char>(bytes, bytes + size);
}

void putU32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The payload's CRC-32, bit by bit, written into the header.
void resealChecksum(std::vector<unsigned char>& bytes) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 40; i < bytes.size(); ++i) {
        c ^= bytes[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    putU32(bytes, 36, c ^ 0xffffffffu);
}

// Offset of output weight i in the file.
size_t outputWeightAt(int i) {
    return 40 + 2 * size_t{networkInputs} * networkHidden + 2 * networkHidden + 2 * size_t(i);
}

// A file under /tmp holding bytes, removed again at the end.
class TempFile {
  public:
    explicit TempFile(const std::vector<unsigned char>& bytes) {
        char pattern[] = "/tmp/marbeval-nnue-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) return;
        path_ = pattern;
        if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) < 0) path_.clear();
        close(fd);
    }
    ~TempFile() {
        if (!path_.empty()) remove(path_.c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::vector<std::string> said;
void keepSaid(const std::string& text) { said.push_back(text); }

// The sums kept for ply equal those made from the board.
testing::AssertionResult sumsMatchTheBoard(int ply) {
    NetworkSums scratch;
    computeSums(scratch);
    if (std::memcmp(&scratch, &networkStack.plies[ply], sizeof scratch) == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the sums of ply " << ply << " differ from the board's";
}

// The position with ranks mirrored and colours swapped: White's pieces become
// Black's on the mirrored squares, the other side moves, rights and the
// en-passant square follow.
std::string mirroredFen(const std::string& fen) {
    std::vector<std::string> fields;
    for (size_t start = 0; start <= fen.size();) {
        const size_t blank = fen.find(' ', start);
        fields.push_back(fen.substr(start, blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    auto swapCase = [](std::string s) {
        for (char& c : s) c = isupper(c) ? tolower(c) : toupper(c);
        return s;
    };
    std::vector<std::string> ranks;
    for (size_t start = 0;;) {
        const size_t slash = fields[0].find('/', start);
        ranks.push_back(fields[0].substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string placement;
    for (int r = static_cast<int>(ranks.size()) - 1; r >= 0; --r)
        placement += swapCase(ranks[r]) + (r > 0 ? "/" : "");
    std::string castling = fields[2] == "-" ? "-" : swapCase(fields[2]);
    std::string passant = fields[3];
    if (passant != "-") passant[1] = passant[1] == '3' ? '6' : '3';
    return placement + " " + (fields[1] == "w" ? "b" : "w") + " " + castling + " " + passant + " " +
           fields[4] + " " + fields[5];
}

// Every legal move of side, as the search generates them at ply.
std::vector<Move> legalMoves(Color side, int ply) {
    genMoves(checkersOf(side), side, ply, 1, 1);
    return std::vector<Move>(moveLists.plyMoves[ply],
                             moveLists.plyMoves[ply] + moveLists.plyMoveCount[ply]);
}

// The engine's output names a "bestmove" that is legal in fen.
void expectLegalBestMove(const std::string& out, const std::string& fen) {
    const size_t at = out.find("bestmove ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string best = out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
    ASSERT_TRUE(setupPosition(fen.c_str()));
    bool legal = false;
    for (Move m : legalMoves(board.sideToMove, 0)) legal = legal || enginetest::moveText(m) == best;
    EXPECT_TRUE(legal) << best;
}

bool isSpecial(Move m) {
    const PieceKind piece = movePiece(m);
    return (piece == king &&
            (movePromotion(m) != noPiece || ((moveFrom(m) ^ moveTo(m)) & 3) == 2)) ||
           (piece == pawn && movePromotion(m) != noPiece) || moveCaptured(m) == enPassantPawn;
}

} // namespace

// Random games from positions rich in castling, en passant and promotions:
// after every move, and after every move taken back, the sums the search
// would use equal those made from scratch. Scores are asked only every few
// plies, so the sums catch up over several moves at once.
TEST_F(Nnue, IncrementalSumsEqualAFullRefreshThroughRandomGames) {
    struct Start {
        const char* fen;
        bool chess960;
    };
    const Start starts[] = {
        {startFen, false},
        {"r3k2r/pppq1ppp/2nbbn2/3pp3/3PP3/2NBBN2/PPPQ1PPP/R3K2R w KQkq - 0 1", false},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", false},
        {"r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 0 1", true},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", true},
    };
    std::mt19937 random(20240611);
    int castles = 0, chess960Castles = 0, passants = 0, promotions = 0, underPromotions = 0;
    int takeBacks = 0;
    for (const Start& start : starts) {
        chess960Castling = start.chess960;
        for (int game = 0; game < 12; ++game) {
            ASSERT_TRUE(setupPosition(start.fen)) << start.fen;
            Color side = board.sideToMove;
            refreshNetworkSums(0);
            std::vector<Move> made;
            for (int step = 0; step < 120; ++step) {
                const int ply = static_cast<int>(made.size());
                const std::vector<Move> moves = legalMoves(side, ply);
                if (moves.empty() || ply + 1 >= maxPly) break;
                if (ply > 0 && random() % 5 == 0) {
                    // Take one back: the parent's sums must still be right.
                    retractMove(made.back(), side ^ 1);
                    made.pop_back();
                    side ^= 1;
                    networkScore(side, ply - 1);
                    ASSERT_TRUE(sumsMatchTheBoard(ply - 1)) << start.fen;
                    ++takeBacks;
                    continue;
                }
                std::vector<Move> special;
                for (Move m : moves)
                    if (isSpecial(m)) special.push_back(m);
                const Move move = !special.empty() && random() % 2 == 0
                                      ? special[random() % special.size()]
                                      : moves[random() % moves.size()];
                if (movePiece(move) == king && movePromotion(move) != noPiece)
                    ++chess960Castles;
                else if (movePiece(move) == king && ((moveFrom(move) ^ moveTo(move)) & 3) == 2)
                    ++castles;
                if (moveCaptured(move) == enPassantPawn) ++passants;
                if (movePiece(move) == pawn && movePromotion(move) != noPiece)
                    ++(movePromotion(move) == queen ? promotions : underPromotions);
                noteNetworkMove(ply + 1, move);
                applyMove(move, side);
                made.push_back(move);
                side ^= 1;
                if (random() % 3 == 0) continue;
                networkScore(side, ply + 1);
                ASSERT_TRUE(sumsMatchTheBoard(ply + 1))
                    << start.fen << " after " << enginetest::moveText(move);
            }
        }
    }
    EXPECT_GT(castles, 0);
    EXPECT_GT(chess960Castles, 0);
    EXPECT_GT(passants, 0);
    EXPECT_GT(promotions, 0);
    EXPECT_GT(underPromotions, 0);
    EXPECT_GT(takeBacks, 0);
}

// The inputs see the board from each side alike, so the mirrored position
// with the colours swapped scores the same for the side to move.
TEST_F(Nnue, MirroredPositionsScoreTheSameForTheMover) {
    const char* fens[] = {
        startFen,
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1",
        "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1",
    };
    for (const char* fen : fens) {
        ASSERT_TRUE(setupPosition(fen)) << fen;
        const int score = networkScoreFromScratch(board.sideToMove);
        const std::string mirrored = mirroredFen(fen);
        ASSERT_TRUE(setupPosition(mirrored.c_str())) << mirrored;
        EXPECT_EQ(networkScoreFromScratch(board.sideToMove), score) << fen << " / " << mirrored;
    }
}

// The placeholder or trained network scores every position within bounds,
// and not every position alike.
TEST_F(Nnue, ScoresAreFiniteAndDependOnThePosition) {
    ASSERT_TRUE(setupPosition(startFen));
    const int start = networkScoreFromScratch(White);
    ASSERT_TRUE(setupPosition("4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1"));
    const int queens = networkScoreFromScratch(White);
    EXPECT_NE(start, queens);
    EXPECT_LE(std::abs(start), networkScoreLimit);
    EXPECT_LE(std::abs(queens), networkScoreLimit);
}

// Each file that cannot be used is refused with its reason, and the network
// in use stays; a good file is taken, and <internal> goes back.
TEST_F(Nnue, BadFilesAreRefusedWithTheirReason) {
    std::string error;
    ASSERT_TRUE(setupPosition(startFen));
    const int builtInScore = networkScoreFromScratch(White);

    std::vector<unsigned char> changed = builtInBytes();
    for (int i = 0; i < 2 * networkHidden; ++i) {
        const int16_t w = static_cast<int16_t>(i % 7 - 3);
        changed[outputWeightAt(i)] = static_cast<unsigned char>(w & 0xff);
        changed[outputWeightAt(i) + 1] = static_cast<unsigned char>((w >> 8) & 0xff);
    }
    resealChecksum(changed);
    const TempFile good(changed);
    said.clear();
    ASSERT_TRUE(setEngineOption("EvalFile", good.path(), keepSaid));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "EvalFile " + good.path() + " loaded: width " +
                           std::to_string(networkHidden) + ", " + std::to_string(changed.size()) +
                           " bytes" + (networkEnabled ? "" : "; it is used once Use NNUE is on"));
    const Network* inUse = network;
    const int goodScore = networkScoreFromScratch(White);
    EXPECT_NE(goodScore, builtInScore);

    struct Case {
        const char* name;
        void (*spoil)(std::vector<unsigned char>&);
        const char* reason;
    };
    const Case cases[] = {
        {"header cut short", [](auto& b) { b.resize(20); }, "truncated: 20 bytes"},
        {"payload cut short", [](auto& b) { b.resize(b.size() - 100); }, "truncated: "},
        {"empty", [](auto& b) { b.clear(); }, "truncated: 0 bytes"},
        {"magic", [](auto& b) { b[3] = 'X'; }, "not a network file (no MBVN magic)"},
        {"version", [](auto& b) { putU32(b, 4, 2); },
         "format version 2, this engine reads version 1"},
        {"inputs", [](auto& b) { putU32(b, 8, 769); }, "layer sizes 769-"},
        {"outputs", [](auto& b) { putU32(b, 16, 2); }, "layer sizes 768-"},
        {"hidden width", [](auto& b) { putU32(b, 12, 2 * networkHidden); }, "hidden layer of "},
        {"quantization", [](auto& b) { putU32(b, 20, 127); }, "quantization 127/64/400"},
        {"payload size", [](auto& b) { putU32(b, 32, 12); }, "payload of 12 bytes"},
        {"bytes beyond", [](auto& b) { b.push_back(0); }, "longer than its header and "},
        {"checksum", [](auto& b) { b[1000] ^= 4; }, "checksum mismatch"},
        {"output weight",
         [](auto& b) {
             b[outputWeightAt(5)] = 200, b[outputWeightAt(5) + 1] = 0;
             resealChecksum(b);
         },
         "output weight 200 outside -127 to 127"},
        // Valid, but saturated at the limit wherever it is asked: every search
        // score would be the same.
        {"huge negative output bias",
         [](auto& b) {
             putU32(b, outputWeightAt(2 * networkHidden), 0x80000000u);
             resealChecksum(b);
         },
         "saturated: it scores -"},
        {"huge positive output bias",
         [](auto& b) {
             putU32(b, outputWeightAt(2 * networkHidden), 0x7fffffffu);
             resealChecksum(b);
         },
         "saturated: it scores "},
        {"output bias beyond an even position's score",
         [](auto& b) {
             putU32(b, outputWeightAt(2 * networkHidden), 11000u * networkQA * networkQB / 400);
             resealChecksum(b);
         },
         "for White in rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR, beyond the 10000 that a "
         "position of even material may have"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = builtInBytes();
        c.spoil(bytes);
        const TempFile file(bytes);
        ASSERT_FALSE(file.path().empty());
        said.clear();
        setEngineOption("EvalFile", file.path(), keepSaid);
        ASSERT_EQ(said.size(), 1u) << c.name;
        EXPECT_EQ(said[0].rfind("EvalFile " + file.path() + ": ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find(c.reason), std::string::npos) << c.name << ": " << said[0];
        EXPECT_NE(said[0].find("; the network in use is kept"), std::string::npos) << said[0];
        EXPECT_EQ(network, inUse) << c.name;
        EXPECT_EQ(networkScoreFromScratch(White), goodScore) << c.name;
    }
    // Whatever is not a regular file is refused before it is opened: a FIFO
    // would block the open.
    char folder[] = "/tmp/marbeval-nnue-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/fifo.nnue";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), std::string(folder), fifo}) {
        said.clear();
        setEngineOption("EvalFile", path, keepSaid);
        ASSERT_EQ(said.size(), 1u) << path;
        EXPECT_EQ(said[0], "EvalFile " + path + ": not a file; the network in use is kept");
    }
    unlink(fifo.c_str());
    rmdir(folder);
    said.clear();
    setEngineOption("EvalFile", "/nonexistent/marbeval.nnue", keepSaid);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "EvalFile /nonexistent/marbeval.nnue: cannot be opened (No such file or "
                       "directory); the network in use is kept");
    EXPECT_EQ(network, inUse);

    said.clear();
    ASSERT_TRUE(setEngineOption("EvalFile", "<internal>", keepSaid));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("EvalFile <internal> loaded: width ", 0), 0u) << said[0];
    EXPECT_EQ(networkScoreFromScratch(White), builtInScore);
}

// The AVX2 routines give the portable loops' numbers, on sums and weights
// at and beyond their limits too.
TEST_F(Nnue, Avx2LayersEqualThePortableLoops) {
#if defined(__x86_64__)
    if (!processorHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 random(7);
    alignas(64) int16_t base[networkHidden], rows[4][networkHidden], portable[networkHidden],
        avx2[networkHidden], us[networkHidden], them[networkHidden], weights[2 * networkHidden];
    for (int round = 0; round < 200; ++round) {
        auto draw = [&](int low, int high) {
            return static_cast<int16_t>(low + static_cast<int>(random() % (high - low + 1)));
        };
        for (int i = 0; i < networkHidden; ++i) {
            base[i] = draw(-32768, 32767);
            for (auto& row : rows) row[i] = draw(-32768, 32767);
            us[i] = round % 4 == 0 ? draw(-32768, 32767) : draw(-50, 300);
            them[i] = round % 4 == 1 ? draw(-32768, 32767) : draw(-50, 300);
        }
        for (int16_t& w : weights)
            w = round % 3 == 0 ? (random() % 2 ? 127 : -127) : draw(-127, 127);
        const int16_t* added[2] = {rows[0], rows[1]};
        const int16_t* removed[2] = {rows[2], rows[3]};
        const int adds = round % 3, removes = (round / 3) % 3;
        updateRowsPortable(base, added, adds, removed, removes, portable);
        updateRowsAvx2(base, added, adds, removed, removes, avx2);
        ASSERT_EQ(std::memcmp(portable, avx2, sizeof portable), 0) << "round " << round;
        ASSERT_EQ(outputSumPortable(us, them, weights), outputSumAvx2(us, them, weights))
            << "round " << round;
    }
    // And whole scores, from sums made either way.
    for (const char* fen :
         {startFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"}) {
        ASSERT_TRUE(setupPosition(fen));
        networkUsesAvx2 = true;
        const int withAvx2 = networkScoreFromScratch(White);
        networkUsesAvx2 = false;
        EXPECT_EQ(networkScoreFromScratch(White), withAvx2) << fen;
    }
#else
    GTEST_SKIP() << "AVX2 exists only on x86-64";
#endif
}

// The search's choice at its root: off, the designed score; on, the
// network's. In the start position the quiescence search returns its stand
// pat, which is the static score; evaluations are counted either way.
TEST_F(Nnue, SearchScoresWithTheNetworkOnlyWhenItIsOn) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedInput = dup(0);
    dup2(fds[0], 0);
    for (bool on : {false, true, false}) {
        said.clear();
        ASSERT_TRUE(setEngineOption("Use NNUE", on ? "true" : "false", keepSaid));
        EXPECT_TRUE(said.empty());
        forgetSearches();
        ASSERT_TRUE(setupPosition(startFen));
        pvSearch(0, White, 2, 0, -mateBound, mateBound, 1, 0);
        EXPECT_EQ(searchThread.useNetwork, on ? 1 : 0);
        EXPECT_GT(evaluationCount, 0u);
        const int expected = on ? networkScoreFromScratch(White) : staticScore(White);
        EXPECT_EQ(quiescenceSearch(0, White, 0, -mateBound, mateBound), expected) << on;
    }
    dup2(savedInput, 0);
    close(savedInput), close(fds[0]), close(fds[1]);
}

// Through the real engine: both options are listed, and with the network on
// a search ends with a legal move, under UCI and xboard alike.
TEST_F(Nnue, EngineSearchesWithTheNetworkOn) {
    const enginetest::WorkDir dir;
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4";
    auto run = enginetest::runEngine("uci\nsetoption name Use NNUE value true\nposition fen " +
                                         fen + "\ngo depth 6\nisready\n",
                                     {}, dir.path(), 60000);
    EXPECT_NE(run.out.find("option name Use NNUE type check default false\n"), std::string::npos);
    EXPECT_NE(run.out.find("option name EvalFile type string default <internal>\n"),
              std::string::npos);
    // The only info string names the network, at the search's start.
    const size_t said = run.out.find("info string");
    EXPECT_EQ(run.out.compare(said, 46, "info string evaluation: the network <internal>"), 0)
        << run.out;
    EXPECT_EQ(run.out.find("info string", said + 1), std::string::npos) << run.out;
    expectLegalBestMove(run.out, fen);

    // xboard with the word --nnue: the option shown on, a move, and a bad
    // file told to the user.
    auto xboard =
        enginetest::runEngine("xboard\nprotover 2\noption EvalFile=/nonexistent.nnue\nsd 4\ngo\n",
                              {"--xboard2", "--nnue"}, dir.path(), 60000);
    EXPECT_NE(xboard.out.find("feature option=\"Use NNUE -check 1\""), std::string::npos);
    EXPECT_NE(xboard.out.find("telluser EvalFile /nonexistent.nnue: cannot be opened"),
              std::string::npos)
        << xboard.out;
    EXPECT_NE(xboard.out.find("move "), std::string::npos) << xboard.out;
    EXPECT_EQ(xboard.err, "");
}

// Helper threads keep sums of their own: with four threads searching with the
// network, every score's sums equal those made from that thread's board.
TEST(Threaded, NetworkSumsStayWithTheirThread) {
    buildTables();
    if (builtInWidth() != networkHidden) GTEST_SKIP() << "the built-in network is of another width";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedInput = dup(0);
    dup2(fds[0], 0);
    std::string error;
    ASSERT_TRUE(loadBuiltInNetwork(error)) << error;
    ASSERT_TRUE(useNetwork(true, error)) << error;
    networkSelfCheck = true;
    networkSelfCheckFailures = 0;
    forgetSearches();
    ASSERT_TRUE(
        setupPosition("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
    enginetest::searchWithHelpers(4, 5);
    networkSelfCheck = false;
    useNetwork(false, error);
    dup2(savedInput, 0);
    close(savedInput), close(fds[0]), close(fds[1]);
    EXPECT_EQ(searchThread.useNetwork, 1);
    EXPECT_GT(helperEvaluations(), 0u);
    EXPECT_GT(evaluationCount, 0u);
    EXPECT_EQ(networkSelfCheckFailures.load(), 0u);
}

// The same through the real engine under UCI: four threads with the network
// end with a legal move and say nothing else than the evaluation they use.
TEST(Threaded, NetworkSearchThroughUci) {
    buildTables();
    if (builtInWidth() != networkHidden) GTEST_SKIP() << "the built-in network is of another width";
    const enginetest::WorkDir dir;
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    auto run = enginetest::runEngine("uci\nsetoption name Threads value 4\nsetoption name Use NNUE "
                                     "value true\nposition fen " +
                                         fen + "\ngo depth 7\nisready\n",
                                     {}, dir.path(), 120000);
    const size_t said = run.out.find("info string evaluation: the network <internal>");
    EXPECT_NE(said, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("info string"), said) << run.out;
    EXPECT_EQ(run.out.find("info string", said + 1), std::string::npos) << run.out;
    expectLegalBestMove(run.out, fen);
    EXPECT_EQ(run.err, "");
}
