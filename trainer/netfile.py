# SPDX-License-Identifier: GPL-3.0-or-later
"""Training records and network files of Marbeval, with the engine's evaluation.

Everything here needs numpy only, so the engine's answers can be checked on a
machine without torch. Squares run a1 = 0 .. h8 = 63; piece kinds 0 pawn ..
5 king; a black piece's code is its kind + 8.
"""

import struct
import zlib

import numpy as np

# One training record, 32 bytes, little-endian.
recordDtype = np.dtype([
    ("occupancy", "<u8"),
    ("pieces", "u1", (16,)),
    ("score", "<i2"),
    ("result", "i1"),
    ("stm", "u1"),
    ("halfmove", "u1"),
    ("flags", "u1"),
    ("fullmove", "<u2"),
])
assert recordDtype.itemsize == 32

inputCount = 768
outputCount = 1
QA = 255
QB = 64  # version 1's, and the default
QBs = (64, 128)  # version 2 has either
bucketCounts = (1, 8)  # output buckets of version 2
maxBuckets = 8
SCALE = 400
headerFormat = "<4s9I"
headerSize = struct.calcsize(headerFormat)
magic = b"MBVN"
int16Max = 32767
# |W2| at most this at either QB: the engine's (v * w) with v up to QA stays
# within int16.
outputWeightMax = 127
int32Min, int32Max = -(2**31), 2**31 - 1

pieceLetters = "pnbrqk"


class NetFileError(ValueError):
    """A network file that cannot be read: bad magic, version, sizes or CRC."""


def payloadSize(hidden, buckets=1):
    """Bytes after the header for a network of width `hidden` and `buckets`
    output buckets."""
    return 2 * inputCount * hidden + 2 * hidden + buckets * (2 * 2 * hidden + 4)


