"""Trains Tavrin's network on self-play shards and writes it in the engine's integer
format (train/nnue_int.py). CPU PyTorch; one process, or several with PyTorch's own
distributed data parallel:

    /usr/bin/python3 train/train.py --data DIR --out tavrin.nnue
    torchrun --nproc_per_node 2 --redirects 2 --tee 2 train/train.py --data DIR --out tavrin.nnue

(gloo backend; on more machines torchrun's --nnodes, --node_rank and --rdzv_endpoint.
Debian 12's torchrun 1.13 under Python 3.11 fails on its default "--redirects 0
--tee 0", which that Python no longer reads as a flag; 2 and 2, the standard error
copied into a log as well, run it.)

Every process reads the same shards and draws the same global batches; each takes its
share of a batch, and DDP averages the gradients, so N processes take the steps one
process would (only the order of the floating-point sums differs), and print the
losses it would: the training loss is the mean of the processes', the validation
loss the sum over all their shares.

The loss: the float model's output is the score in units of 600 (score = 600 * output,
in centipawns, as the network file's format says; the shards' scores, in the engine's
units of 30 a pawn, are converted when read). Both it and the search's score go through
sigmoid(score / SCALE), SCALE = 833 centipawns by default: a lead of half a rook (250
engine units) is a 73 % expectation. The target blends the search's expectation with the game's result:
    target = LAMBDA * sigmoid(search / SCALE) + (1 - LAMBDA) * result   (1, 0.5, 0)
and the loss is the mean squared difference of the expectations.

Quantisation (the integer formula is fixed; these scales make it compute the float
model). The float model clips its activations to [0, 1]; the integer one to [0, 127]:
  feature transformer: w_q = round(127 w), b_q = round(127 b), int16. Training keeps
      |w|, |b| <= FT_LIMIT = 7.5, so |b_q| + 32 max|w_q| <= 33 * 953 < 32767: no sum of 32
      pieces' weights leaves int16.
  hidden layers: w_q = round(64 w) (int8: training keeps |w| <= 127/64),
      b_q = round(127 * 64 * b) + 32. Then y = 127 * 64 * (float sum), and y >> 6 is
      127 * (float sum) floored; the 32 (half of 64) makes the floor round to nearest.
  output: score = o / 16 and score = 600 * (b + sum w h) with h = h_q / 127, so
      o = 9600 b + sum (9600 / 127) w h_q:  w_q = round(w * 9600 / 127) (int8: training
      keeps |w| <= 127 * 127 / 9600 = 1.68), b_q = round(9600 b).
"""

import argparse
import ctypes
import math
import os
import sys
import time

import numpy as np
import torch
import torch.distributed as dist
from torch import nn
from torch.nn import functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import nnue_int  # noqa: E402

OUTPUT_SCALE = 600  # score = OUTPUT_SCALE * float output
FT_LIMIT = 7.5
HIDDEN_LIMIT = 127 / 64
OUT_Q = 16 * OUTPUT_SCALE / 127  # output weight quantisation: 9600 / 127
OUT_LIMIT = 127 / OUT_Q


def keep_freed_memory():
    """Every step allocates tensors of tens of MiB. glibc gives blocks that large back
    to the system at once (mmap) and takes them again, page by page, at the next step;
    where page faults are slow (virtual machines) that took 99 % of a step here, a
    clamp of 32 MiB 500 ms instead of 2. From the heap, and kept, they are reused."""
    try:
        libc = ctypes.CDLL("libc.so.6")
    except OSError:
        return  # not glibc: its own allocator
    m_trim_threshold, m_mmap_max = -1, -4
    libc.mallopt(m_mmap_max, 0)
    libc.mallopt(m_trim_threshold, 1 << 30)


def fake_quantise(t, scale):
    """t rounded to multiples of 1 / scale; its gradient as if unrounded."""
    return t + (torch.round(t * scale) / scale - t).detach()


def activation_grid(t):
    """A hidden activation in [0, 1] on the integer model's grid: y >> 6 of y = 127 * 64 * t
    + 32 is floor(127 t + 1/2). The float sum is inexact, and an integer y of 64 k + 32 lies
    exactly on the boundary; the extra 1/128 moves the float boundary between two integer
    values of y, where float errors cannot cross it. Gradient as if unrounded."""
    return t + (torch.floor(t * 127 + 0.5 + 1 / 128) / 127 - t).detach()


