"""Reads the self-play shards of `tavrin-tool selfplay` (format: tools/selfplay_format.h)
and turns their positions into the network's input features (train/nnue_int.py)."""

import glob
import os
import struct
import sys

import numpy as np

HEADER_BYTES = {1: 32, 2: 40}  # by format version: 2 added the network the games were played with
GAME_BYTES = 8
RECORD_BYTES = 32
FEATURES = 1260
PAD = FEATURES  # the index of an empty slot: a row of zeros in the float model
MAX_PIECES = 32


def shard_paths(folder):
    """The shards of a folder, by seed."""
    paths = glob.glob(os.path.join(folder, "selfplay-*.tvsp"))

    def seed(path):
        return int(os.path.basename(path)[len("selfplay-"):-len(".tvsp")])

    return sorted(paths, key=seed)


def read_shard(path):
    """The position records of a shard's complete games, as an (N, 32) uint8 array."""
    with open(path, "rb") as f:
        data = f.read()
    version = struct.unpack_from("<I", data, 4)[0] if len(data) >= 8 and data[:4] == b"TVSP" else None
    if version not in HEADER_BYTES or len(data) < HEADER_BYTES[version]:
        raise ValueError(f"{path}: not a self-play shard of version 1 or 2")
    chunks = []
    at = HEADER_BYTES[version]
    number = 0
    while len(data) - at >= GAME_BYTES:
        game, count, result, end = struct.unpack_from("<IHBB", data, at)
        length = GAME_BYTES + count * RECORD_BYTES
        if game != number or len(data) - at < length:
            break  # a game cut off by a stopped run
        chunks.append(np.frombuffer(data, np.uint8, count * RECORD_BYTES, at + GAME_BYTES))
        at += length
        number += 1
    if not chunks:
        return np.zeros((0, RECORD_BYTES), np.uint8)
    return np.concatenate(chunks).reshape(-1, RECORD_BYTES)


def decode(records):
    """Boards (N, 90) int8 of piece indices (-1 empty; even is Red), side to move (N,),
    result from Red's view (N,: 0 Black won, 1 draw, 2 Red won), score from the side
    to move (N,), move (N,)."""
    n = len(records)
    bits = np.unpackbits(records[:, :12], axis=1, bitorder="little")
    occupied = bits[:, :90].astype(bool)
    side = bits[:, 90].astype(np.int8)
    result = (bits[:, 91] + 2 * bits[:, 92]).astype(np.int8)
    packed = records[:, 12:28]
    nibbles = np.empty((n, MAX_PIECES), np.int8)
    nibbles[:, 0::2] = packed & 15
    nibbles[:, 1::2] = packed >> 4
    order = np.cumsum(occupied, axis=1) - 1
    rows, points = np.nonzero(occupied)
    boards = np.full((n, 90), -1, np.int8)
    boards[rows, points] = nibbles[rows, order[rows, points]]
    score = records[:, 28:30].copy().view("<i2").reshape(n).astype(np.int32)
    move = records[:, 30:32].copy().view("<u2").reshape(n)
    return boards, side, result, score, move


def board_features(boards, perspective):
    """Feature indices (N, 32) int16 of each board from the given side's view (an (N,)
    array of 0 Red / 1 Black), padded with PAD:
      point  = s for Red, (9 - rank) * 9 + file for Black (the board turned)
      own    = 0 for the perspective's own pieces, 1 for the other side's
      index  = own * 630 + type * 90 + point, type = piece index // 2."""
    n = len(boards)
    out = np.full((n, MAX_PIECES), PAD, np.int16)
    occupied = boards >= 0
    order = np.cumsum(occupied, axis=1) - 1
    rows, points = np.nonzero(occupied)
    piece = boards[rows, points].astype(np.int32)
    colour, kind = piece & 1, piece >> 1
    p = perspective[rows].astype(np.int32)
    rank, file = points // 9, points % 9
    turned = np.where(p == 0, points, (9 - rank) * 9 + file)
    own = (colour != p).astype(np.int32)
    out[rows, order[rows, points]] = own * 630 + kind * 90 + turned
    return out


def file_mirror_table():
    """Feature index -> the index of the same piece on the point mirrored across the
    board's middle file (file f to 8 - f); PAD stays PAD. The rules are the same on
    both halves, so a position and its file mirror have the same score and result:
    every position can be learnt a second time for free."""
    index = np.arange(FEATURES + 1, dtype=np.int16)
    point = index[:FEATURES] % 90
    file = point % 9
    index[:FEATURES] += (8 - 2 * file).astype(np.int16)
    return index


# The shards hold the search's scores in the engine's units (a pawn 30); the network
# scores in centipawns, as its file format says.
CENTIPAWNS_PER_UNIT = 100 / 30


def training_arrays(records):
    """What the trainer needs: the side to move's and the other side's features, the
    score from the side to move in centipawns and the result from the side to move
    (1, 0.5, 0)."""
    boards, side, result, score, _ = decode(records)
    stm = board_features(boards, side)
    other = board_features(boards, 1 - side)
    red_points = result.astype(np.float32) / 2
    stm_points = np.where(side == 0, red_points, 1 - red_points).astype(np.float32)
    return stm, other, (score * CENTIPAWNS_PER_UNIT).astype(np.float32), stm_points


def fen_boards(fens):
    """Boards and sides to move of FEN texts, in decode()'s form."""
    letters = "PpBbAaNnCcRrKk"
    aliases = {"E": "B", "e": "b", "H": "N", "h": "n"}
    boards = np.full((len(fens), 90), -1, np.int8)
    sides = np.zeros(len(fens), np.int8)
    for i, fen in enumerate(fens):
        placement, side = fen.split()[:2]
        for row, text in enumerate(placement.split("/")):
            rank, file = 9 - row, 0
            for ch in text:
                if ch.isdigit():
                    file += int(ch)
                else:
                    boards[i, rank * 9 + file] = letters.index(aliases.get(ch, ch))
                    file += 1
        sides[i] = 1 if side == "b" else 0
    return boards, sides


def main(argv):
    """python3 train/data.py FOLDER: a summary of its shards."""
    for path in shard_paths(argv[1]):
        records = read_shard(path)
        if not len(records):
            print(f"{os.path.basename(path)}: no complete game")
            continue
        _, side, result, score, _ = decode(records)
        print(f"{os.path.basename(path)}: {len(records)} positions, red won {np.mean(result == 2):.2f}, "
              f"drawn {np.mean(result == 1):.2f}, mean |score| {np.mean(np.abs(score)):.0f}")


if __name__ == "__main__":
    main(sys.argv)
