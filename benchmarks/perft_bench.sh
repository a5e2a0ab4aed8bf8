#!/usr/bin/env bash
# Times `tavrin-tool perft` against fairy-stockfish's "go perft" on the same
# position and depth, and prints both times and their ratio (ours / theirs).
# Both figures leave out process start-up: ours is the tool's own "time",
# theirs runs from sending "go perft" to reading "Nodes searched".
# Usage: benchmarks/perft_bench.sh [DEPTH] [FEN]   (defaults: 5, the start position)
set -euo pipefail
depth=${1:-5}
fen=${2:-"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"}
tool=${TAVRIN_TOOL:-$(dirname "$0")/../build/tavrin-tool}
fsf=${FAIRY_STOCKFISH:-/usr/games/fairy-stockfish}
[ -x "$fsf" ] || { echo "fairy-stockfish not found (apt-get install fairy-stockfish)" >&2; exit 1; }

read -r _ ours _ ours_ms _ < <("$tool" perft "$depth" "$fen" | grep '^nodes')

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$fsf" <"$dir/in" >"$dir/out" 2>&1 &
exec 3>"$dir/in"
wait_for() { until grep -q "$1" "$dir/out"; do sleep 0.005; done; }
printf 'uci\nsetoption name UCI_Variant value xiangqi\nposition fen %s\nisready\n' "$fen" >&3
wait_for readyok
start=$(date +%s%3N)
printf 'go perft %s\n' "$depth" >&3
wait_for 'Nodes searched'
theirs_ms=$(( $(date +%s%3N) - start ))
printf 'quit\n' >&3
exec 3>&-
theirs=$(awk '/Nodes searched/ {print $3}' "$dir/out")

echo "tavrin-tool     nodes $ours time $ours_ms ms"
echo "fairy-stockfish nodes $theirs time $theirs_ms ms"
[ "$ours" = "$theirs" ] || echo "node counts differ"
awk -v a="$ours_ms" -v b="$theirs_ms" 'BEGIN { printf "ratio %.2f\n", a / b }'
