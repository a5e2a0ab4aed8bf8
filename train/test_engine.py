"""The engine scores as the trainer's integer model: the same network file and the same
positions through `tavrin-tool eval --nnue` and through train/nnue_int.py, two
implementations of the format written apart, must give the same centipawns. Run with
TAVRIN_TOOL set to the tool (CTest sets it); skipped without."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import nnue_int  # noqa: E402
import train  # noqa: E402
from test_train import lively_model  # noqa: E402

# Openings, middle games with captures behind them, and endings with few pieces.
FENS = [
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3",
    "rnbakab2/9/2c3n2/p1p1p1p2/8p/2P3Pr1/P3P4/1RN6/9/2BAKAB1R b - - 0 1",
    "1Cbakabnr/1r7/2c6/p1p3p1p/4C4/6P2/PcP1P3P/6N2/9/RNBAKAB1R w - - 0 1",
    "r2akab2/9/2n1b1n1r/p1p1p1R1p/6p2/4P4/P5P1P/2N1C1NCB/4A4/2cK1A2R w - - 0 1",
    "3a1ab1r/4k4/4b1c1n/p1p3N1p/3r5/4P1P2/PCP5P/9/8R/RNBAKAB2 w - - 0 1",
    "5a3/5k3/4b4/p1p1p4/P8/2P5p/4n1p2/3rB4/4K4/9 b - - 0 1",
    "2bRk4/9/4b4/p3p4/8p/5r3/9/r7B/3KA4/9 b - - 0 1",
    "3k5/9/9/9/9/9/9/5K3/5R3/9 w - - 0 1",
    "3aka3/5R3/2R6/9/9/9/9/5K3/9/9 w - - 0 1",
    "3k5/9/9/9/9/9/9/9/9/4K4 b - - 0 1",
]

ENGINE_LINE = re.compile(r"nnue score -?\d+ \((-?\d+) cp;")


@unittest.skipUnless(os.environ.get("TAVRIN_TOOL"), "TAVRIN_TOOL names no tool")
class EngineAgainstIntegerModel(unittest.TestCase):
    def engine_score(self, path, fen):
        out = subprocess.run([os.environ["TAVRIN_TOOL"], "eval", "--nnue", path, fen], capture_output=True,
                             text=True, check=True).stdout
        found = ENGINE_LINE.search(out)
        self.assertIsNotNone(found, out)
        return int(found.group(1))

    def test_the_engine_scores_every_position_as_the_integer_model(self):
        boards, sides = data.fen_boards(FENS)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "net.nnue")
            for seed in (1, 2):
                nnue_int.write(path, train.quantise(lively_model(seed)))
                net = nnue_int.read(path)
                want = nnue_int.scores(net, data.board_features(boards, sides),
                                       data.board_features(boards, 1 - sides))
                self.assertGreater(len(np.unique(want)), len(FENS) // 2, "the scores should differ")
                for fen, score in zip(FENS, want):
                    self.assertEqual(self.engine_score(path, fen), int(score), f"seed {seed}: {fen}")


if __name__ == "__main__":
    unittest.main()