def outputBucket(pieces):
    """The output bucket of boards of `pieces` pieces (kings included); works
    elementwise on numpy arrays."""
    return np.clip((np.asarray(pieces) - 2) // 4, 0, maxBuckets - 1)


# --- Positions and records ------------------------------------------------

def parseFen(fen):
    """Returns (pieces, stm, halfmove, fullmove) of a FEN; pieces is a list of
    (square, code) in increasing square order."""
    fields = fen.split()
    if len(fields) < 2:
        raise ValueError(f"FEN needs at least the board and the side to move: {fen!r}")
    rows = fields[0].split("/")
    if len(rows) != 8:
        raise ValueError(f"FEN board needs 8 ranks: {fen!r}")
    pieces = []
    for rankFromTop, row in enumerate(rows):
        rank = 7 - rankFromTop
        file = 0
        for ch in row:
            if ch.isdigit():
                file += int(ch)
                continue
            kind = pieceLetters.find(ch.lower())
            if kind < 0 or file > 7:
                raise ValueError(f"bad FEN board: {fen!r}")
            pieces.append((rank * 8 + file, kind + (8 if ch.islower() else 0)))
            file += 1
        if file != 8:
            raise ValueError(f"FEN rank of {file} squares: {fen!r}")
    if fields[1] not in ("w", "b"):
        raise ValueError(f"FEN side to move must be w or b: {fen!r}")
    stm = 0 if fields[1] == "w" else 1
    halfmove = int(fields[4]) if len(fields) > 4 else 0
    fullmove = int(fields[5]) if len(fields) > 5 else 1
    pieces.sort()
    return pieces, stm, halfmove, fullmove


def encodeRecords(entries):
    """Packs (fen, score, result) triples, score and result from the side to
    move's view, into a structured array of records."""
    out = np.zeros(len(entries), dtype=recordDtype)
    for n, (fen, score, result) in enumerate(entries):
        pieces, stm, halfmove, fullmove = parseFen(fen)
        if len(pieces) > 32:
            raise ValueError(f"more than 32 pieces: {fen!r}")
        occupancy = 0
        nibbles = [0] * 32
        for j, (square, code) in enumerate(pieces):
            occupancy |= 1 << square
            nibbles[j] = code
        out[n]["occupancy"] = occupancy
        out[n]["pieces"] = [nibbles[2 * b] | (nibbles[2 * b + 1] << 4) for b in range(16)]
        out[n]["score"] = max(-32000, min(32000, int(score)))
        out[n]["result"] = result
        out[n]["stm"] = stm
        out[n]["halfmove"] = min(halfmove, 255)
        out[n]["fullmove"] = min(fullmove, 65535)
    return out


def recordFen(record):
    """The FEN of one record; castling rights and the en-passant square are
    not stored, so they read "- -"."""
    rows, squares, codes, _ = decodePieces(record.reshape(1))
    board = [""] * 64
    for square, code in zip(squares, codes):
        letter = pieceLetters[code & 7]
        board[square] = letter if code >= 8 else letter.upper()
    ranks = []
    for rank in range(7, -1, -1):
        text, empty = "", 0
        for square in range(rank * 8, rank * 8 + 8):
            if board[square]:
                text += (str(empty) if empty else "") + board[square]
                empty = 0
            else:
                empty += 1
        ranks.append(text + (str(empty) if empty else ""))
    stm = "wb"[int(record["stm"])]
    return f"{'/'.join(ranks)} {stm} - - {int(record['halfmove'])} {int(record['fullmove'])}"


def readRecords(path, count=-1):
    """Reads a records file (records back to back) into a structured array."""
    return np.fromfile(path, dtype=recordDtype, count=count)


def _occupancyBits(records):
    """(N, 64) uint8: column s is 1 when square s is occupied."""
    occ = np.ascontiguousarray(records["occupancy"]).astype("<u8", copy=False)
    return np.unpackbits(occ.view(np.uint8).reshape(-1, 8), axis=1, bitorder="little")


def decodePieces(records):
    """Unpacks records into flat arrays (row, square, code), one entry per
    piece, in record order then increasing square order, plus the piece count
    of every record."""
    bits = _occupancyBits(records)
    counts = bits.sum(axis=1, dtype=np.int64)
    rows, squares = np.nonzero(bits)
    starts = np.cumsum(counts) - counts
    slot = np.arange(rows.size, dtype=np.int64) - starts[rows]
    packed = records["pieces"]
    nibbles = np.empty((len(records), 32), dtype=np.uint8)
    nibbles[:, 0::2] = packed & 15
    nibbles[:, 1::2] = packed >> 4
    slot = np.minimum(slot, 31)  # records of more than 32 pieces are refused by validRecords
    codes = nibbles[rows, slot]
    return rows, squares.astype(np.int64), codes.astype(np.int64), counts


def featureIndex(perspective, colour, kind, square):
    """Input index of a piece for one perspective (0 White, 1 Black); works
    elementwise on numpy arrays."""
    flip = np.where(perspective == 0, square, square ^ 56)
    return 384 * (colour != perspective) + 64 * kind + flip


def decodeFeatures(records):
    """Feature indices of both perspectives, for an EmbeddingBag in 'sum' mode.

    Returns (us, them, offsets, counts): us[offsets[n]:offsets[n]+counts[n]] are
    the active inputs of record n from its side to move's view, them the same
    pieces from the other side's view.
    """
    rows, squares, codes, counts = decodePieces(records)
    colour = codes >> 3
    kind = codes & 7
    stm = records["stm"].astype(np.int64)[rows]
    us = featureIndex(stm, colour, kind, squares)
    them = featureIndex(1 - stm, colour, kind, squares)
    offsets = np.cumsum(counts) - counts
    return us, them, offsets, counts


def validRecords(records):
    """Boolean mask of records that decode to a sane position: 2 to 32 pieces,
    known piece codes, one king of each colour, side to move and result in
    range."""
    ok = (records["stm"] <= 1) & (np.abs(records["result"].astype(np.int64)) <= 1)
    rows, _, codes, counts = decodePieces(records)
    ok &= (counts >= 2) & (counts <= 32)
    badCode = (codes & 7) > 5
    ok &= np.bincount(rows, weights=badCode, minlength=len(records)) == 0
    whiteKings = np.bincount(rows, weights=codes == 5, minlength=len(records))
    blackKings = np.bincount(rows, weights=codes == 13, minlength=len(records))
    ok &= (whiteKings == 1) & (blackKings == 1)
    # Nibbles past the last piece must be zero.
    packed = records["pieces"]
    nibbles = np.empty((len(records), 32), dtype=np.uint8)
    nibbles[:, 0::2] = packed & 15
    nibbles[:, 1::2] = packed >> 4
    unused = np.arange(32)[None, :] >= np.minimum(counts, 32)[:, None]
    ok &= ~np.any(unused & (nibbles != 0), axis=1)
    return ok


def fenFeatures(fen):
    """(us, them) feature index lists of a FEN, and its side to move."""
    records = encodeRecords([(fen, 0, 0)])
    us, them, _, _ = decodeFeatures(records)
    return us, them, int(records[0]["stm"])


# --- Network files --------------------------------------------------------

class QuantizedNet:
    """The integer network as the engine holds it: w2 one row of 2H for each
    output bucket, b2 one bias for each."""

    def __init__(self, w1, b1, w2, b2, qb=QB):
        self.w1 = np.asarray(w1, dtype=np.int16)  # [768][H]
        self.b1 = np.asarray(b1, dtype=np.int16)  # [H]
        self.w2 = np.atleast_2d(np.asarray(w2, dtype=np.int16))  # [buckets][2H]: us then them
        self.b2 = np.atleast_1d(np.asarray(b2, dtype=np.int64))  # [buckets]
        self.qb = int(qb)
        self.hidden = self.b1.size
        self.buckets = self.w2.shape[0]
        assert self.w1.shape == (inputCount, self.hidden)
        assert self.w2.shape == (self.buckets, 2 * self.hidden)
        assert self.b2.shape == (self.buckets,)
        assert self.qb in QBs and self.buckets in bucketCounts

    @property
    def version(self):
        """1 when version 1 holds the network (one output, QB 64), else 2."""
        return 1 if self.buckets == 1 and self.qb == QB else 2

    def payload(self):
        return (self.w1.astype("<i2").tobytes() + self.b1.astype("<i2").tobytes()
                + self.w2.astype("<i2").tobytes() + self.b2.astype("<i4").tobytes())

    def toBytes(self):
        body = self.payload()
        header = struct.pack(headerFormat, magic, self.version, inputCount, self.hidden,
                             self.buckets, QA, self.qb, SCALE, len(body), zlib.crc32(body))
        return header + body

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.toBytes())


