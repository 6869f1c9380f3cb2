#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Trains Marbeval's evaluation network from training records and writes it
as a network file the engine loads.

    python3 trainer/train.py --data games.rec --out net.nnue --epochs 10

Each epoch prints one line (epoch, training and validation loss, positions per
second, elapsed time) and saves a checkpoint that --resume continues from.
"""

import argparse
import collections
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

try:
    import numpy as np
    import torch
    from torch import nn
except ImportError as missing:
    sys.exit(f"train.py needs NumPy and PyTorch, and {sys.executable} lacks "
             f"{missing.name or 'one of them'}: Debian's /usr/bin/python3 has both once "
             "python3-torch and python3-numpy are installed (apt-get install python3-torch "
             "python3-numpy); run it with that python3 if another comes first on the PATH")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netfile  # noqa: E402

warnings.filterwarnings("ignore", message="Sparse CSR tensor support is in beta state")

nearMate = 3000  # records whose |score| is above this are left out
w1Limit = 1.98  # QA * 1.98 < 505, so 33 terms of a sum stay within int16
splitBlock = 64  # records held out for validation together
loaderThreads = 2  # threads that decode the next batches


class SparseInput(torch.autograd.Function):
    """Sums of first-layer rows, one per bag of inputs: an embedding bag
    forward, and backward the transposed 768 x N incidence matrix (made on a
    loader thread) times the gradient, which on processors is faster than the
    embedding bag's own backward pass, sorting included."""

    @staticmethod
    def forward(ctx, weight, indices, offsets, transposed):
        ctx.transposed = transposed
        return nn.functional.embedding_bag(indices, weight, offsets, mode="sum")

    @staticmethod
    def backward(ctx, grad):
        return ctx.transposed @ grad, None, None, None


def incidenceTransposed(indices, counts):
    """768 x N sparse matrix, 1 where bag n holds input i."""
    bags = np.repeat(np.arange(counts.size), counts)
    order = np.argsort(indices, kind="stable")
    rowStarts = np.zeros(netfile.inputCount + 1, dtype=np.int64)
    np.cumsum(np.bincount(indices, minlength=netfile.inputCount), out=rowStarts[1:])
    return torch.sparse_csr_tensor(torch.from_numpy(rowStarts), torch.from_numpy(bags[order]),
                                   torch.ones(indices.size), size=(netfile.inputCount, counts.size))


class SquaredClippedRelu(torch.autograd.Function):
    """clamp(x, 0, 1)^2 in one pass each way."""

    @staticmethod
    def forward(ctx, x):
        ctx.save_for_backward(x)
        return x.clamp(0.0, 1.0).square()

    @staticmethod
    def backward(ctx, grad):
        (x,) = ctx.saved_tensors
        return grad * torch.where((x > 0) & (x < 1), 2 * x, torch.zeros((), dtype=x.dtype))


def fakeQuantize(x, scale):
    """x rounded to multiples of 1/scale, with the gradient of x itself."""
    return x + (torch.round(x * scale) / scale - x).detach()


