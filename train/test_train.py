"""The trainer's network against its integer file: the quantised model scores sample
positions as the float model does, the file reads back and refuses damage, and a
position and its colour mirror score alike; training in two processes prints the
losses one process prints.  /usr/bin/python3 -m unittest discover -s train"""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import nnue_int  # noqa: E402
import train  # noqa: E402
from test_data import position_record  # noqa: E402

START = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"


def random_boards(count, rng):
    """Boards of up to 32 pieces on random points (the network does not care whether
    they are legal), kings always present, either side to move."""
    boards = np.full((count, 90), -1, np.int8)
    for i in range(count):
        pieces = [12, 13] + list(rng.integers(0, 12, rng.integers(0, 31)))
        points = rng.choice(90, len(pieces), replace=False)
        boards[i, points] = pieces
    return boards, rng.integers(0, 2, count).astype(np.int8)


def mirrored(boards, sides):
    """Colours exchanged, the board turned (rank r to 9 - r), the other side to move."""
    turned = boards.reshape(-1, 10, 9)[:, ::-1, :].reshape(-1, 90).copy()
    turned[turned >= 0] ^= 1
    return turned, 1 - sides


def lively_model(seed):
    """A float model whose activations spread over their range and whose scores span
    hundreds of units, as a trained one's do (a fresh one scores everything near 0)."""
    torch.manual_seed(seed)
    model = train.Net()
    with torch.no_grad():
        model.ft.weight.uniform_(-0.12, 0.12)
        model.ft.weight[data.PAD].zero_()
        model.ft_bias.uniform_(0.1, 0.6)
        model.l1.weight.uniform_(-0.12, 0.12)
        model.l1.bias.uniform_(-0.2, 0.4)
        model.l2.weight.uniform_(-0.4, 0.4)
        model.l2.bias.uniform_(-0.2, 0.4)
        model.out.weight.uniform_(-1.5, 1.5)
        model.out.bias.uniform_(-0.2, 0.2)
    model.keep_quantisable()
    return model


def features(boards, sides):
    return data.board_features(boards, sides), data.board_features(boards, 1 - sides)


class QuantisedAgainstFloat(unittest.TestCase):
    def setUp(self):
        self.rng = np.random.default_rng(5)
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "net.nnue")

    def tearDown(self):
        self.folder.cleanup()

    def test_the_written_file_scores_as_the_float_model(self):
        boards, sides = random_boards(2000, self.rng)
        start, start_side = data.fen_boards([START])
        boards, sides = np.concatenate([start, boards]), np.concatenate([start_side, sides])
        stm, other = features(boards, sides)
        for seed in (1, 2):
            model = lively_model(seed)
            nnue_int.write(self.path, train.quantise(model))
            ints = nnue_int.scores(nnue_int.read(self.path), stm, other)
            with torch.no_grad():
                floats = model.scores(torch.from_numpy(stm.astype(np.int64)),
                                      torch.from_numpy(other.astype(np.int64))).numpy()
            self.assertGreater(np.std(floats), 100, "the sample scores should spread")
            difference = np.abs(ints - floats)
            # The float model computes on the integer grid; only the truncation of o / 16
            # toward zero remains, less than a unit.
            self.assertLess(np.mean(difference), 0.75)
            self.assertLess(np.max(difference), 1.01)

    def test_a_position_and_its_mirror_score_alike(self):
        nnue_int.write(self.path, train.quantise(lively_model(3)))
        net = nnue_int.read(self.path)
        boards, sides = random_boards(500, self.rng)
        scores = nnue_int.scores(net, *features(boards, sides))
        self.assertGreater(len(np.unique(scores)), 100)
        np.testing.assert_array_equal(nnue_int.scores(net, *features(*mirrored(boards, sides))), scores)

    def test_the_file_mirror_table_gives_the_mirrored_boards_features(self):
        # The table maps feature indices; mirroring the board itself (file f to 8 - f)
        # and computing its features again is the independent way to the same sets.
        boards, sides = random_boards(300, self.rng)
        flipped = boards.reshape(-1, 10, 9)[:, :, ::-1].reshape(-1, 90)
        table = data.file_mirror_table()
        for mine, theirs in zip(features(boards, sides), features(flipped, sides)):
            self.assertEqual([sorted(row) for row in table[mine]], [sorted(row) for row in theirs])
        self.assertEqual(table[data.PAD], data.PAD)
        np.testing.assert_array_equal(table[table], np.arange(data.FEATURES + 1))

    def test_the_file_reads_back_and_refuses_damage(self):
        written = train.quantise(lively_model(4))
        nnue_int.write(self.path, written)
        back = nnue_int.read(self.path)
        for name, value in written.items():
            np.testing.assert_array_equal(np.asarray(back[name]), np.asarray(value), err_msg=name)
        with open(self.path, "rb") as f:
            good = f.read()
        self.assertEqual(len(good), 20 + 663332)
        cases = {
            "shorter than its header": good[:10],
            "not a Tavrin network": b"XVNN" + good[4:],
            "format version": good[:4] + (2).to_bytes(4, "little") + good[8:],
            "architecture": good[:8] + (7).to_bytes(4, "little") + good[12:],
            "size does not match": good[:-1],
            "checksum": good[:5000] + bytes([good[5000] ^ 1]) + good[5001:],
        }
        for reason, damaged in cases.items():
            with open(self.path, "wb") as f:
                f.write(damaged)
            with self.assertRaisesRegex(ValueError, reason):
                nnue_int.read(self.path)

    def test_fnv1a_of_known_texts(self):
        # The published FNV-1a 32-bit values.
        self.assertEqual(nnue_int.fnv1a32(b""), 0x811C9DC5)
        self.assertEqual(nnue_int.fnv1a32(b"a"), 0xE40C292C)
        self.assertEqual(nnue_int.fnv1a32(b"foobar"), 0xBF9CF968)


