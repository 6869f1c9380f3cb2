# SPDX-License-Identifier: GPL-3.0-or-later
"""A tiny training run end to end: the loss falls, the files it writes load,
the quantized network answers as the float model does, and a run resumes."""

import contextlib
import io
import os
import re
import shutil
import tempfile
import unittest

import numpy as np

from tests import support  # noqa: F401
import netfile

try:
    import torch
    import train
except ImportError:  # run-tests.sh skips the whole suite without torch
    torch = None

import make_records

fens = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 4",
        "8/5k2/8/3Pp3/8/8/1K6/7Q w - - 0 40",
        "4k3/8/8/8/8/8/8/R3K3 b - - 0 1"]


@unittest.skipIf(torch is None, "needs torch")
class TinyRun(unittest.TestCase):
    # The options of the network's shape, and (output buckets, QB, file version);
    # the synthetic records trained on.
    shapeOptions = []
    shape = (1, 64, 1)
    recordCount = 600

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="marbeval-trainer-")
        cls.data = os.path.join(cls.dir, "synthetic.rec")
        records = make_records.randomRecords(cls.recordCount, seed=7)
        records.tofile(cls.data)
        cls.nearMates = int(np.sum(np.abs(records["score"].astype(int)) > 3000))
        cls.out = os.path.join(cls.dir, "tiny.nnue")
        cls.log = os.path.join(cls.dir, "train.log")
        cls.plot = os.path.join(cls.dir, "train.png")
        cls.printed = cls.trainWith(["--data", cls.data, "--out", cls.out, "--hidden", "32", "--epochs", "3",
                               "--batch", "32", "--lr", "0.01", "--threads", "2", "--val-share", "0.1",
                               "--log", cls.log, "--plot", cls.plot] + cls.shapeOptions)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    @staticmethod
    def trainWith(argv):
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = train.main(argv)
        assert status == 0, printed.getvalue()
        return printed.getvalue()

    def epochLines(self, text):
        return re.findall(r"^epoch (\d+)/(\d+)  train ([\d.]+)  val ([\d.]+)  (\d+) pos/s  elapsed ([\d.]+) s$",
                          text, re.MULTILINE)

    def test_every_epoch_prints_one_line_and_the_loss_falls(self):
        lines = self.epochLines(self.printed)
        self.assertEqual([(e, n) for e, n, *_ in lines], [("1", "3"), ("2", "3"), ("3", "3")])
        train_losses = [float(t) for _, _, t, *_ in lines]
        val_losses = [float(v) for _, _, _, v, *_ in lines]
        self.assertLess(train_losses[-1], train_losses[0])
        self.assertLess(val_losses[-1], val_losses[0])
        with open(self.log) as f:
            self.assertEqual(self.epochLines(f.read()), lines)

    def test_near_mates_are_left_out(self):
        self.assertIn(f"kept {self.recordCount - self.nearMates}, left out {self.nearMates} with |score| > 3000",
                      self.printed)

    def test_the_network_loads_and_the_checkpoint_and_picture_exist(self):
        net = netfile.readNet(self.out)
        self.assertEqual(net.hidden, 32)
        self.assertEqual((net.buckets, net.qb, net.version), self.shape)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "tiny.pt")))
        if shutil.which("gnuplot"):
            with open(self.plot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def trainedModel(self):
        model = train.Net(32, *self.shape[:2])
        model.load_state_dict(torch.load(os.path.join(self.dir, "tiny.pt"))["model"])
        return model

    def test_the_torch_model_is_the_float_model_of_the_file_format(self):
        model = self.trainedModel()
        records = netfile.encodeRecords([(f, 0, 0) for f in fens])
        with torch.no_grad():
            fromTorch = model(train.Batch(records, 0.7)).double().numpy() * netfile.SCALE
        fromNumpy = netfile.floatEvaluateRecords(*model.floatWeights(), records)
        np.testing.assert_allclose(fromTorch, fromNumpy, atol=0.01)

    def test_the_quantized_network_follows_the_float_model(self):
        net = netfile.readNet(self.out)
        model = self.trainedModel()
        records = np.concatenate([netfile.encodeRecords([(f, 0, 0) for f in fens]),
                                  netfile.readRecords(self.data, 50)])
        exact = netfile.evaluateRecords(net, records)
        real = netfile.floatEvaluateRecords(*model.floatWeights(), records)
        # Rounding the 64 output weights to 1/64 moves an answer by about 4 cp
        # (one standard deviation); a layout or scale error moves it by hundreds.
        diff = np.abs(exact - real)
        np.testing.assert_array_less(diff, 30 + 0.03 * np.abs(real))
        self.assertLess(diff.mean(), 10)
        self.assertGreater(np.abs(real).max(), 100)

    def test_with_rounded_weights_the_model_gives_the_engine_s_answers(self):
        model = self.trainedModel()
        model.fakeQuantized = True
        records = netfile.readRecords(self.data, 100)
        with torch.no_grad():
            rounded = model(train.Batch(records, 0.7)).double().numpy() * netfile.SCALE
        exact = netfile.evaluateRecords(netfile.readNet(self.out), records)
        # Only the two truncating divisions and float sums differ.
        np.testing.assert_array_less(np.abs(exact - rounded), 1.05)

    def test_a_run_resumes_from_its_checkpoint(self):
        out = os.path.join(self.dir, "resumed.nnue")
        printed = self.trainWith(["--data", self.data, "--out", out, "--hidden", "32", "--epochs", "4",
                            "--batch", "32", "--lr", "0.01", "--threads", "2", "--val-share", "0.1",
                            "--resume", os.path.join(self.dir, "tiny.pt")])
        self.assertIn("resumed from", printed)
        self.assertEqual([e for e, *_ in self.epochLines(printed)], ["4"])
        net = netfile.readNet(out)
        self.assertEqual((net.hidden, net.buckets, net.qb), (32, *self.shape[:2]))


class TinyBucketedRun(TinyRun):
    """The same with eight output buckets and QB 128, written as version 2:
    the positions of each bucket use its own output, and the checks above
    hold for them all. Each bucket sees an eighth of the records, so there
    are more of them."""
    shapeOptions = ["--output-buckets", "8", "--qb", "128"]
    shape = (8, 128, 2)
    recordCount = 3000

    def test_the_buckets_learn_apart_and_follow_the_material(self):
        model = self.trainedModel()
        records = netfile.encodeRecords([(f, 0, 0) for f in fens])
        batch = train.Batch(records, 0.7)
        np.testing.assert_array_equal(batch.bucket.numpy(), [7, 7, 0, 0])
        with torch.no_grad():
            chosen = model(batch)
            batch.bucket = torch.zeros_like(batch.bucket)  # every position through bucket 0
            first = model(batch)
        self.assertTrue(torch.equal(chosen[2:], first[2:]))
        self.assertFalse(torch.equal(chosen[:2], first[:2]))

    def test_the_output_weights_stay_within_the_range_of_qb_128(self):
        model = self.trainedModel()
        self.assertLessEqual(model.out.weight.abs().max().item(), 127 / 128 + 1e-6)


@unittest.skipIf(torch is None, "needs torch")
class BackwardPasses(unittest.TestCase):
    def test_the_sparse_backward_pass_gives_the_embedding_bag_s_gradients(self):
        torch.manual_seed(3)
        model = train.Net(48)
        records = make_records.randomRecords(300, seed=11)
        grads = []
        for sparse in (False, True):
            model.zero_grad()
            train.lossOf(model, train.Batch(records, 0.7, sparse)).backward()
            grads.append([p.grad.clone() for p in model.parameters()])
        self.assertGreater(grads[0][0].abs().max().item(), 0)
        for bag, sparse in zip(*grads):
            torch.testing.assert_close(sparse, bag, rtol=1e-5, atol=1e-7)


@unittest.skipIf(torch is None, "needs torch")
class ValidationSplit(unittest.TestCase):
    def test_whole_runs_are_held_out_by_the_seed(self):
        held = train.validationMask(64 * 100 + 10, 0.1, seed=4)
        self.assertEqual(held.size, 6410)
        runs = held[:6400].reshape(100, 64)
        self.assertTrue(np.all(runs.all(axis=1) | ~runs.any(axis=1)))
        self.assertEqual(int(runs.all(axis=1).sum()), 10)
        np.testing.assert_array_equal(held, train.validationMask(6410, 0.1, seed=4))
        self.assertFalse(np.array_equal(held, train.validationMask(6410, 0.1, seed=5)))

    def test_few_records_are_split_one_by_one(self):
        self.assertEqual(int(train.validationMask(100, 0.1, seed=1).sum()), 10)
        self.assertEqual(int(train.validationMask(100, 0.001, seed=1).sum()), 1)
        self.assertEqual(int(train.validationMask(100, 0.0, seed=1).sum()), 0)


if __name__ == "__main__":
    unittest.main()