class Net(nn.Module):
    """768 -> H per perspective with shared weights, SCReLU, [us, them] -> 1,
    or -> one output for each bucket of material, of which each position uses
    its own. qb is the output weights' quantization in the file."""

    def __init__(self, hidden, buckets=1, qb=netfile.QB):
        super().__init__()
        self.hidden = hidden
        self.buckets = buckets
        self.qb = qb
        # The output weights stay where the file's int16 of at most 127 holds them.
        self.w2Limit = netfile.outputWeightMax / qb
        self.ft = nn.EmbeddingBag(netfile.inputCount, hidden, mode="sum")
        self.ftBias = nn.Parameter(torch.zeros(hidden))
        self.out = nn.Linear(2 * hidden, buckets)
        with torch.no_grad():
            self.ft.weight.normal_(0.0, 0.1)
            self.ftBias.fill_(0.1)
            self.out.weight.uniform_(-1 / math.sqrt(2 * hidden), 1 / math.sqrt(2 * hidden))
            self.out.bias.zero_()

    # With fakeQuantized set, the forward pass uses the weights rounded as the
    # network file will hold them, and the gradient passes the rounding as if
    # it were not there: the last epochs learn to live with the rounding of
    # the output weights to 1/64, which otherwise costs about 10 cp an answer.
    fakeQuantized = False

    def forward(self, batch):
        """Output (float, before SCALE) of a Batch."""
        h = self.hidden
        w1, b1, w2, b2 = self.ft.weight, self.ftBias, self.out.weight, self.out.bias
        if self.fakeQuantized:
            w1, b1 = fakeQuantize(w1, netfile.QA), fakeQuantize(b1, netfile.QA)
            w2, b2 = fakeQuantize(w2, self.qb), fakeQuantize(b2, netfile.QA * self.qb)
        if batch.usTransposed is None:
            a = nn.functional.embedding_bag(batch.us, w1, batch.offsets, mode="sum")
            b = nn.functional.embedding_bag(batch.them, w1, batch.offsets, mode="sum")
        else:
            a = SparseInput.apply(w1, batch.us, batch.offsets, batch.usTransposed)
            b = SparseInput.apply(w1, batch.them, batch.offsets, batch.themTransposed)
        a = SquaredClippedRelu.apply(a + b1)
        b = SquaredClippedRelu.apply(b + b1)
        if self.buckets == 1:
            return (a @ w2[0, :h] + b @ w2[0, h:]) + b2
        every = a @ w2[:, :h].t() + b @ w2[:, h:].t() + b2
        return every.gather(1, batch.bucket.unsqueeze(1)).squeeze(1)

    def clip(self):
        """Keeps the weights where they quantize without overflow."""
        with torch.no_grad():
            self.ft.weight.clamp_(-w1Limit, w1Limit)
            self.ftBias.clamp_(-w1Limit, w1Limit)
            self.out.weight.clamp_(-self.w2Limit, self.w2Limit)

    def floatWeights(self):
        """(w1 [768][H], b1 [H], w2 [buckets][2H], b2 [buckets]) as numpy float64."""
        return (self.ft.weight.detach().double().numpy(), self.ftBias.detach().double().numpy(),
                self.out.weight.detach().double().numpy(), self.out.bias.detach().double().numpy())


class Batch:
    """Tensors of a batch of records: the feature indices of the side to move
    and of the other side, the offsets of each record's bag in both, and the
    targets; for training also both perspectives' transposed incidence
    matrices."""

    def __init__(self, records, lam, withTransposed=False):
        us, them, offsets, counts = netfile.decodeFeatures(records)
        self.us = torch.from_numpy(us)
        self.them = torch.from_numpy(them)
        self.offsets = torch.from_numpy(offsets)
        self.bucket = torch.from_numpy(netfile.outputBucket(counts).astype(np.int64))
        self.usTransposed = incidenceTransposed(us, counts) if withTransposed else None
        self.themTransposed = incidenceTransposed(them, counts) if withTransposed else None
        score = torch.from_numpy(records["score"].astype(np.float32))
        result = torch.from_numpy(records["result"].astype(np.float32))
        self.target = lam * torch.sigmoid(score / 400.0) + (1.0 - lam) * (result + 1.0) / 2.0
        self.size = len(records)


def lossOf(model, batch):
    out = model(batch)
    return torch.mean((torch.sigmoid(out * (netfile.SCALE / 400.0)) - batch.target) ** 2)


def loadRecords(paths, maxPositions, log):
    """All valid records of the files, near-mates left out."""
    parts = []
    left = maxPositions if maxPositions else -1
    for path in paths:
        size = os.path.getsize(path)
        if size % netfile.recordDtype.itemsize:
            log(f"warning: {path} is {size} bytes, not a whole number of 32-byte records; "
                "the tail is ignored")
        parts.append(netfile.readRecords(path, left))
        if left > 0:
            left -= len(parts[-1])
            if left == 0:
                break
    records = np.concatenate(parts) if len(parts) > 1 else parts[0]
    total = len(records)
    keep = np.zeros(total, dtype=bool)
    chunk = 1 << 20
    for start in range(0, total, chunk):
        keep[start:start + chunk] = netfile.validRecords(records[start:start + chunk])
    invalid = int(total - keep.sum())
    mates = keep & (np.abs(records["score"].astype(np.int32)) > nearMate)
    keep &= ~mates
    records = records[keep]
    log(f"read {total} records from {len(parts)} file(s): kept {len(records)}, "
        f"left out {int(mates.sum())} with |score| > {nearMate} and {invalid} invalid")
    return records