def parseNet(data):
    """Checks a network file's bytes and returns its QuantizedNet; raises
    NetFileError with the reason when anything is off."""
    if len(data) < headerSize:
        raise NetFileError(f"file of {len(data)} bytes is shorter than the {headerSize}-byte header")
    (fileMagic, version, inputs, hidden, outputs, qa, qb, scale, size,
     crc) = struct.unpack_from(headerFormat, data)
    if fileMagic != magic:
        raise NetFileError(f"magic {fileMagic!r} is not {magic!r}")
    if version not in (1, 2):
        raise NetFileError(f"format version {version}, expected 1 or 2")
    if inputs != inputCount or hidden == 0 or (version == 1 and outputs != outputCount):
        raise NetFileError(f"sizes {inputs}->{hidden}->{outputs}, expected {inputCount}->H->"
                           + ("1" if version == 1 else "1 or 8 output buckets"))
    if outputs not in bucketCounts:
        raise NetFileError(f"{outputs} output buckets, expected 1 or {maxBuckets}")
    qbs = (QB,) if version == 1 else QBs
    if qa != QA or qb not in qbs or scale != SCALE:
        raise NetFileError(f"QA, QB, SCALE = {qa}, {qb}, {scale}, expected {QA}, "
                           f"{' or '.join(map(str, qbs))}, {SCALE} (version {version})")
    if size != payloadSize(hidden, outputs):
        raise NetFileError(f"payload size {size} does not match H = {hidden} and {outputs} "
                           f"output bucket(s) ({payloadSize(hidden, outputs)})")
    if len(data) != headerSize + size:
        raise NetFileError(f"file is {len(data)} bytes, header says {headerSize + size}")
    body = data[headerSize:]
    if zlib.crc32(body) != crc:
        raise NetFileError(f"CRC-32 {zlib.crc32(body):08x} of the payload, header says {crc:08x}")
    pos = 0
    w1 = np.frombuffer(body, "<i2", inputCount * hidden, pos).reshape(inputCount, hidden)
    pos += 2 * inputCount * hidden
    b1 = np.frombuffer(body, "<i2", hidden, pos)
    pos += 2 * hidden
    w2 = np.frombuffer(body, "<i2", outputs * 2 * hidden, pos).reshape(outputs, 2 * hidden)
    pos += outputs * 4 * hidden
    b2 = np.frombuffer(body, "<i4", outputs, pos)
    return QuantizedNet(w1, b1, w2, b2, qb)


