// SPDX-License-Identifier: GPL-3.0-or-later
#include "datagen/datagen.h"

namespace {

// The record's kind numbers, indexed by PieceKind (-1: none).
constexpr int recordKind[8] = {-1, 0, 1, 5, -1, 2, 3, 4};
constexpr char kindLetters[] = "pnbrqk";

void put16(TrainingRecord& r, int at, unsigned value) {
    r[at] = static_cast<uint8_t>(value & 0xff);
    r[at + 1] = static_cast<uint8_t>((value >> 8) & 0xff);
}
unsigned get16(const TrainingRecord& r, int at) { return r[at] | unsigned{r[at + 1]} << 8; }

int clamp(int x, int low, int high) { return x < low ? low : x > high ? high : x; }

} // namespace

TrainingRecord encodeRecord(const RecordFields& f) {
    TrainingRecord r{};
    for (int i = 0; i < 8; ++i) r[i] = static_cast<uint8_t>((f.occupancy >> (8 * i)) & 0xff);
    for (int i = 0; i < f.pieceCount && i < 32; ++i)
        r[8 + i / 2] |= static_cast<uint8_t>((f.pieces[i] & 15) << (4 * (i & 1)));
    const int score = clamp(f.score, -recordScoreLimit, recordScoreLimit);
    put16(r, 24, static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(score))));
    r[26] = static_cast<uint8_t>(static_cast<int8_t>(clamp(f.result, -1, 1)));
    r[27] = static_cast<uint8_t>(f.side == Black ? 1 : 0);
    r[28] = static_cast<uint8_t>(clamp(f.halfMoves, 0, 255));
    r[29] = 0;
    put16(r, 30, static_cast<unsigned>(clamp(f.fullMove, 0, 65535)));
    return r;
}

RecordFields decodeRecord(const TrainingRecord& r) {
    RecordFields f;
    for (int i = 0; i < 8; ++i) f.occupancy |= uint64_t{r[i]} << (8 * i);
    f.pieceCount = bitCount(f.occupancy);
    for (int i = 0; i < f.pieceCount && i < 32; ++i)
        f.pieces[i] = (r[8 + i / 2] >> (4 * (i & 1))) & 15;
    f.score = static_cast<int16_t>(static_cast<uint16_t>(get16(r, 24)));
    f.result = static_cast<int8_t>(r[26]);
    f.side = r[27] == 1 ? Black : White;
    f.halfMoves = r[28];
    f.fullMove = static_cast<int>(get16(r, 30));
    return f;
}

TrainingRecord boardRecord(int score, int result, int fullMove) {
    RecordFields f;
    f.occupancy = board.colorBoards[White] | board.colorBoards[Black];
    for (Bitboard rest = f.occupancy; rest != 0 && f.pieceCount < 32;) {
        const Square s = popLowest(rest);
        const int kind = recordKind[pieceKindAt(s)];
        const int black = (board.colorBoards[Black] & squareBit[s]) != 0;
        f.pieces[f.pieceCount++] = static_cast<uint8_t>(kind + 8 * black);
    }
    f.score = score;
    f.result = result;
    f.side = board.sideToMove;
    f.halfMoves = halfMoveCount();
    f.fullMove = fullMove;
    return encodeRecord(f);
}

std::string recordFen(const TrainingRecord& record) {
    const RecordFields f = decodeRecord(record);
    if (f.pieceCount > 32) return "";
    char squares[64] = {};
    Bitboard rest = f.occupancy;
    for (int i = 0; i < f.pieceCount; ++i) {
        const Square s = popLowest(rest);
        const int kind = f.pieces[i] & 7;
        if (kind > 5) return "";
        const char letter = kindLetters[kind];
        squares[s] = (f.pieces[i] & 8) ? letter : static_cast<char>(letter - 'a' + 'A');
    }
    std::string fen = fenPlacement(squares);
    fen += f.side == Black ? " b - - " : " w - - ";
    fen += std::to_string(f.halfMoves) + " " + std::to_string(f.fullMove);
    return fen;
}
