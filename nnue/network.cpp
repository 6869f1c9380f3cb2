// SPDX-License-Identifier: GPL-3.0-or-later
// The network file's reader: the 40-byte header checked field by field, the
// payload's CRC-32, then the weights, all little-endian. Version 1 has one
// output and QB 64; version 2 the same header with 1 or 8 output buckets in
// the place of the outputs, and QB 64 or 128.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "nnue/layers.h"

// The bytes of nnue/marbeval.nnue, written into a source file at build time.
extern const unsigned char builtInNetworkBytes[];
extern const size_t builtInNetworkSize;

namespace {

constexpr size_t headerSize = networkHeaderSize;
constexpr int maxOutputWeight = 127;

// The payload of a network of width hidden and buckets output buckets.
constexpr size_t payloadSize(size_t hidden, size_t buckets) {
    return 2 * networkInputs * hidden + 2 * hidden + buckets * (2 * 2 * hidden + 4);
}
constexpr size_t largestFile = headerSize + payloadSize(networkMaxHidden, networkMaxBuckets);

uint32_t readU32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int16_t readI16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// What the header says of the network's shape.
struct Shape {
    uint32_t hidden, buckets, qb;
};

// The reason the bytes are no network this engine can use, or "" when they
// are; then shape holds the header's.
std::string checkHeader(const unsigned char* bytes, size_t size, Shape& shape) {
    using std::to_string;
    if (size < headerSize)
        return "truncated: " + to_string(size) + " bytes, shorter than the " +
               to_string(headerSize) + "-byte header";
    if (std::memcmp(bytes, "MBVN", 4) != 0) return "not a network file (no MBVN magic)";
    const uint32_t version = readU32(bytes + 4);
    if (version != 1 && version != 2)
        return "format version " + to_string(version) + ", this engine reads versions 1 and 2";
    const std::string named = "version " + to_string(version);
    const uint32_t inputs = readU32(bytes + 8), hidden = readU32(bytes + 12);
    const uint32_t outputs = readU32(bytes + 16);
    if (inputs != networkInputs || (version == 1 && outputs != 1))
        return "layer sizes " + to_string(inputs) + "-" + to_string(hidden) + "-" +
               to_string(outputs) + ", " + named + " has " + to_string(networkInputs) +
               " inputs and " + (version == 1 ? "1 output" : "1 or 8 output buckets");
    if (version == 2 && outputs != 1 && outputs != networkMaxBuckets)
        return to_string(outputs) + " output buckets, " + named + " has 1 or " +
               to_string(networkMaxBuckets);
    if (hidden > networkMaxHidden || !networkWidthRead(static_cast<int>(hidden)))
        return "hidden layer of " + to_string(hidden) + ", this engine reads widths of " +
               to_string(networkWidthStep) + " to " + to_string(networkMaxHidden) +
               " in steps of " + to_string(networkWidthStep);
    const uint32_t qa = readU32(bytes + 20), qb = readU32(bytes + 24);
    const uint32_t scale = readU32(bytes + 28);
    const bool qbRead = qb == networkQBs[0] || (version == 2 && qb == networkQBs[1]);
    if (qa != networkQA || !qbRead || scale != networkScale) {
        std::string read =
            to_string(networkQA) + "/" + to_string(networkQBs[0]) + "/" + to_string(networkScale);
        if (version == 2)
            read += " or " + to_string(networkQA) + "/" + to_string(networkQBs[1]) + "/" +
                    to_string(networkScale);
        return "quantization " + to_string(qa) + "/" + to_string(qb) + "/" + to_string(scale) +
               ", " + named + " has " + read;
    }
    const size_t expected = payloadSize(hidden, outputs);
    const uint32_t payload = readU32(bytes + 32);
    if (payload != expected)
        return "payload of " + to_string(payload) +
               " bytes in the header, a network of this size has " + to_string(expected);
    if (size < headerSize + expected)
        return "truncated: " + to_string(size - headerSize) + " of its " + to_string(expected) +
               " payload bytes";
    if (size > headerSize + expected)
        return "longer than its header and " + to_string(expected) + " payload bytes";
    const uint32_t stored = readU32(bytes + networkChecksumAt);
    const uint32_t computed = networkChecksum(bytes + headerSize, expected);
    if (stored != computed) {
        char text[96];
        snprintf(text, sizeof text, "checksum mismatch (CRC-32 %08x, the header says %08x)",
                 computed, stored);
        return text;
    }
    shape = {hidden, outputs, qb};
    return "";
}

std::string describe(uint32_t hidden, uint32_t buckets, uint32_t qb) {
    std::string text = "width " + std::to_string(hidden);
    if (buckets != 1) text += ", " + std::to_string(buckets) + " output buckets";
    if (qb != static_cast<uint32_t>(networkQBs[0])) text += ", QB " + std::to_string(qb);
    return text;
}

// Placements of about even material, which a network that evaluates at all
// scores far from its limit for either side to move. One that saturates
// there instead (a huge output bias, say) gives every node of a search the
// same score, and the search then cuts off nothing.
constexpr const char* evenPlacements[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R",
    "8/pp3kpp/8/8/8/8/PP3KPP/8",
};
constexpr int evenScoreLimit = networkScoreLimit / 3;

// The score of placement for side by net's weights, before the clamp to the
// limit: the portable layers on sums made from the placement alone, so that
// the board in use is left alone.
int64_t placementScore(const Network& net, const char* placement, Color side) {
    static const char kinds[] = "pnbrqk";
    const NetworkLayers layers = networkLayersOf(net.hidden, NetworkInstructions::portable);
    NetworkSums sums;
    int pieces = 0;
    for (Color p = White; p <= Black; ++p) {
        const int16_t* rows[64];
        int count = 0, rank = 7, file = 0;
        for (const char* c = placement; *c != 0; ++c) {
            if (*c == '/') {
                --rank, file = 0;
            } else if (*c >= '1' && *c <= '8') {
                file += *c - '0';
            } else {
                const Color colour = *c >= 'a' ? Black : White;
                const int kind = static_cast<int>(strchr(kinds, *c | 0x20) - kinds);
                rows[count++] = net.inputWeights +
                                featureIndex(p, colour, kind, 8 * rank + file++) * net.hidden;
            }
        }
        layers.updateRows(net.inputBias, rows, count, nullptr, 0, sums.sums[p]);
        pieces = count;
    }
    const int bucket = net.buckets == 1 ? 0 : outputBucket(pieces);
    const int64_t sum = layers.outputSum(sums.sums[side], sums.sums[side ^ 1],
                                         net.outputWeights + 2 * net.hidden * bucket);
    return scaledOutput(sum, net.outputBias[bucket], net.qb);
}

// The reason net is saturated, or "" when it scores the even placements
// well within its limit.
std::string saturation(const Network& net) {
    for (const char* placement : evenPlacements)
        for (Color side = White; side <= Black; ++side) {
            const int64_t score = placementScore(net, placement, side);
            if (score < -evenScoreLimit || score > evenScoreLimit)
                return "saturated: it scores " + std::to_string(score) + " for " +
                       (side == White ? "White" : "Black") + " in " + placement + ", beyond the " +
                       std::to_string(evenScoreLimit) +
                       " that a position of even material may have";
        }
    return "";
}

} // namespace