def readNet(path):
    with open(path, "rb") as f:
        return parseNet(f.read())


def quantize(w1, b1, w2, b2, qb=QB):
    """Rounds float weights (w1 [768][H], b1 [H], w2 [2H] or [buckets][2H], b2
    a scalar or [buckets]) to the file's integers, the output weights scaled
    by qb. Returns (QuantizedNet, report), report a dict of counts of clipped
    values and worst-case sums, so saturation is seen, not hidden."""
    w1 = np.asarray(w1, dtype=np.float64)
    b1 = np.asarray(b1, dtype=np.float64)
    w2 = np.atleast_2d(np.asarray(w2, dtype=np.float64))
    b2 = np.atleast_1d(np.asarray(b2, dtype=np.float64))
    qw1 = np.rint(w1 * QA)
    qb1 = np.rint(b1 * QA)
    qw2 = np.rint(w2 * qb)
    qb2 = np.rint(b2 * QA * qb)
    report = {
        "w1Clipped": int(np.sum(np.abs(qw1) > int16Max)),
        "b1Clipped": int(np.sum(np.abs(qb1) > int16Max)),
        "w2Clipped": int(np.sum(np.abs(qw2) > outputWeightMax)),
        "b2Clipped": int(np.sum((qb2 < int32Min) | (qb2 > int32Max))),
    }
    qw1 = np.clip(qw1, -int16Max, int16Max).astype(np.int16)
    qb1 = np.clip(qb1, -int16Max, int16Max).astype(np.int16)
    qw2 = np.clip(qw2, -outputWeightMax, outputWeightMax).astype(np.int16)
    qb2 = np.clip(qb2, int32Min, int32Max).astype(np.int64)
    # Worst case of a sum: the bias plus the 32 largest weights of one sign.
    ordered = np.sort(qw1.astype(np.int64), axis=0)
    high = qb1 + ordered[-32:].sum(axis=0)
    low = qb1 + ordered[:32].sum(axis=0)
    report["accOverflowNeurons"] = int(np.sum((high > int16Max) | (low < -int16Max - 1)))
    # Worst case of the output sum: every weight of one sign of a bucket met by v = QA.
    pos = int(np.max(np.sum(np.maximum(qw2.astype(np.int64), 0), axis=1))) * QA * QA
    neg = int(np.min(np.sum(np.minimum(qw2.astype(np.int64), 0), axis=1))) * QA * QA
    report["outputWorstCase"] = max(pos, -neg)
    report["outputMayOverflow"] = int(pos > int32Max or neg < int32Min)
    return QuantizedNet(qw1, qb1, qw2, qb2, qb), report


# --- Evaluation -----------------------------------------------------------

