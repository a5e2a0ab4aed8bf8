"""The network file of format 1, architecture "tavrin-v1", and its integer inference in
numpy, exactly as the engine computes it: the reference the engine is checked against.

Architecture: 1260 features a side -> 256 (one feature transformer for both sides) ->
concat(side to move's 256, other side's 256) -> 32 -> 32 -> 1.

File, little-endian, no padding:
  "TVNN", u32 version 1, u32 architecture 1, u32 payload bytes, u32 FNV-1a 32 of the payload,
  payload: i16 ft_bias[256], i16 ft_weight[1260][256] (feature-major), i32 l1_bias[32],
  i8 l1_weight[32][512], i32 l2_bias[32], i8 l2_weight[32][32], i32 out_bias, i8 out_weight[32].

Integer inference (all integer, the same on every build):
  acc[j] = ft_bias[j] + sum over active features f of ft_weight[f][j]      (fits int16)
  x      = clamp(acc_stm, 0, 127) ++ clamp(acc_other, 0, 127)
  h1     = clamp((l1_bias + l1_weight x) >> 6, 0, 127)       (>> is floor division by 64)
  h2     = clamp((l2_bias + l2_weight h1) >> 6, 0, 127)
  o      = out_bias + out_weight . h2
  score  = o / 16 truncated toward zero, in the engine's units from the side to move.

Usage: python3 train/nnue_int.py NETWORK FEN...   prints each position's score.
"""

import struct
import sys

import numpy as np

FEATURES = 1260
FT = 256
L1 = 32
L2 = 32
VERSION = 1
ARCHITECTURE = 1
HEADER_BYTES = 20
PAYLOAD_BYTES = (FT * 2 + FEATURES * FT * 2 + L1 * 4 + L1 * 2 * FT + L2 * 4 + L2 * L1 + 4 + L2)


def fnv1a32(data):
    h = 0x811C9DC5
    # Sequential by nature: byte by byte, a fraction of a second for a whole network.
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def write(path, net):
    """net: a dict of the integer arrays (see read())."""
    payload = b"".join([
        np.asarray(net["ft_bias"], "<i2").tobytes(),
        np.asarray(net["ft_weight"], "<i2").tobytes(),
        np.asarray(net["l1_bias"], "<i4").tobytes(),
        np.asarray(net["l1_weight"], "i1").tobytes(),
        np.asarray(net["l2_bias"], "<i4").tobytes(),
        np.asarray(net["l2_weight"], "i1").tobytes(),
        np.asarray([net["out_bias"]], "<i4").tobytes(),
        np.asarray(net["out_weight"], "i1").tobytes(),
    ])
    assert len(payload) == PAYLOAD_BYTES
    header = b"TVNN" + struct.pack("<IIII", VERSION, ARCHITECTURE, len(payload), fnv1a32(payload))
    with open(path, "wb") as f:
        f.write(header + payload)


def read(path):
    """The integer arrays of a network file; ValueError with the reason for a file that
    is not exactly one network of this format and architecture."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_BYTES:
        raise ValueError("shorter than its header")
    if data[:4] != b"TVNN":
        raise ValueError("not a Tavrin network")
    version, architecture, size, checksum = struct.unpack_from("<IIII", data, 4)
    if version != VERSION:
        raise ValueError(f"format version {version}, not {VERSION}")
    if architecture != ARCHITECTURE:
        raise ValueError(f"architecture {architecture}, not {ARCHITECTURE}")
    if size != PAYLOAD_BYTES or len(data) != HEADER_BYTES + size:
        raise ValueError("size does not match the architecture")
    payload = data[HEADER_BYTES:]
    if fnv1a32(payload) != checksum:
        raise ValueError("checksum does not match")
    net, at = {}, 0

    def take(name, dtype, count, shape):
        nonlocal at
        width = np.dtype(dtype).itemsize
        net[name] = np.frombuffer(payload, dtype, count, at).reshape(shape).astype(np.int64)
        at += width * count

    take("ft_bias", "<i2", FT, (FT,))
    take("ft_weight", "<i2", FEATURES * FT, (FEATURES, FT))
    take("l1_bias", "<i4", L1, (L1,))
    take("l1_weight", "i1", L1 * 2 * FT, (L1, 2 * FT))
    take("l2_bias", "<i4", L2, (L2,))
    take("l2_weight", "i1", L2 * L1, (L2, L1))
    take("out_bias", "<i4", 1, ())
    take("out_weight", "i1", L2, (L2,))
    net["out_bias"] = int(net["out_bias"])
    return net


def accumulate(net, features):
    """The accumulators (N, 256) of feature index rows (N, k), padded with 1260 or more."""
    acc = np.tile(net["ft_bias"], (len(features), 1))
    for column in features.T:
        active = column < FEATURES
        acc[active] += net["ft_weight"][column[active]]
    # The trainer keeps every sum inside int16; the engine's accumulators are int16.
    assert acc.min() >= -32768 and acc.max() <= 32767, "accumulator outside int16"
    return acc


def scores(net, stm_features, other_features):
    """The engine's score of each position, from its side to move's and the other side's features."""
    x = np.concatenate([np.clip(accumulate(net, stm_features), 0, 127),
                        np.clip(accumulate(net, other_features), 0, 127)], axis=1)
    y1 = net["l1_bias"] + x @ net["l1_weight"].T
    h1 = np.clip(y1 >> 6, 0, 127)
    y2 = net["l2_bias"] + h1 @ net["l2_weight"].T
    h2 = np.clip(y2 >> 6, 0, 127)
    o = net["out_bias"] + h2 @ net["out_weight"]
    for y in (y1, y2, o):
        assert np.abs(y).max(initial=0) < 2**31, "int32 overflow"
    return np.sign(o) * (np.abs(o) // 16)


def main(argv):
    import data  # noqa: E402 (beside this file)

    net = read(argv[1])
    boards, sides = data.fen_boards(argv[2:])
    for fen, score in zip(argv[2:], scores(net, data.board_features(boards, sides),
                                           data.board_features(boards, 1 - sides))):
        print(f"{score} {fen}")


if __name__ == "__main__":
    main(sys.argv)
