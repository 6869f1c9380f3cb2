# SPDX-License-Identifier: GPL-3.0-or-later
"""The network file: header, payload layout, CRC, refusal of broken files,
and the engine's integer evaluation."""

import struct
import zlib
import unittest

import numpy as np

from tests import support  # noqa: F401
import netfile


def randomNet(hidden, seed=3, buckets=1, qb=64):
    rng = np.random.default_rng(seed)
    return netfile.QuantizedNet(rng.integers(-500, 501, size=(768, hidden)),
                                rng.integers(-500, 501, size=hidden),
                                rng.integers(-127, 128, size=(buckets, 2 * hidden)),
                                rng.integers(-10**6, 10**6, size=buckets), qb)


class NetFileLayout(unittest.TestCase):
    def test_header_sizes_and_crc(self):
        hidden = 32
        net = randomNet(hidden)
        data = net.toBytes()
        payload = 2 * 768 * hidden + 2 * hidden + 2 * 2 * hidden + 4
        self.assertEqual(len(data), 40 + payload)
        fields = struct.unpack_from("<4s9I", data)
        self.assertEqual(fields[:9], (b"MBVN", 1, 768, hidden, 1, 255, 64, 400, payload))
        self.assertEqual(fields[9], zlib.crc32(data[40:]))

    def test_payload_is_feature_major_then_biases_then_output(self):
        hidden = 32
        net = randomNet(hidden)
        body = net.toBytes()[40:]

        def int16At(index):
            return struct.unpack_from("<h", body, 2 * index)[0]

        self.assertEqual(int16At(5 * hidden + 7), net.w1[5, 7])
        self.assertEqual(int16At(767 * hidden + hidden - 1), net.w1[767, hidden - 1])
        self.assertEqual(int16At(768 * hidden + 3), net.b1[3])
        self.assertEqual(int16At(768 * hidden + hidden + hidden + 2), net.w2[0, hidden + 2])
        self.assertEqual(struct.unpack_from("<i", body, len(body) - 4)[0], net.b2[0])

    def test_version_2_holds_buckets_and_qb_128(self):
        hidden = 32
        cases = [
            # (buckets, QB, version written)
            (1, 64, 1),
            (8, 64, 2),
            (1, 128, 2),
            (8, 128, 2),
        ]
        for buckets, qb, version in cases:
            with self.subTest(buckets=buckets, qb=qb):
                net = randomNet(hidden, buckets=buckets, qb=qb)
                data = net.toBytes()
                payload = 2 * 768 * hidden + 2 * hidden + buckets * (2 * 2 * hidden + 4)
                self.assertEqual(len(data), 40 + payload)
                fields = struct.unpack_from("<4s9I", data)
                self.assertEqual(fields[:9], (b"MBVN", version, 768, hidden, buckets, 255, qb, 400, payload))
                self.assertEqual(fields[9], zlib.crc32(data[40:]))
                body = data[40:]
                # Bucket b's 2H weights after the biases of the first layer, then one int32 bias each.
                w2At = 2 * (768 * hidden + hidden)
                last = buckets - 1
                self.assertEqual(struct.unpack_from("<h", body, w2At + 2 * (2 * hidden * last + 5))[0],
                                 net.w2[last, 5])
                self.assertEqual(struct.unpack_from(f"<{buckets}i", body, len(body) - 4 * buckets),
                                 tuple(net.b2))
                again = netfile.parseNet(data)
                self.assertEqual((again.buckets, again.qb, again.version), (buckets, qb, version))
                np.testing.assert_array_equal(again.w2, net.w2)
                np.testing.assert_array_equal(again.b2, net.b2)

    def test_a_written_file_reads_back(self):
        net = randomNet(16)
        again = netfile.parseNet(net.toBytes())
        for a, b in ((net.w1, again.w1), (net.b1, again.b1), (net.w2, again.w2), (net.b2, again.b2)):
            np.testing.assert_array_equal(a, b)

    def test_broken_files_are_refused_with_the_reason(self):
        good = randomNet(16).toBytes()
        good2 = randomNet(16, buckets=8, qb=128).toBytes()

        def withField(offset, value, data=good):
            return data[:offset] + struct.pack("<I", value) + data[offset + 4:]

        flipped = bytearray(good)
        flipped[1000] ^= 0x10
        cases = [
            ("a payload byte changed", bytes(flipped), "CRC"),
            ("the last byte changed", good[:-1] + bytes([good[-1] ^ 1]), "CRC"),
            ("magic", b"MBVX" + good[4:], "magic"),
            ("version 3", withField(4, 3), "version 3, expected 1 or 2"),
            ("version 0", withField(4, 0), "version 0"),
            ("8 outputs in version 1", withField(16, 8), "sizes 768->16->8"),
            ("QB 128 in version 1", withField(24, 128), "QB, SCALE = 255, 128, 400, expected 255, 64, 400"),
            ("2 output buckets", withField(16, 2, good2), "2 output buckets"),
            ("1 output bucket, the payload of 8", withField(16, 1, good2), "payload size"),
            ("QB 100", withField(24, 100, good2), "expected 255, 64 or 128, 400"),
            ("a bias of version 2 changed", good2[:-1] + bytes([good2[-1] ^ 1]), "CRC"),
            ("inputs 769", withField(8, 769), "sizes"),
            ("hidden width not matching the payload", withField(12, 32), "payload size"),
            ("QA 256", withField(20, 256), "QA"),
            ("truncated", good[:-2], "bytes"),
            ("trailing bytes", good + b"\0", "bytes"),
            ("shorter than the header", good[:20], "header"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(netfile.NetFileError, reason):
                    netfile.parseNet(data)


class IntegerEvaluation(unittest.TestCase):
    # Two neurons. Ke1 and Ke8 read as inputs 324 (own king on e1) and 764 in
    # both views; the white rook on a1 is input 192 for White, 632 for Black.
    # Sums: White's view (310, 80), Black's view (110, -20).
    def net(self):
        w1 = np.zeros((768, 2), dtype=np.int64)
        w1[324] = (100, -50)
        w1[764] = (200, 30)
        w1[192] = (0, 100)
        w1[632] = (-200, 0)
        return netfile.QuantizedNet(w1, [10, 0], [3, 7, -2, 5], -1000)

    def test_known_positions_by_hand(self):
        cases = [
            # (255^2*3 - 255^2*2) / 255 = 255; (255 - 1000) * 400 / 16320 = -18.26
            ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", -18),
            ("4k3/8/8/8/8/8/8/4K3 b - - 0 1", -18),
            # (255^2*3 + 80^2*7 - 110^2*2) / 255 = 845; (845 - 1000) * 400 / 16320 = -3.8
            ("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", -3),
            # (110^2*3 - 255^2*2 + 80^2*5) / 255 = -242; (-242 - 1000) * 400 / 16320 = -30.4
            ("4k3/8/8/8/8/8/8/R3K3 b - - 0 1", -30),
        ]
        net = self.net()
        for fen, expected in cases:
            with self.subTest(fen=fen):
                self.assertEqual(netfile.evaluateFen(net, fen), expected)

    # The same weights of the first layer, eight buckets and QB 128. Pieces
    # other than the kings and the rooks on a1 and a8 have rows of zeros, so
    # they change only the count of pieces: the bucket.
    def bucketedNet(self):
        w2 = np.zeros((8, 4), dtype=np.int64)
        w2[0] = (3, 7, -2, 5)
        w2[1] = (5, 0, -1, 0)
        w2[7] = (1, 2, 1, 2)
        b2 = np.zeros(8, dtype=np.int64)
        b2[:2] = (-1000, 3000)
        b2[7] = 50000
        return netfile.QuantizedNet(self.net().w1, [10, 0], w2, b2, qb=128)

    def test_buckets_and_qb_128_by_hand(self):
        cases = [
            # Bucket 0, sums (310, -20) both ways: (255^2*3 - 255^2*2) / 255 = 255;
            # (255 - 1000) * 400 / (255*128) = -9.13
            ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", -9),
            # 5 pieces, still bucket 0
            ("4k3/ppp5/8/8/8/8/8/4K3 w - - 0 1", -9),
            # 6 pieces, bucket 1: 255^2*(5 - 1) / 255 = 1020; (1020 + 3000) * 400 / 32640 = 49.26
            ("4k3/pppp4/8/8/8/8/8/4K3 w - - 0 1", 49),
            # 32 pieces, bucket 7: both views (110, 80) with the rooks on a1 and a8:
            # 2 * (110^2*1 + 80^2*2) / 255 = 195; (195 + 50000) * 400 / 32640 = 615.1
            ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 615),
        ]
        net = self.bucketedNet()
        for fen, expected in cases:
            with self.subTest(fen=fen):
                self.assertEqual(netfile.evaluateFen(net, fen), expected)
                again = netfile.parseNet(net.toBytes())
                self.assertEqual(netfile.evaluateFen(again, fen), expected)

    def test_a_sum_that_leaves_int16_is_reported(self):
        w1 = np.zeros((768, 1), dtype=np.int64)
        w1[324] = w1[764] = 20000
        net = netfile.QuantizedNet(w1, [0], [1, 1], 0)
        with self.assertRaises(netfile.Overflow):
            netfile.evaluateFen(net, "4k3/8/8/8/8/8/8/4K3 w - - 0 1")

    def test_integer_and_float_evaluations_agree_on_the_same_weights(self):
        fens = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 4",
                "8/5k2/8/3Pp3/8/8/1K6/7Q w - - 0 40"]
        records = netfile.encodeRecords([(f, 0, 0) for f in fens])
        for buckets, qb in ((1, 64), (8, 128)):
            with self.subTest(buckets=buckets, qb=qb):
                net = randomNet(64, seed=5, buckets=buckets, qb=qb)
                net = netfile.QuantizedNet(net.w1 // 8, net.b1, net.w2, net.b2 // 100, qb)
                exact = netfile.evaluateRecords(net, records)
                real = netfile.floatEvaluateRecords(*netfile.dequantize(net), records)
                # Only the two truncating divisions differ, by less than a centipawn each.
                np.testing.assert_array_less(np.abs(exact - real), 1.05)
                self.assertGreater(np.abs(exact).max(), 50)


class Quantization(unittest.TestCase):
    def test_rounding_and_clipping_are_reported(self):
        hidden = 4
        w1 = np.full((768, hidden), 0.5)
        w2 = np.array([1.0, -1.0, 2.5, 0.0, 0.0, 0.0, 0.0, 0.0])
        net, report = netfile.quantize(w1, np.zeros(hidden), w2, 0.1)
        self.assertEqual(net.w1[0, 0], 128)
        self.assertEqual(list(net.w2[0, :3]), [64, -64, 127])
        self.assertEqual(net.b2[0], round(0.1 * 255 * 64))
        self.assertEqual(report["w2Clipped"], 1)
        self.assertEqual(report["w1Clipped"], 0)
        # 32 inputs of 128 stay within int16.
        self.assertEqual(report["accOverflowNeurons"], 0)
        _, report = netfile.quantize(np.full((768, hidden), 5.0), np.zeros(hidden), w2 / 4, 0.0)
        self.assertEqual(report["accOverflowNeurons"], hidden)
        # QB 128: twice as fine, the same stored range, so half the float range.
        buckets = np.tile(w2 / 4, (8, 1))
        buckets[0] = w2 / 2
        net, report = netfile.quantize(w1, np.zeros(hidden), buckets, [0.1] + [-0.2] * 7, qb=128)
        self.assertEqual(list(net.w2[0, :3]), [64, -64, 127])
        self.assertEqual(list(net.w2[7, :3]), [32, -32, 80])
        self.assertEqual(list(net.b2[:2]), [round(0.1 * 255 * 128), round(-0.2 * 255 * 128)])
        self.assertEqual(report["w2Clipped"], 1)


if __name__ == "__main__":
    unittest.main()