def _truncDiv(a, b):
    """Integer division truncating toward zero, as C++ does; b > 0."""
    a = np.asarray(a, dtype=np.int64)
    return np.sign(a) * (np.abs(a) // b)


class Overflow(ArithmeticError):
    """An intermediate value of the integer evaluation left its C++ type."""


def _checkRange(values, low, high, what):
    values = np.asarray(values)
    if values.size and (values.min() < low or values.max() > high):
        raise Overflow(f"{what} leaves [{low}, {high}]: {values.min()} .. {values.max()}")


def _sumRows(table, indices, offsets, counts):
    """[N][H] sums of table[indices[offsets[n]:offsets[n]+counts[n]]]."""
    out = np.zeros((len(counts), table.shape[1]), dtype=table.dtype)
    filled = counts > 0
    if np.any(filled):
        out[filled] = np.add.reduceat(table[indices], offsets[filled], axis=0)
    return out


def accumulate(net, indices, offsets, counts):
    """int64 sums [N][H] of B1 plus the W1 rows of each record's features;
    raises Overflow if one would not fit the engine's int16 sums."""
    acc = net.b1.astype(np.int64)[None, :] + _sumRows(net.w1.astype(np.int64), indices, offsets, counts)
    _checkRange(acc, -int16Max - 1, int16Max, "a first-layer sum")
    return acc


def evaluateSums(net, accUs, accThem, pieces):
    """Centipawns from the side to move's view for int sums [N][H] of both
    perspectives of boards of `pieces` pieces [N], with the engine's integer
    arithmetic; raises Overflow if an int32 intermediate would wrap."""
    h = net.hidden
    bucket = outputBucket(pieces) if net.buckets > 1 else np.zeros(len(accUs), dtype=np.int64)
    w2 = net.w2.astype(np.int64)[bucket]
    vUs = np.clip(accUs, 0, QA)
    vThem = np.clip(accThem, 0, QA)
    total = ((vUs * w2[:, :h]) * vUs).sum(axis=1) + ((vThem * w2[:, h:]) * vThem).sum(axis=1)
    _checkRange(total, int32Min, int32Max, "the output sum")
    scaled = (_truncDiv(total, QA) + net.b2[bucket]) * SCALE
    _checkRange(scaled, int32Min, int32Max, "(sum / QA + B2) * SCALE")
    return _truncDiv(scaled, QA * net.qb)


evaluationChunk = 2048  # records evaluated at a time, to bound the memory


def evaluateRecords(net, records):
    """Integer evaluations (int64 array, centipawns, side to move's view)."""
    parts = []
    for start in range(0, len(records), evaluationChunk):
        us, them, offsets, counts = decodeFeatures(records[start:start + evaluationChunk])
        parts.append(evaluateSums(net, accumulate(net, us, offsets, counts),
                                  accumulate(net, them, offsets, counts), counts))
    return np.concatenate(parts) if parts else np.zeros(0, dtype=np.int64)


def evaluateFen(net, fen):
    """The engine's integer evaluation of a FEN, in centipawns from the side
    to move's view."""
    return int(evaluateRecords(net, encodeRecords([(fen, 0, 0)]))[0])


def floatEvaluateRecords(w1, b1, w2, b2, records):
    """The float model's evaluation in centipawns (float64 array), from float
    weights w1 [768][H], b1 [H], w2 [2H] or [buckets][2H], b2 a scalar or
    [buckets]."""
    w1 = np.asarray(w1, dtype=np.float64)
    b1 = np.asarray(b1, dtype=np.float64)
    w2 = np.atleast_2d(np.asarray(w2, dtype=np.float64))
    b2 = np.atleast_1d(np.asarray(b2, dtype=np.float64))
    h = b1.size
    parts = []
    for start in range(0, len(records), evaluationChunk):
        us, them, offsets, counts = decodeFeatures(records[start:start + evaluationChunk])

        def sums(indices):
            acc = b1[None, :] + _sumRows(w1, indices, offsets, counts)
            return np.clip(acc, 0.0, 1.0) ** 2

        bucket = outputBucket(counts) if len(b2) > 1 else np.zeros(len(counts), dtype=np.int64)
        out = (np.einsum("nh,nh->n", sums(us), w2[bucket, :h])
               + np.einsum("nh,nh->n", sums(them), w2[bucket, h:]) + b2[bucket])
        parts.append(out * SCALE)
    return np.concatenate(parts) if parts else np.zeros(0)


def dequantize(net):
    """Float weights (w1, b1, w2 [buckets][2H], b2 [buckets]) that the integer
    network stands for."""
    return (net.w1.astype(np.float64) / QA, net.b1.astype(np.float64) / QA,
            net.w2.astype(np.float64) / net.qb, net.b2 / (QA * net.qb))
