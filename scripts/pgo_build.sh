#!/usr/bin/env bash
# A profile-guided build of the engine and the tool in DIR/. An instrumented
# build in DIR-gen/ runs the training, then DIR/ is compiled afresh with its
# profile. The training is what a release spends its time on: the bench on one
# thread and on four, then two short games between two engines (the engine
# program itself, over UCCI and over UCI, two search threads each, depth 5).
# The result must search the same tree as a plain build: its one-thread bench
# must give NODES nodes, or the build fails.
# Usage: scripts/pgo_build.sh [--run 'RUNNER'] [--suffix .exe] [--jobs N] NODES DIR [CMAKE ARGS...]
#   RUNNER runs the target's programs here ('qemu-aarch64 -L /usr/aarch64-linux-gnu',
#   a wine64 path); CMAKE ARGS go to both builds (a toolchain file, link flags).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
runner=() suffix="" jobs=${JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
    case $1 in
        --run) read -r -a runner <<<"$2"; shift 2 ;;
        --suffix) suffix=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--run 'RUNNER'] [--suffix .exe] [--jobs N] NODES DIR [CMAKE ARGS...]" >&2; exit 2; }
want=$1 dir=$(realpath -m "$2")
[[ $want =~ ^[0-9]+$ ]] || { echo "pgo: no node count to check against: '$want'" >&2; exit 2; }
shift 2
gen=$dir-gen profiles=$dir-gen/profiles
export WINEDEBUG=${WINEDEBUG:--all}

configure() {  # build tree, generate|use, then the caller's arguments
    local tree=$1 mode=$2
    shift 2
    cmake --no-warn-unused-cli -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF \
        -DTAVRIN_PGO="$mode" -DTAVRIN_PGO_DIR="$profiles" "$@" >/dev/null
}

rm -rf "$profiles"
configure "$gen" generate "$@"
cmake --build "$gen" -j "$jobs" >/dev/null
# The programs run from the source tree: a Windows build under Wine then finds
# the profiles' absolute paths on drive Z:, which is the Unix root.
cd "$src"
# TAVRIN_PGO_TRAINING=short (CI) trains on shallower searches: the same code runs,
# fewer times, so CI checks that the build works without spending a release's time.
if [ "${TAVRIN_PGO_TRAINING:-full}" = short ]; then
    bench_depth=5 threads_depth=4 game_depth=3
else
    bench_depth=8 threads_depth=7 game_depth=5
fi
"${runner[@]}" "$gen/tavrin-tool$suffix" bench "$bench_depth" >/dev/null
"${runner[@]}" "$gen/tavrin-tool$suffix" bench "$threads_depth" 4 >/dev/null
# The tool starts the engines through /bin/sh, or on Windows (under Wine) as
# Windows programs; an emulated Linux engine needs the runner in its command.
engine=$gen/tavrin$suffix
[ "$suffix" = .exe ] || engine="${runner[*]} $engine"
# Games to an end, not lost by a crash or a silent engine: played, not just started.
games=$("${runner[@]}" "$gen/tavrin-tool$suffix" match --engine "cmd=$engine" --engine "cmd=$engine" proto=uci \
    --each depth="$game_depth" --each option.Threads=2 --games 2 --max-plies 120 --openings tools/openings.txt 2>&1 | tr -d '\r')
endings=$(sed -n 's/^Endings: //p' <<<"$games")
if ! grep -q ', 2 games,' <<<"$games" || [ -z "$endings" ] || tr ',' '\n' <<<"$endings" |
    grep -v -E '^ ?(no legal move|perpetual check|threefold repetition|120 plies without capture|game length cap) [0-9]+$' | grep -q .; then
    echo "pgo: the training games failed: $games" >&2
    exit 1
fi
ls "$profiles"/*main.cpp.gcda >/dev/null 2>&1 || { echo "pgo: the engine wrote no profile into $profiles" >&2; exit 1; }

# Afresh: an object left from an older profile would not be rebuilt for a new one.
rm -rf "$dir"
configure "$dir" use "$@"
cmake --build "$dir" -j "$jobs" >/dev/null
got=$("${runner[@]}" "$dir/tavrin-tool$suffix" bench 2>/dev/null | tr -d '\r' | awk '/^nodes / {print $2}')
if [ "$got" != "$want" ]; then
    echo "pgo: $dir: bench ${got:-failed} nodes, the plain build $want" >&2
    exit 1
fi
echo "pgo: $dir: bench $got nodes, as the plain build"