class Net(nn.Module):
    def __init__(self):
        super().__init__()
        self.ft = nn.EmbeddingBag(data.FEATURES + 1, nnue_int.FT, mode="sum", padding_idx=data.PAD)
        self.ft_bias = nn.Parameter(torch.full((nnue_int.FT,), 0.25))
        self.l1 = nn.Linear(2 * nnue_int.FT, nnue_int.L1)
        self.l2 = nn.Linear(nnue_int.L1, nnue_int.L2)
        self.out = nn.Linear(nnue_int.L2, 1)
        with torch.no_grad():
            self.ft.weight.uniform_(-0.05, 0.05)
            self.ft.weight[data.PAD].zero_()
            self.out.weight.uniform_(-0.3, 0.3)
            self.out.bias.zero_()

    def forward(self, stm, other):
        # Trained as it will be computed: every weight and every hidden activation on the
        # integer model's grid (rounded forward, the gradient passed straight through),
        # so that the integer network scores what the float one does, within a unit or two.
        weight = fake_quantise(self.ft.weight, 127)
        bias = fake_quantise(self.ft_bias, 127)
        a = torch.clamp(F.embedding_bag(stm, weight, mode="sum", padding_idx=data.PAD) + bias, 0, 1)
        b = torch.clamp(F.embedding_bag(other, weight, mode="sum", padding_idx=data.PAD) + bias, 0, 1)
        x = torch.cat([a, b], dim=1)
        h1 = activation_grid(torch.clamp(F.linear(x, fake_quantise(self.l1.weight, 64),
                                                  fake_quantise(self.l1.bias, 127 * 64)), 0, 1))
        h2 = activation_grid(torch.clamp(F.linear(h1, fake_quantise(self.l2.weight, 64),
                                                  fake_quantise(self.l2.bias, 127 * 64)), 0, 1))
        out = F.linear(h2, fake_quantise(self.out.weight, OUT_Q), fake_quantise(self.out.bias, 16 * OUTPUT_SCALE))
        return out.squeeze(1)

    def keep_quantisable(self):
        with torch.no_grad():
            self.ft.weight.clamp_(-FT_LIMIT, FT_LIMIT)
            self.ft.weight[data.PAD].zero_()
            self.ft_bias.clamp_(-FT_LIMIT, FT_LIMIT)
            self.l1.weight.clamp_(-HIDDEN_LIMIT, HIDDEN_LIMIT)
            self.l2.weight.clamp_(-HIDDEN_LIMIT, HIDDEN_LIMIT)
            self.out.weight.clamp_(-OUT_LIMIT, OUT_LIMIT)

    def scores(self, stm, other):
        """Float scores in the engine's units."""
        return OUTPUT_SCALE * self.forward(stm, other)


def quantise(model):
    """The integer arrays of the network file (see the module's text for the scales)."""
    def q(t, scale, low, high):
        return np.clip(np.rint(t.detach().double().numpy() * scale), low, high).astype(np.int64)

    return {
        "ft_bias": q(model.ft_bias, 127, -32767, 32767),
        "ft_weight": q(model.ft.weight[:data.FEATURES], 127, -32767, 32767),
        "l1_bias": q(model.l1.bias, 127 * 64, -2**30, 2**30) + 32,
        "l1_weight": q(model.l1.weight, 64, -127, 127),
        "l2_bias": q(model.l2.bias, 127 * 64, -2**30, 2**30) + 32,
        "l2_weight": q(model.l2.weight, 64, -127, 127),
        "out_bias": int(q(model.out.bias, 16 * OUTPUT_SCALE, -2**30, 2**30)[0]),
        "out_weight": q(model.out.weight[0], OUT_Q, -127, 127),
    }


def expectation_loss(model, stm, other, score, points, scale, blend):
    predicted = torch.sigmoid(model(stm.long(), other.long()) * (OUTPUT_SCALE / scale))
    target = blend * torch.sigmoid(score / scale) + (1 - blend) * points
    return torch.mean((predicted - target) ** 2)


