#!/usr/bin/env bash
# The whole pipeline: self-play data, training, the network file.
#   train/pipeline.sh TOOL DATA_DIR NETWORK [OPTIONS]
# TOOL is tavrin-tool, DATA_DIR where the shards go (kept: a second run with the
# same settings goes on from the games already there), NETWORK the file written.
#   --fresh            empty DATA_DIR first
#   --threads N        games at once, and torch's threads (default: the cores)
#   --shards N --games N --nodes N --seed N    the self-play run (tavrin-tool selfplay)
#   --generations N    N networks in turn (default 1): generation K > 1 plays its
#                      games with the network of K - 1 into DATA_DIR/genK and trains
#                      on the games of every generation so far
#   --steps N --batch N --val-every N --val-shards N   the training (train/train.py)
# `make net` runs it at full size, the test suite at a tiny one.
set -euo pipefail

[ $# -ge 3 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
tool=$1 data=$2 network=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
threads=$(nproc 2>/dev/null || echo 2)
fresh=0 shards=200 games=200 nodes=5000 seed=1 generations=1
steps=1800 batch=16384 val_every=250 val_shards=0
while [ $# -gt 0 ]; do
    case $1 in
        --fresh) fresh=1; shift; continue ;;
        --threads) threads=$2 ;;
        --shards) shards=$2 ;;
        --games) games=$2 ;;
        --nodes) nodes=$2 ;;
        --seed) seed=$2 ;;
        --generations) generations=$2 ;;
        --steps) steps=$2 ;;
        --batch) batch=$2 ;;
        --val-every) val_every=$2 ;;
        --val-shards) val_shards=$2 ;;
        *) echo "pipeline: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

[ "$fresh" = 1 ] && rm -rf "$data"
mkdir -p "$data" "$(dirname "$network")"
# Debian's Python has Debian's torch; another python3 earlier on PATH may not.
python=/usr/bin/python3

folders=()
for generation in $(seq 1 "$generations"); do
    start=$(date +%s)
    if [ "$generation" = 1 ]; then
        folder=$data players=()
    else
        # The last generation's network plays, on other seeds. Its games go into a
        # folder named by the network's checksum (bytes 16..19 of the file), so that
        # a run again with the same network goes on and one with another starts anew.
        sum=$(od -An -tx4 -j16 -N4 "$network" | tr -d ' ')
        folder=$data/gen$generation-$sum players=(--nnue "$network")
    fi
    folders+=("$folder")
    "$tool" selfplay --out "$folder" --seed "$((seed + (generation - 1) * 1000000))" --shards "$shards" \
        --games "$games" --nodes "$nodes" --threads "$threads" --openings "$here/../tools/openings.txt" "${players[@]}"
    played=$(date +%s)
    "$python" "$here/train.py" --data "${folders[@]}" --out "$network" --steps "$steps" --batch "$batch" \
        --val-every "$val_every" --val-shards "$val_shards" --threads "$threads"
    trained=$(date +%s)
    # The file reads back through the reference inference (format, size, checksum).
    "$python" "$here/nnue_int.py" "$network" "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"
    echo "pipeline: generation $generation: self-play $((played - start)) s, training $((trained - played)) s, network $network"
done