def validationMask(count, share, seed):
    """Which of `count` records are held out. The data program writes a game's
    positions one after another, so whole runs of splitBlock records are held
    out, and positions of one game seldom fall on both sides; fewer than 20
    runs are split record by record."""
    rng = np.random.default_rng(seed)
    blocks = -(-count // splitBlock)
    units, unitSize = (blocks, splitBlock) if blocks >= 20 else (count, 1)
    chosen = int(round(units * share))
    if share > 0 and units >= 2:
        chosen = max(chosen, 1)
    held = np.zeros(units, dtype=bool)
    held[rng.permutation(units)[:chosen]] = True
    return np.repeat(held, unitSize)[:count]


def evaluateLoss(model, records, lam, batch):
    if len(records) == 0:
        return float("nan")
    total = 0.0
    with torch.no_grad():
        for start in range(0, len(records), batch):
            part = records[start:start + batch]
            total += lossOf(model, Batch(part, lam)).item() * len(part)
    return total / len(records)


def plotHistory(history, path, log):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        log(f"gnuplot is not installed, so no picture is drawn ({path})")
        return
    with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as data:
        for epoch, train, val in history:
            data.write(f"{epoch} {train} {val}\n")
    plot = (f"set output '{path}'; "
            "set xlabel 'epoch'; set ylabel 'loss (MSE)'; set grid; set key top right; "
            f"plot '{data.name}' using 1:2 with linespoints title 'training', "
            f"'{data.name}' using 1:3 with linespoints title 'validation'")
    try:
        # The cairo terminal draws nicer lines; not every gnuplot build has it.
        for terminal in ("pngcairo", "png"):
            run = subprocess.run([gnuplot, "-e", f"set terminal {terminal} size 800,500; " + plot],
                                 capture_output=True, text=True)
            if run.returncode == 0:
                log(f"wrote the loss picture {path}")
                return
        log(f"gnuplot failed, no picture: {run.stderr.strip()}")
    finally:
        os.unlink(data.name)


def writeNetwork(model, path, validation, lam, log):
    """Quantizes, writes the network file and reports saturation and how far
    the integer evaluation lies from the float model on validation records."""
    w1, b1, w2, b2 = model.floatWeights()
    net, report = netfile.quantize(w1, b1, w2, b2, model.qb)
    net.write(path)
    clipped = {k: v for k, v in report.items() if k.endswith("Clipped") and v}
    shape = "" if net.version == 1 else f" ({net.buckets} output buckets, QB {net.qb}, version 2)"
    log(f"wrote {path}: H = {net.hidden}{shape}, {os.path.getsize(path)} bytes; "
        f"clipped when quantizing: {clipped or 'none'}; neurons whose 32-piece worst case "
        f"overflows int16: {report['accOverflowNeurons']}")
    if report["outputMayOverflow"]:
        log(f"note: the output sum's worst case ({report['outputWorstCase']}) exceeds int32; "
            "only positions that saturate every neuron of one sign would reach it")
    sample = validation[:20000]
    if len(sample):
        try:
            exact = netfile.evaluateRecords(net, sample).astype(np.float64)
        except netfile.Overflow as e:
            log(f"warning: the integer evaluation overflows on validation positions: {e}")
            return
        real = netfile.floatEvaluateRecords(w1, b1, w2, b2, sample)
        diff = np.abs(exact - real)
        target = Batch(sample, lam).target.double().numpy()
        loss = np.mean((1 / (1 + np.exp(-exact / 400)) - target) ** 2)
        log(f"the written network against the unrounded weights on {len(sample)} validation positions: "
            f"mean |diff| {diff.mean():.2f} cp, max {diff.max():.1f} cp; validation loss of "
            f"the written network {loss:.6f}")


def parseArgs(argv):
    p = argparse.ArgumentParser(description="Train Marbeval's evaluation network from training records.")
    p.add_argument("--data", nargs="+", required=True, metavar="REC", help="records files (32-byte records)")
    p.add_argument("--out", required=True, help="network file to write (.nnue)")
    p.add_argument("--hidden", type=int, default=128,
                   help="hidden width H (default 128); the engine reads multiples of 32 up to 512")
    p.add_argument("--output-buckets", type=int, choices=netfile.bucketCounts, default=1,
                   help="output buckets by material, each position its own: (pieces - 2) / 4 "
                        "(default 1)")
    p.add_argument("--qb", type=int, choices=netfile.QBs, default=netfile.QB,
                   help="quantization of the output weights (default 64); 128 rounds them twice "
                        "as finely within half the range")
    p.add_argument("--epochs", type=int, default=10, help="passes over the training records (default 10)")
    p.add_argument("--batch", type=int, default=16384, help="positions per step (default 16384)")
    p.add_argument("--lr", type=float, default=0.001, help="starting learning rate (default 0.001)")
    p.add_argument("--lr-end", type=float, default=0.01,
                   help="final learning rate as a share of --lr, reached by cosine decay (default 0.01)")
    p.add_argument("--weight-decay", type=float, default=0.0, help="AdamW weight decay (default 0)")
    p.add_argument("--lambda", dest="lam", type=float, default=0.7,
                   help="weight of the search score against the game result in the target (default 0.7)")
    p.add_argument("--quantized-epochs", type=int, default=1,
                   help="the last N epochs train with the weights rounded as the file holds them (default 1)")
    p.add_argument("--backward", choices=("auto", "bag", "sparse"), default="auto",
                   help="first layer's backward pass: the embedding bag's own, a sparse matrix product, "
                        "or auto: sparse up to H = 256 (default auto)")
    p.add_argument("--val-share", type=float, default=0.02, help="share held out for validation (default 0.02)")
    p.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)),
                   help="torch threads (default: the processors this process may use)")
    p.add_argument("--seed", type=int, default=1, help="seed of the split, the shuffles and the start (default 1)")
    p.add_argument("--log", help="also append the printed lines to this file")
    p.add_argument("--plot", help="PNG picture of the loss per epoch (needs gnuplot)")
    p.add_argument("--max-positions", type=int, default=0, help="read at most this many records (default all)")
    p.add_argument("--checkpoint", help="checkpoint written after every epoch (default: --out with .pt)")
    p.add_argument("--resume", help="continue from this checkpoint")
    args = p.parse_args(argv)
    if args.hidden < 1 or args.epochs < 0 or args.batch < 1 or not 0 <= args.val_share < 1:
        p.error("--hidden and --batch must be positive, --epochs not negative, --val-share in [0, 1)")
    for path in args.data:
        if not os.path.isfile(path):
            p.error(f"no records file {path}")
    if args.resume and not os.path.isfile(args.resume):
        p.error(f"no checkpoint {args.resume}")
    if not args.checkpoint:
        args.checkpoint = os.path.splitext(args.out)[0] + ".pt"
    return args


