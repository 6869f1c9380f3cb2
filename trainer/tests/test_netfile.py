# SPDX-License-Identifier: GPL-3.0-or-later
"""The network file: header, payload layout, CRC, refusal of broken files,
and the engine's integer evaluation."""

import struct
import zlib
import unittest

import numpy as np

from tests import support  # noqa: F401
import netfile


def randomNet(hidden, seed=3):
    rng = np.random.default_rng(seed)
    return netfile.QuantizedNet(rng.integers(-500, 501, size=(768, hidden)),
                                rng.integers(-500, 501, size=hidden),
                                rng.integers(-127, 128, size=2 * hidden), int(rng.integers(-10**6, 10**6)))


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
        self.assertEqual(int16At(768 * hidden + hidden + hidden + 2), net.w2[hidden + 2])
        self.assertEqual(struct.unpack_from("<i", body, len(body) - 4)[0], net.b2)

    def test_a_written_file_reads_back(self):
        net = randomNet(16)
        again = netfile.parseNet(net.toBytes())
        for a, b in ((net.w1, again.w1), (net.b1, again.b1), (net.w2, again.w2)):
            np.testing.assert_array_equal(a, b)
        self.assertEqual(net.b2, again.b2)

    def test_broken_files_are_refused_with_the_reason(self):
        good = randomNet(16).toBytes()

        def withField(offset, value):
            return good[:offset] + struct.pack("<I", value) + good[offset + 4:]

        flipped = bytearray(good)
        flipped[1000] ^= 0x10
        cases = [
            ("a payload byte changed", bytes(flipped), "CRC"),
            ("the last byte changed", good[:-1] + bytes([good[-1] ^ 1]), "CRC"),
            ("magic", b"MBVX" + good[4:], "magic"),
            ("version 2", withField(4, 2), "version"),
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

    def test_a_sum_that_leaves_int16_is_reported(self):
        w1 = np.zeros((768, 1), dtype=np.int64)
        w1[324] = w1[764] = 20000
        net = netfile.QuantizedNet(w1, [0], [1, 1], 0)
        with self.assertRaises(netfile.Overflow):
            netfile.evaluateFen(net, "4k3/8/8/8/8/8/8/4K3 w - - 0 1")

    def test_integer_and_float_evaluations_agree_on_the_same_weights(self):
        net = randomNet(64, seed=5)
        net = netfile.QuantizedNet(net.w1 // 8, net.b1, net.w2, net.b2 // 100)
        fens = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 4",
                "8/5k2/8/3Pp3/8/8/1K6/7Q w - - 0 40"]
        records = netfile.encodeRecords([(f, 0, 0) for f in fens])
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
        self.assertEqual(list(net.w2[:3]), [64, -64, 127])
        self.assertEqual(net.b2, round(0.1 * 255 * 64))
        self.assertEqual(report["w2Clipped"], 1)
        self.assertEqual(report["w1Clipped"], 0)
        # 32 inputs of 128 stay within int16.
        self.assertEqual(report["accOverflowNeurons"], 0)
        _, report = netfile.quantize(np.full((768, hidden), 5.0), np.zeros(hidden), w2 / 4, 0.0)
        self.assertEqual(report["accOverflowNeurons"], hidden)


if __name__ == "__main__":
    unittest.main()