uint32_t networkChecksum(const unsigned char* p, size_t n) {
    static uint32_t table[256];
    static const bool filled = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)filled;
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

Network::Network(int hidden, int buckets, int qb) : hidden(hidden), buckets(buckets), qb(qb) {
    // One block, its rows on cache lines: a row of W1 is hidden sums, a
    // multiple of 32 of them.
    const size_t count = size_t{networkInputs} * hidden + hidden + size_t{2} * hidden * buckets;
    inputWeights =
        static_cast<int16_t*>(::operator new[](count * sizeof(int16_t), std::align_val_t{64}));
    inputBias = inputWeights + size_t{networkInputs} * hidden;
    outputWeights = inputBias + hidden;
    for (int32_t& b : outputBias) b = 0;
}

Network::~Network() { ::operator delete[](inputWeights, std::align_val_t{64}); }

int loadNetwork(const unsigned char* bytes, size_t size, std::string& error) {
    Shape shape;
    error = checkHeader(bytes, size, shape);
    if (!error.empty()) return 0;
    const int hidden = static_cast<int>(shape.hidden), buckets = static_cast<int>(shape.buckets);
    Network* next = new Network(hidden, buckets, static_cast<int>(shape.qb));
    const unsigned char* p = bytes + headerSize;
    // W1, B1 and W2 stand one after another in the file as in the block.
    const size_t weights = size_t{networkInputs} * hidden + hidden + size_t{2} * hidden * buckets;
    for (size_t i = 0; i < weights; ++i) next->inputWeights[i] = readI16(p), p += 2;
    for (int b = 0; b < buckets; ++b)
        next->outputBias[b] = static_cast<int32_t>(readU32(p)), p += 4;
    for (int i = 0; i < 2 * hidden * buckets; ++i) {
        const int16_t w = next->outputWeights[i];
        if (w < -maxOutputWeight || w > maxOutputWeight) {
            error = "output weight " + std::to_string(w) + " outside -127 to 127";
            delete next;
            return 0;
        }
    }
    error = saturation(*next);
    if (!error.empty()) {
        delete next;
        return 0;
    }
    static const bool avx2 = processorHasAvx2();
    if (network == nullptr) networkUsesAvx2 = avx2;
    delete network;
    network = next;
    useNetworkAvx2(networkUsesAvx2);
    return 1;
}

int loadNetworkFile(const std::string& path, std::string& error) {
    // A FIFO would block the open, and a device or a folder holds no network.
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = "not a file";
        return 0;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::string("cannot be opened (") + strerror(errno) + ")";
        return 0;
    }
    // One byte more than the largest network has is enough to refuse a longer
    // file, so that a device or a huge file is not read to its end.
    std::vector<unsigned char> bytes(largestFile + 1);
    size_t size = 0;
    for (size_t n;
         size < bytes.size() && (n = fread(bytes.data() + size, 1, bytes.size() - size, f)) > 0;)
        size += n;
    bytes.resize(size);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        error = "cannot be read";
        return 0;
    }
    return loadNetwork(bytes.data(), bytes.size(), error);
}

const unsigned char* builtInNetwork(size_t& size) {
    size = builtInNetworkSize;
    return builtInNetworkBytes;
}

int loadBuiltInNetwork(std::string& error) {
    if (loadNetwork(builtInNetworkBytes, builtInNetworkSize, error)) return 1;
    error = "the built-in network: " + error;
    return 0;
}

int networkLoaded() { return network != nullptr; }

std::string networkShape() {
    if (network != nullptr)
        return describe(static_cast<uint32_t>(network->hidden),
                        static_cast<uint32_t>(network->buckets),
                        static_cast<uint32_t>(network->qb));
    // The built-in network is read at its first use; its header tells.
    if (builtInNetworkSize < headerSize) return "unreadable";
    return describe(readU32(builtInNetworkBytes + 12), readU32(builtInNetworkBytes + 16),
                    readU32(builtInNetworkBytes + 24));
}

int useNetwork(bool on, std::string& error) {
    if (on && network == nullptr && !loadBuiltInNetwork(error)) return 0;
    networkEnabled = on;
    return 1;
}
