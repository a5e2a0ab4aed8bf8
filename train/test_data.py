"""The shards as the trainer takes them: in the order of their seeds, and the highest
seeds held out of training for validation.  /usr/bin/python3 -m unittest discover -s train"""

import contextlib
import io
import os
import re
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import train  # noqa: E402

START = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"
LETTERS = "PpBbAaNnCcRrKk"  # the board's PieceIndex order


def position_record(fen, score):
    """The 32 bytes of a position as tools/selfplay_format.h lays them out, written here
    from that description: occupancy bits by point, the side to move's bit, the pieces'
    nibbles in point order, the score and a move of 0. The result bits (a draw) follow."""
    placement, side = fen.split()[:2]
    pieces = {}
    for row, text in enumerate(placement.split("/")):
        rank, file = 9 - row, 0
        for ch in text:
            if ch.isdigit():
                file += int(ch)
            else:
                pieces[rank * 9 + file] = LETTERS.index(ch)
                file += 1
    bits = sum(1 << point for point in pieces) | (side == "b") << 90 | 1 << 91
    nibbles = [pieces[point] for point in sorted(pieces)]
    packed = bytes((nibbles[i] if i < len(nibbles) else 0) | (nibbles[i + 1] if i + 1 < len(nibbles) else 0) << 4
                   for i in range(0, 32, 2))
    return bits.to_bytes(12, "little") + packed + struct.pack("<hH", score, 0)


def write_shard(folder, seed, positions, score):
    """A shard of one drawn game of `positions` start positions, each scored `score`."""
    header = b"TVSP" + struct.pack("<IQIIHHHHII", 2, seed, 1, 300, 4, 300, 800, 6, 0, 0)
    game = struct.pack("<IHBB", 0, positions, 1, 4) + position_record(START, score) * positions
    with open(os.path.join(folder, f"selfplay-{seed}.tvsp"), "wb") as f:
        f.write(header + game)


class ShardsInSeedOrder(unittest.TestCase):
    def test_shards_come_in_the_numeric_order_of_their_seeds(self):
        # Twelve shards: by their names as text, selfplay-10 would come before selfplay-2.
        seeds = [7, 1, 12, 3, 10, 2, 9, 11, 4, 8, 6, 5]
        with tempfile.TemporaryDirectory() as folder:
            for seed in seeds:
                write_shard(folder, seed, 1, seed)  # each position scored with its shard's seed
            read = [int(data.decode(data.read_shard(path))[3][0]) for path in data.shard_paths(folder)]
        self.assertEqual(read, sorted(seeds))


class HeldOutShards(unittest.TestCase):
    def test_the_highest_seeds_are_held_out_and_the_others_trained_on(self):
        # Shards of 3, 5, 11 and 7 positions: holding out the two highest seeds leaves
        # 3 + 5 to train on and 11 + 7 to validate with, whatever else the run does.
        sizes = {1: 3, 2: 5, 3: 11, 4: 7}
        with tempfile.TemporaryDirectory() as folder:
            for seed, positions in sizes.items():
                write_shard(folder, seed, positions, 10 * seed)
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                train.main(["--data", folder, "--out", os.path.join(folder, "net.nnue"), "--val-shards", "2",
                            "--steps", "1", "--batch", "8", "--val-every", "1", "--threads", "1"])
        found = re.search(r"train: (\d+) positions, (\d+) held out in (\d+)", printed.getvalue())
        self.assertIsNotNone(found, printed.getvalue())
        self.assertEqual([int(n) for n in found.groups()], [3 + 5, 11 + 7, 2])


if __name__ == "__main__":
    unittest.main()
