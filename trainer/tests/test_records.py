# SPDX-License-Identifier: GPL-3.0-or-later
"""The 32-byte record: its layout, and the inputs it decodes to."""

import struct
import unittest

import numpy as np

from tests import support  # noqa: F401  (puts the trainer on the path)
import make_records
import netfile

startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def mirrored(fen):
    """The same position with colours swapped and the board flipped, the
    other side to move."""
    board, stm = fen.split()[:2]
    ranks = [r.swapcase() for r in reversed(board.split("/"))]
    return "/".join(ranks) + (" b" if stm == "w" else " w")


class RecordLayout(unittest.TestCase):
    def test_a_hand_packed_record_decodes_to_its_inputs(self):
        # White Ke1 (4) and Rh1 (7), black Ke8 (60), Black to move.
        occupancy = (1 << 4) | (1 << 7) | (1 << 60)
        pieces = bytes([5 | (3 << 4), 13]) + bytes(14)
        raw = struct.pack("<Q16shbBBBH", occupancy, pieces, -150, -1, 1, 7, 0, 42)
        record = np.frombuffer(raw, dtype=netfile.recordDtype)
        self.assertEqual((int(record["score"][0]), int(record["result"][0]), int(record["stm"][0]),
                          int(record["halfmove"][0]), int(record["fullmove"][0])), (-150, -1, 1, 7, 42))
        us, them, offsets, counts = netfile.decodeFeatures(record)
        # Black's view flips the ranks: its own king on e8 reads as e1.
        self.assertEqual(sorted(us), [5 * 64 + 4, 384 + 3 * 64 + 63, 384 + 5 * 64 + 60])
        self.assertEqual(sorted(them), [3 * 64 + 7, 5 * 64 + 4, 384 + 5 * 64 + 60])
        self.assertEqual((list(offsets), list(counts)), ([0], [3]))
        encoded = netfile.encodeRecords([("4k3/8/8/8/8/8/8/4K2R b K - 7 42", -150, -1)])
        self.assertEqual(encoded.tobytes(), raw)

    def test_the_start_position_packs_in_square_order_low_nibble_first(self):
        record = netfile.encodeRecords([(startFen, 25, 0)])
        self.assertEqual(int(record["occupancy"][0]), 0xFFFF00000000FFFF)
        self.assertEqual(bytes(record["pieces"][0]).hex(), "1342253100000000888888889bcaadb9")
        self.assertEqual(record.tobytes()[24:], struct.pack("<hbBBBH", 25, 0, 0, 0, 0, 1))

    def test_a_position_and_its_mirror_give_the_same_inputs(self):
        cases = [
            startFen,
            "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
            "8/5k2/8/3Pp3/8/8/1K6/7Q b - e6 0 40",
            "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
        ]
        for fen in cases:
            with self.subTest(fen=fen):
                us, them, stm = netfile.fenFeatures(fen)
                mirrorUs, mirrorThem, mirrorStm = netfile.fenFeatures(mirrored(fen))
                self.assertNotEqual(stm, mirrorStm)
                self.assertEqual(sorted(us), sorted(mirrorUs))
                self.assertEqual(sorted(them), sorted(mirrorThem))
                self.assertEqual(len(us), len(them))
                self.assertTrue(all(0 <= i < 768 for i in list(us) + list(them)))

    def test_records_of_several_sizes_decode_in_one_call(self):
        fens = [startFen, "4k3/8/8/8/8/8/8/4K2R b K - 0 1", "8/8/8/8/8/8/8/K6k w - - 0 1"]
        us, them, offsets, counts = netfile.decodeFeatures(netfile.encodeRecords([(f, 0, 0) for f in fens]))
        self.assertEqual(list(counts), [32, 3, 2])
        self.assertEqual(list(offsets), [0, 32, 35])
        for n, fen in enumerate(fens):
            alone, _, _ = netfile.fenFeatures(fen)
            self.assertEqual(list(us[offsets[n]:offsets[n] + counts[n]]), list(alone))


class SyntheticRecords(unittest.TestCase):
    def test_random_records_are_valid_and_lines_of_fens_become_records(self):
        self.assertTrue(netfile.validRecords(make_records.randomRecords(2000, seed=2)).all())
        records = make_records.fenRecords(["# a comment", "", startFen + " | 35 | 0",
                                           "4k3/8/8/8/8/8/8/4K2R b K - 0 1 | -900 | -1"])
        self.assertEqual([netfile.recordFen(r) for r in records],
                         ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",
                          "4k3/8/8/8/8/8/8/4K2R b - - 0 1"])
        self.assertEqual(list(records["score"]), [35, -900])
        self.assertEqual(list(records["result"]), [0, -1])


class RecordValidity(unittest.TestCase):
    def corrupt(self, change):
        record = netfile.encodeRecords([("4k3/8/8/8/8/8/8/4K2R w K - 0 1", 30, 1)])
        change(record[0])
        return bool(netfile.validRecords(record)[0])

    def test_sane_records_pass_and_broken_ones_are_refused(self):
        def setPieces(values):
            return lambda r: r.__setitem__("pieces", list(values) + [0] * (16 - len(values)))

        cases = [
            ("untouched", lambda r: None, True),
            ("piece code 6", setPieces([5 | (6 << 4), 13]), False),
            ("no black king", setPieces([5 | (3 << 4), 11]), False),
            ("two white kings", setPieces([5 | (5 << 4), 13]), False),
            ("a nibble past the last piece", setPieces([5 | (3 << 4), 13 | (1 << 4)]), False),
            ("side to move 2", lambda r: r.__setitem__("stm", 2), False),
            ("result 2", lambda r: r.__setitem__("result", 2), False),
            ("33 occupied squares", lambda r: r.__setitem__("occupancy", (1 << 33) - 1), False),
        ]
        for name, change, valid in cases:
            with self.subTest(name):
                self.assertEqual(self.corrupt(change), valid)


if __name__ == "__main__":
    unittest.main()