def tensors(records):
    """Features kept as int16 (64 bytes a position and side); widened a batch at a time."""
    stm, other, score, points = data.training_arrays(records)
    return torch.from_numpy(stm), torch.from_numpy(other), torch.from_numpy(score), torch.from_numpy(points)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--data", required=True, nargs="+",
                    help="folders of selfplay-SEED.tvsp shards (a generation each); the last folder's highest seeds "
                         "are held out")
    ap.add_argument("--out", required=True, help="network file to write")
    ap.add_argument("--val-shards", type=int, default=0,
                    help="shards held out for validation, the highest seeds (default: a tenth, at least 1)")
    ap.add_argument("--steps", type=int, default=2000)
    ap.add_argument("--batch", type=int, default=16384, help="positions a step, over all processes")
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--scale", type=float, default=833.0, help="sigmoid scale, centipawns")
    ap.add_argument("--blend", type=float, default=0.75, help="weight of the search's score against the result")
    ap.add_argument("--val-every", type=int, default=200)
    ap.add_argument("--threads", type=int, default=0, help="torch threads a process (0: torch's default)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-mirror", action="store_true",
                    help="do not also learn each position's file mirror (half the positions of a batch)")
    args = ap.parse_args(argv)
    keep_freed_memory()

    distributed = int(os.environ.get("WORLD_SIZE", "1")) > 1
    if distributed:
        dist.init_process_group("gloo")
    rank = dist.get_rank() if distributed else 0
    world = dist.get_world_size() if distributed else 1
    if args.threads > 0:
        torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)  # the same initial weights in every process

    def say(text):
        if rank == 0:
            print(text, flush=True)

    started = time.time()
    # Shards of a run still going, or stopped, may hold no game yet: left out.
    paths = [path for folder in args.data for path in data.shard_paths(folder)]
    shards = [records for records in map(data.read_shard, paths) if len(records)]
    held = args.val_shards or max(1, len(shards) // 10)
    if len(shards) < 2 or held >= len(shards):
        raise SystemExit(f"train: {len(shards)} shards with games in {' '.join(args.data)}; training and validation "
                         "need two at least")
    train_set = tensors(np.concatenate(shards[:-held]))
    val_set = tensors(np.concatenate(shards[-held:]))
    del shards
    n = len(train_set[0])
    say(f"train: {n} positions, {len(val_set[0])} held out in {held}, "
        f"{world} process(es), read in {time.time() - started:.1f} s")

    model = Net()
    shared = nn.parallel.DistributedDataParallel(model) if distributed else model
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    local = args.batch // world
    mirror = torch.from_numpy(data.file_mirror_table())
    generator = torch.Generator().manual_seed(args.seed)

    def validate():
        # Each process its share of the held-out positions; the sums are added up.
        model.eval()
        total = torch.zeros(2, dtype=torch.float64)
        with torch.no_grad():
            count = len(val_set[0])
            for start in range(rank * 65536, count, 65536 * world):
                part = [t[start:start + 65536] for t in val_set]
                total[0] += expectation_loss(model, *part, args.scale, args.blend).item() * len(part[0])
                total[1] += len(part[0])
        if distributed:
            dist.all_reduce(total)
        model.train()
        return (total[0] / total[1]).item()

    train_started = time.time()
    running = 0.0
    for step in range(1, args.steps + 1):
        # Cosine decay to a tenth of the rate.
        for group in optimiser.param_groups:
            group["lr"] = args.lr * (0.1 + 0.45 * (1 + math.cos(math.pi * (step - 1) / args.steps)))
        batch = torch.randint(0, n, (local * world,), generator=generator)[rank * local:(rank + 1) * local]
        stm, other, score, points = (t[batch] for t in train_set)
        if not args.no_mirror:
            # Every other position of the batch as its file mirror: the same score.
            stm[::2], other[::2] = mirror[stm[::2].long()], mirror[other[::2].long()]
        loss = expectation_loss(shared, stm, other, score, points, args.scale, args.blend)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        model.keep_quantisable()
        running += loss.item()
        if step % args.val_every == 0 or step == args.steps:
            seen = step % args.val_every or args.val_every
            # Each process's loss is the mean over its equal share of the batches: the
            # mean of the processes' is the whole batches' loss, as one process prints it.
            train_loss = torch.tensor([running / seen], dtype=torch.float64)
            if distributed:
                dist.all_reduce(train_loss)
                train_loss /= world
            val = validate()
            say(f"step {step}/{args.steps}  train loss {train_loss.item():.6f}  validation loss {val:.6f}  "
                f"{time.time() - train_started:.0f} s")
            running = 0.0

    if rank == 0:
        net = quantise(model)
        nnue_int.write(args.out, net)
        sample = [t[:4096] for t in val_set]
        with torch.no_grad():
            floats = model.scores(sample[0].long(), sample[1].long()).numpy()
        ints = nnue_int.scores(net, sample[0].numpy(), sample[1].numpy())
        say(f"wrote {args.out}: {os.path.getsize(args.out)} bytes; integer against float on {len(ints)} "
            f"held-out positions: mean |difference| {np.mean(np.abs(ints - floats)):.2f}, "
            f"largest {np.max(np.abs(ints - floats), initial=0):.1f}; total {time.time() - started:.0f} s")
    if distributed:
        dist.barrier()
        dist.destroy_process_group()


if __name__ == "__main__":
    main()
