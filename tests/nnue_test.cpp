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
// built, as every test here starts and leaves it.
class Nnue : public testing::Test {
  protected:
    void SetUp() override {
        buildTables();
        std::string error;
        ASSERT_TRUE(loadBuiltInNetwork(error)) << error;
        networkEnabled = false;
    }
    void TearDown() override {
        std::string error;
        loadBuiltInNetwork(error);
        networkEnabled = false;
        chess960Castling = false;
        useNetworkAvx2(processorHasAvx2());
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

// Offset of output weight i in a file of width hidden (the built-in
// network's by default); the output biases follow the weights.
size_t outputWeightAt(int i, size_t hidden = builtInWidth()) {
    return 40 + 2 * networkInputs * hidden + 2 * hidden + 2 * size_t(i);
}

// A network file of small weights from a fixed generator, of the version,
// width, output buckets and QB given. Each bucket's bias is its own, about a
// pawn apart, so that the buckets score apart.
std::vector<unsigned char> makeNetwork(uint32_t version, uint32_t hidden, uint32_t buckets,
                                       uint32_t qb, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(40);
    std::memcpy(bytes.data(), "MBVN", 4);
    const uint32_t fields[] = {version, 768, hidden, buckets, 255, qb, 400};
    for (int i = 0; i < 7; ++i) putU32(bytes, 4 + 4 * i, fields[i]);
    auto add16 = [&](int low, int high) {
        const int v = low + static_cast<int>(random() % (high - low + 1));
        bytes.push_back(static_cast<unsigned char>(v & 0xff));
        bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    };
    for (uint32_t i = 0; i < 768 * hidden; ++i) add16(-12, 12);
    for (uint32_t i = 0; i < hidden; ++i) add16(60, 140);
    for (uint32_t i = 0; i < 2 * hidden * buckets; ++i) add16(-3, 3);
    for (uint32_t b = 0; b < buckets; ++b) {
        bytes.resize(bytes.size() + 4);
        putU32(bytes, bytes.size() - 4, static_cast<uint32_t>((static_cast<int>(b) - 3) * 80 * qb));
    }
    putU32(bytes, 32, static_cast<uint32_t>(bytes.size() - 40));
    resealChecksum(bytes);
    return bytes;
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
    if (sameSums(scratch, networkStack.plies[ply])) return testing::AssertionSuccess();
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
// plies, so the sums catch up over several moves at once. The same for the
// built-in network and for networks of other widths, with output buckets.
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
    const std::vector<unsigned char> networks[] = {builtInBytes(), makeNetwork(2, 256, 8, 128),
                                                   makeNetwork(2, 512, 1, 64),
                                                   makeNetwork(2, 32, 8, 64)};
    for (const std::vector<unsigned char>& net : networks) {
        std::string error;
        ASSERT_TRUE(loadNetwork(net.data(), net.size(), error)) << error;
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
    for (uint32_t i = 0; i < 2 * builtInWidth(); ++i) {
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
                           std::to_string(builtInWidth()) + ", " + std::to_string(changed.size()) +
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
        {"version", [](auto& b) { putU32(b, 4, 3); },
         "format version 3, this engine reads versions 1 and 2"},
        {"inputs", [](auto& b) { putU32(b, 8, 769); }, "layer sizes 769-"},
        {"outputs", [](auto& b) { putU32(b, 16, 2); }, "layer sizes 768-"},
        {"hidden width", [](auto& b) { putU32(b, 12, 100); },
         "hidden layer of 100, this engine reads widths of 32 to 512 in steps of 32"},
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
             putU32(b, outputWeightAt(2 * builtInWidth()), 0x80000000u);
             resealChecksum(b);
         },
         "saturated: it scores -"},
        {"huge positive output bias",
         [](auto& b) {
             putU32(b, outputWeightAt(2 * builtInWidth()), 0x7fffffffu);
             resealChecksum(b);
         },
         "saturated: it scores "},
        {"output bias beyond an even position's score",
         [](auto& b) {
             putU32(b, outputWeightAt(2 * builtInWidth()), 11000u * networkQA * 64 / 400);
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

// Version 2 networks of the widths, output buckets and QBs it allows load and
// say their shape; the built-in network is version 1.
TEST_F(Nnue, Version2NetworksLoadAtEveryShape) {
    EXPECT_EQ(networkShape(), "width " + std::to_string(builtInWidth()));
    struct Case {
        uint32_t hidden, buckets, qb;
        const char* shape;
    };
    const Case cases[] = {
        {128, 1, 64, "width 128"},
        {256, 8, 128, "width 256, 8 output buckets, QB 128"},
        {384, 8, 64, "width 384, 8 output buckets"},
        {512, 1, 128, "width 512, QB 128"},
        {32, 8, 128, "width 32, 8 output buckets, QB 128"},
        {480, 8, 128, "width 480, 8 output buckets, QB 128"},
    };
    ASSERT_TRUE(setupPosition(startFen));
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = makeNetwork(2, c.hidden, c.buckets, c.qb);
        std::string error;
        ASSERT_TRUE(loadNetwork(bytes.data(), bytes.size(), error)) << c.shape << ": " << error;
        EXPECT_EQ(networkShape(), c.shape);
        EXPECT_LE(std::abs(networkScoreFromScratch(White)), networkScoreLimit) << c.shape;
    }
}

// A version 2 file that cannot be used is refused with its reason and leaves
// the network in use; so is a version 1 file with what only version 2 has.
TEST_F(Nnue, BrokenVersion2FilesAreRefusedWithTheirReason) {
    const std::vector<unsigned char> good = makeNetwork(2, 64, 8, 128);
    const size_t biasesAt = outputWeightAt(2 * 64 * 8, 64);
    struct Case {
        const char* name;
        bool version1; // spoils the built-in network instead
        size_t at;     // a field, or a byte to change when value is 0
        uint32_t value;
        const char* reason;
    };
    const Case cases[] = {
        {"version 0", false, 4, 0, "format version 0, this engine reads versions 1 and 2"},
        {"version 3", false, 4, 3, "format version 3, this engine reads versions 1 and 2"},
        {"width 0", false, 12, 0, "hidden layer of 0, this engine reads widths of 32 to 512"},
        {"width 16", false, 12, 16, "hidden layer of 16, this engine reads widths of 32 to 512"},
        {"width 100", false, 12, 100, "hidden layer of 100, this engine reads widths of 32 to 512"},
        {"width 544", false, 12, 544, "hidden layer of 544, this engine reads widths of 32 to 512"},
        {"width 2^32 - 32", false, 12, 0xffffffe0u, "hidden layer of 4294967264, this engine"},
        {"width read, not the payload's", false, 12, 128,
         "payload of 100512 bytes in the header, a network of this size has 200992"},
        {"no bucket", false, 16, 0, "0 output buckets, version 2 has 1 or 8"},
        {"2 buckets", false, 16, 2, "2 output buckets, version 2 has 1 or 8"},
        {"9 buckets", false, 16, 9, "9 output buckets, version 2 has 1 or 8"},
        {"1 bucket, the payload of 8", false, 16, 1,
         "payload of 100512 bytes in the header, a network of this size has 98692"},
        {"QB 100", false, 24, 100,
         "quantization 255/100/400, version 2 has 255/64/400 or 255/128/400"},
        {"QA 127", false, 20, 127, "quantization 127/128/400, version 2 has "},
        {"payload size", false, 32, 100510, "payload of 100510 bytes in the header"},
        {"a payload byte", false, 5000, 0, "checksum mismatch"},
        {"the last bucket's bias", false, biasesAt + 7 * 4 + 3, 0, "checksum mismatch"},
        {"QB 128 in version 1", true, 24, 128,
         "quantization 255/128/400, version 1 has 255/64/400"},
        {"8 outputs in version 1", true, 16, 8,
         "layer sizes 768-128-8, version 1 has 768 inputs and 1 output"},
    };
    ASSERT_TRUE(setupPosition(startFen));
    const Network* inUse = network;
    const int score = networkScoreFromScratch(White);
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = c.version1 ? builtInBytes() : good;
        if (c.value == 0 && c.at >= 40)
            bytes[c.at] ^= 0x10;
        else
            putU32(bytes, c.at, c.value);
        std::string error;
        EXPECT_FALSE(loadNetwork(bytes.data(), bytes.size(), error)) << c.name;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(network, inUse) << c.name;
        EXPECT_EQ(networkScoreFromScratch(White), score) << c.name;
    }
    // An output weight out of range in the last bucket, and a bucket that
    // saturates where the others do not.
    std::vector<unsigned char> bytes = good;
    bytes[outputWeightAt(2 * 64 * 8 - 1, 64)] = 128,
                                         bytes[outputWeightAt(2 * 64 * 8 - 1, 64) + 1] = 0;
    resealChecksum(bytes);
    std::string error;
    EXPECT_FALSE(loadNetwork(bytes.data(), bytes.size(), error));
    EXPECT_EQ(error, "output weight 128 outside -127 to 127");
    bytes = good;
    putU32(bytes, biasesAt + 7 * 4, 0x7fffffffu);
    resealChecksum(bytes);
    EXPECT_FALSE(loadNetwork(bytes.data(), bytes.size(), error));
    EXPECT_EQ(error.rfind("saturated: it scores ", 0), 0u) << error;
    EXPECT_EQ(network, inUse);
}

// The first python3 with numpy, as the trainer's tests look for one:
// $MARBEVAL_PYTHON, python3 on the PATH, /usr/bin/python3; "" when none has it.
std::string pythonWithNumpy() {
    std::vector<std::string> candidates = {"python3", "/usr/bin/python3"};
    if (const char* chosen = getenv("MARBEVAL_PYTHON"); chosen != nullptr && *chosen != 0)
        candidates.insert(candidates.begin(), chosen);
    for (const std::string& python : candidates) {
        enginetest::EngineProcess check({python, "-c", "import numpy"}, "", "/usr/bin/env");
        if (check.finish(20000).status == 0) return python;
    }
    return "";
}

// The engine's scores equal those trainer/nnue_eval.py computes from the
// same file, for the built-in network and for version 2 networks of other
// widths with output buckets and QB 128, on positions of every bucket.
TEST_F(Nnue, ScoresEqualTheTrainersIntegerEvaluation) {
    const std::string python = pythonWithNumpy();
    if (python.empty()) GTEST_SKIP() << "no python3 with numpy";
    const enginetest::WorkDir dir;
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", // 32 pieces: bucket 7
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R b KQkq - 4 4",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", // 17: bucket 3
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",          // 10: bucket 2
        "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1",                 // 5: bucket 0
        "8/8/4k3/8/2p5/8/B2P4/3NK3 b - - 0 1",                // 6: bucket 1
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",                      // 2: bucket 0
    };
    struct Net {
        std::vector<unsigned char> bytes;
        const char* name;
    };
    const Net nets[] = {{builtInBytes(), "the built-in network"},
                        {makeNetwork(2, 96, 8, 128, 5), "width 96, 8 buckets, QB 128"},
                        {makeNetwork(2, 256, 8, 64, 6), "width 256, 8 buckets"}};
    for (const Net& net : nets) {
        const std::string path = dir.path() + "/net.nnue";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(net.bytes.data(), 1, net.bytes.size(), f), net.bytes.size());
        fclose(f);
        std::vector<std::string> args = {python, MARBEVAL_SOURCE_DIR "/trainer/nnue_eval.py", path};
        for (const char* fen : fens) args.push_back(fen);
        enginetest::EngineProcess python(args, dir.path(), "/usr/bin/env");
        const enginetest::EngineRun out = python.finish(60000);
        if (out.err.find("No module named 'numpy'") != std::string::npos || out.status == 127)
            GTEST_SKIP() << "no python3 with numpy: " << out.err;
        ASSERT_EQ(out.status, 0) << out.err;
        std::string error;
        ASSERT_TRUE(loadNetwork(net.bytes.data(), net.bytes.size(), error)) << error;
        // One line per position after the first: "  -12 cp  (float ...)  FEN".
        size_t at = out.out.find('\n');
        for (const char* fen : fens) {
            ASSERT_NE(at, std::string::npos) << out.out;
            const int expected = std::atoi(out.out.c_str() + at + 1);
            EXPECT_NE(out.out.find(fen, at), std::string::npos) << out.out;
            at = out.out.find('\n', at + 1);
            ASSERT_TRUE(setupPosition(fen)) << fen;
            EXPECT_EQ(networkScoreFromScratch(board.sideToMove), expected)
                << net.name << ": " << fen;
        }
    }
}

// The AVX2 routines give the portable loops' numbers at every width, on sums
// and weights at and beyond their limits too.
TEST_F(Nnue, Avx2LayersEqualThePortableLoops) {
#if defined(__x86_64__)
    if (!processorHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    for (int hidden = networkWidthStep; hidden <= networkMaxHidden; hidden += networkWidthStep) {
        const NetworkLayers portable = networkLayersOf(hidden, NetworkInstructions::portable);
        const NetworkLayers avx2 = networkLayersOf(hidden, NetworkInstructions::avx2);
        ASSERT_NE(portable.updateRows, nullptr) << hidden;
        ASSERT_NE(avx2.updateRows, nullptr) << hidden;
        EXPECT_EQ(compareNetworkLayers(portable, avx2, hidden, 100, 7), "");
    }
    // The comparison sees a routine that leaves part of the width alone.
    EXPECT_NE(compareNetworkLayers(networkLayersOf(64, NetworkInstructions::portable),
                                   networkLayersOf(32, NetworkInstructions::avx2), 64, 5, 7),
              "");
    // And whole scores, from sums made either way, with output buckets too.
    const std::vector<unsigned char> networks[] = {builtInBytes(), makeNetwork(2, 384, 8, 128)};
    for (const std::vector<unsigned char>& net : networks) {
        std::string error;
        ASSERT_TRUE(loadNetwork(net.data(), net.size(), error)) << error;
        for (const char* fen :
             {startFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
              "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1"}) {
            ASSERT_TRUE(setupPosition(fen));
            useNetworkAvx2(true);
            const int withAvx2 = networkScoreFromScratch(White);
            useNetworkAvx2(false);
            EXPECT_EQ(networkScoreFromScratch(White), withAvx2) << fen;
        }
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