class TwoProcesses(unittest.TestCase):
    """Two processes take the steps one process would, each on half of every batch, so
    the losses printed by a run in two processes are the one-process run's: the mean
    of both halves' losses, not that of the process that prints."""

    TRAINER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "train.py")

    def run_trainer(self, folder, world):
        """The (step, train loss, validation loss) lines that a run in `world` processes prints."""
        arguments = [sys.executable, self.TRAINER, "--data", folder, "--out", os.path.join(folder, f"{world}.nnue"),
                     "--val-shards", "1", "--steps", "4", "--batch", "64", "--val-every", "1", "--threads", "1",
                     "--lr", "0.01"]
        with socket.socket() as s:  # a free port for the processes to meet on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        processes = []
        for rank in range(world):
            env = dict(os.environ, RANK=str(rank), LOCAL_RANK=str(rank), WORLD_SIZE=str(world),
                       MASTER_ADDR="127.0.0.1", MASTER_PORT=str(port))
            processes.append(subprocess.Popen(arguments, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              text=True))
        outputs = [p.communicate(timeout=240) for p in processes]
        for p, (out, err) in zip(processes, outputs):
            self.assertEqual(p.returncode, 0, out + err)
        printed = outputs[0][0]
        lines = re.findall(r"step (\d+)/\d+  train loss ([\d.]+)  validation loss ([\d.]+)", printed)
        self.assertEqual(len(lines), 4, printed)
        if world > 1:
            self.assertEqual(outputs[1][0], "", "only the first process prints")
        return [(int(step), float(t), float(v)) for step, t, v in lines]

    def test_the_printed_losses_are_those_of_all_processes(self):
        # Positions of many scores: the halves of a batch have losses far apart.
        rng = np.random.default_rng(9)
        with tempfile.TemporaryDirectory() as folder:
            for seed in (1, 2, 3):
                scores = rng.integers(-900, 900, 200)
                header = b"TVSP" + struct.pack("<IQIIHHHHII", 2, seed, 1, 300, 4, 300, 800, 6, 0, 0)
                game = struct.pack("<IHBB", 0, len(scores), 1, 4) + b"".join(
                    position_record(START, int(score)) for score in scores)
                with open(os.path.join(folder, f"selfplay-{seed}.tvsp"), "wb") as f:
                    f.write(header + game)
            alone = self.run_trainer(folder, 1)
            shared = self.run_trainer(folder, 2)
        for (step, train_one, val_one), (_, train_two, val_two) in zip(alone, shared):
            # Printed to six places; the sums' order is all that differs.
            self.assertAlmostEqual(train_two, train_one, delta=1e-5, msg=f"train loss at step {step}")
            self.assertAlmostEqual(val_two, val_one, delta=1e-5, msg=f"validation loss at step {step}")


if __name__ == "__main__":
    unittest.main()