def main(argv=None):
    args = parseArgs(argv)
    logFile = open(args.log, "a") if args.log else None

    def log(line):
        print(line, flush=True)
        if logFile:
            logFile.write(line + "\n")
            logFile.flush()

    torch.set_num_threads(args.threads)
    checkpoint = torch.load(args.resume) if args.resume else None
    if checkpoint:
        saved = checkpoint["args"]
        # Checkpoints from before --output-buckets and --qb had one bucket and QB 64.
        saved = {"output_buckets": 1, "qb": netfile.QB, **saved}
        for key in ("hidden", "output_buckets", "qb", "seed", "val_share", "lam", "lr", "lr_end",
                    "batch", "max_positions"):
            if getattr(args, key) != saved[key]:
                log(f"--resume: {key} is taken from the checkpoint ({saved[key]}), not {getattr(args, key)}")
                setattr(args, key, saved[key])

    records = loadRecords(args.data, args.max_positions, log)
    if len(records) == 0:
        log("no usable records")
        return 1
    held = validationMask(len(records), args.val_share, args.seed)
    validation = records[held]
    training = records[~held]
    del records, held
    if len(training) == 0:
        log("no records left for training after the validation share")
        return 1
    shape = "" if (args.output_buckets, args.qb) == (1, netfile.QB) else \
        f", {args.output_buckets} output buckets, QB {args.qb}"
    log(f"training on {len(training)} positions, validating on {len(validation)}; "
        f"H = {args.hidden}{shape}, batch {args.batch}, lr {args.lr}, lambda {args.lam}, {args.threads} threads")

    torch.manual_seed(args.seed)
    model = Net(args.hidden, args.output_buckets, args.qb)
    optimizer = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=args.weight_decay)
    stepsPerEpoch = max(1, math.ceil(len(training) / args.batch))
    totalSteps = max(1, stepsPerEpoch * args.epochs)

    def rate(step):
        t = min(step / totalSteps, 1.0)
        return args.lr_end + (1.0 - args.lr_end) * 0.5 * (1.0 + math.cos(math.pi * t))

    scheduler = torch.optim.lr_scheduler.LambdaLR(optimizer, rate)
    history = []
    firstEpoch = 1
    if checkpoint:
        model.load_state_dict(checkpoint["model"])
        optimizer.load_state_dict(checkpoint["optimizer"])
        scheduler.load_state_dict(checkpoint["scheduler"])
        history = checkpoint["history"]
        firstEpoch = checkpoint["epoch"] + 1
        log(f"resumed from {args.resume} after epoch {checkpoint['epoch']}")

    # Measured on two threads: the sparse backward pass gains 10-25 % at
    # H = 256 and loses 30 % at H = 512, where the gradient rows leave the cache.
    sparseBackward = args.backward == "sparse" or (args.backward == "auto" and args.hidden <= 256)
    loader = concurrent.futures.ThreadPoolExecutor(max_workers=loaderThreads)
    started = time.time()
    for epoch in range(firstEpoch, args.epochs + 1):
        epochStart = time.time()
        shuffle = np.random.default_rng([args.seed, epoch]).permutation(len(training))
        model.train()
        model.fakeQuantized = epoch > args.epochs - args.quantized_epochs
        total = 0.0
        starts = range(0, len(training), args.batch)

        def prepare(start):
            return Batch(training[shuffle[start:start + args.batch]], args.lam, sparseBackward)

        # The next batches are decoded on loader threads while this one trains.
        pending = collections.deque(loader.submit(prepare, start) for start in starts[:loaderThreads])
        for k in range(len(starts)):
            batch = pending.popleft().result()
            if k + loaderThreads < len(starts):
                pending.append(loader.submit(prepare, starts[k + loaderThreads]))
            loss = lossOf(model, batch)
            optimizer.zero_grad(set_to_none=True)
            loss.backward()
            optimizer.step()
            scheduler.step()
            model.clip()
            total += loss.item() * batch.size
        trainSeconds = time.time() - epochStart
        model.eval()
        valLoss = evaluateLoss(model, validation, args.lam, args.batch)
        trainLoss = total / len(training)
        history.append((epoch, trainLoss, valLoss))
        log(f"epoch {epoch}/{args.epochs}  train {trainLoss:.6f}  val {valLoss:.6f}  "
            f"{len(training) / trainSeconds:.0f} pos/s  elapsed {time.time() - started:.1f} s")
        # Written aside and renamed, so a run stopped while saving keeps the last one.
        torch.save({"model": model.state_dict(), "optimizer": optimizer.state_dict(),
                    "scheduler": scheduler.state_dict(), "epoch": epoch, "history": history,
                    "args": vars(args)}, args.checkpoint + ".tmp")
        os.replace(args.checkpoint + ".tmp", args.checkpoint)

    writeNetwork(model, args.out, validation, args.lam, log)
    if args.plot and history:
        plotHistory(history, args.plot, log)
    if logFile:
        logFile.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
