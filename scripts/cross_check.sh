#!/usr/bin/env bash
# Every build searches the same tree: the one-thread bench signature, the bench
# with a random network (depth 6; the network's integer inference must give the same
# scores on every build and vector path) and perft 5 from the start position of each
# cross build, run under Wine or qemu-user, must equal the native build's; the native
# build's network bench is also run on each of its vector paths. Builds what is missing first (`make build windows
# aarch64`, and a 32-bit x86 Linux build that checks the 32-bit code paths under
# qemu-i386 also on a machine whose kernel cannot run 32-bit programs for Wine).
# A build whose compiler or runner is missing is reported as skipped; with
# CROSS_CHECK_STRICT=1 (CI) that is a failure. With CROSS_CHECK_TEST_TREES=1 (CI)
# the Windows and 32-bit x86 Linux programs come from the cross test trees
# (`make build-windows-tests build-i686-tests`), which the cross test programs need
# anyway, rather than from trees of their own. Exit 1 on any difference.
# Usage: scripts/cross_check.sh
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
strict=${CROSS_CHECK_STRICT:-0}
if [ "${CROSS_CHECK_TEST_TREES:-0}" = 1 ]; then
    win64_tree=build-win64-tests win32_tree=build-win32-tests i686_tree=build-i686-tests
else
    win64_tree=build-win64 win32_tree=build-win32 i686_tree=build-i686
fi
# build_windows 64|32, build_i686: the tree that the checks below run, brought up to date.
build_windows() {
    if [ "${CROSS_CHECK_TEST_TREES:-0}" = 1 ]; then
        make build-windows-tests JOBS="$jobs" >/dev/null
    else
        make "win$1" JOBS="$jobs" >/dev/null
    fi
}
build_i686() {
    if [ "${CROSS_CHECK_TEST_TREES:-0}" = 1 ]; then
        make build-i686-tests JOBS="$jobs" >/dev/null
    else
        cmake --no-warn-unused-cli -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake -DCMAKE_BUILD_TYPE=Release \
            -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF >/dev/null && cmake --build build-i686 -j "$jobs" --target tavrin-tool >/dev/null
    fi
}
export WINEDEBUG=-all
# A prefix of our own, made fresh by the first Wine start of this check.
export WINEPREFIX=${TAVRIN_WINEPREFIX:-$PWD/build-wine/prefix}
failures=0
skips=0

skip() {
    echo "skipped $1: $2"
    skips=$((skips + 1))
}

# "nodes N" of a tool run; empty when it failed.
nodes_of() { timeout 900 "$@" 2>/dev/null | awk '/^nodes / {print $2}'; }

# A random network that every build reads (a relative path: Wine's programs read it too).
network=build/cross-check-random.nnue
network_bench() { nodes_of "$@" bench --nnue "$network" 6; }

check() {  # name, then the command that runs that build's tavrin-tool
    local name=$1
    shift
    local bench perft nnue
    bench=$(nodes_of "$@" bench)
    nnue=$(network_bench "$@")
    perft=$(nodes_of "$@" perft 5)
    if [ "$bench" = "$want_bench" ] && [ "$nnue" = "$want_nnue" ] && [ "$perft" = "$want_perft" ]; then
        echo "same   $name: bench $bench nodes, with the network $nnue, perft 5 $perft"
    else
        echo "DIFFER $name: bench ${bench:-failed} nodes (want $want_bench), with the network ${nnue:-failed}" \
            "(want $want_nnue), perft 5 ${perft:-failed} (want $want_perft)"
        failures=$((failures + 1))
    fi
}

have() { command -v "$1" >/dev/null; }

# The build's own tool plays two games between two of its engines, one in each
# protocol, as a front end on that system starts them: on Windows through the
# system's pipes, which the engine peeks at (Wine hands the Unix pipes of the
# other checks to a program as pipes that cannot be peeked at). Fixed depth: no
# clock to lose on a loaded machine. Any illegal move, crash or silence fails it.
front_end_check() {  # name, directory of the build, suffix of its executables, then the runner
    local name=$1 dir=$2 suffix=$3
    shift 3
    local out
    out=$(timeout 600 "$@" "$dir/tavrin-tool$suffix" match --engine "cmd=$dir/tavrin$suffix" \
        --engine "cmd=$dir/tavrin$suffix" proto=uci --each depth=4 --games 2 --openings tools/openings.txt 2>&1 | tr -d '\r')
    local endings
    endings=$(printf '%s\n' "$out" | sed -n 's/^Endings: //p')
    if printf '%s\n' "$out" | grep -q ', 2 games,' &&
        ! printf '%s\n' "$endings" | tr ',' '\n' | grep -v -E '^ ?(no legal move|perpetual check|threefold repetition|120 plies without capture|game length cap) [0-9]+$' | grep -q .; then
        echo "played $name: two games between its engines (UCCI and UCI): $endings"
    else
        echo "FAILED $name: two games between its engines: ${out:-no output}"
        failures=$((failures + 1))
    fi
}

make build JOBS="$jobs" >/dev/null || exit 1
# What every build must give: the pinned signature (the native build's own test
# compares it too, so a difference here is the cross build's), with the hand-made
# evaluation and with the random network that "nnue random FILE 1" writes.
want_bench=$(awk '$1 == "bench" {print $2}' tests/bench_signature.txt)
want_perft=$(awk '$1 == "perft5" {print $2}' tests/bench_signature.txt)
want_nnue=$(awk '$1 == "random-network-bench-6" {print $2}' tests/bench_signature.txt)
build/tavrin-tool nnue random "$network" 1 >/dev/null || exit 1
echo "pinned (tests/bench_signature.txt): bench $want_bench nodes, with the network $want_nnue, perft 5 $want_perft"
TAVRIN_NNUE_SIMD=scalar check "native x86-64 Linux (scalar network)" build/tavrin-tool
for path in SSE2 AVX2; do
    # A path this processor lacks runs the widest it has, which is checked too.
    nnue=$(TAVRIN_NNUE_SIMD=$path network_bench build/tavrin-tool)
    if [ "$nnue" = "$want_nnue" ]; then
        echo "same   native x86-64 Linux, $path: with the network $nnue"
    else
        echo "DIFFER native x86-64 Linux, $path: with the network ${nnue:-failed} (want $want_nnue)"
        failures=$((failures + 1))
    fi
done

wine64=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
wine32=$(command -v wine || true)
if have x86_64-w64-mingw32-g++-posix; then
    build_windows 64 || exit 1
    if [ -n "$wine64" ]; then
        # The first start makes the prefix, which takes a while; once is enough.
        mkdir -p "$WINEPREFIX"
        timeout 600 "$wine64" wineboot -i >/dev/null 2>&1
        check "Windows x86-64 (Wine)" "$wine64" "$win64_tree/tavrin-tool.exe"
        front_end_check "Windows x86-64 (Wine)" "$win64_tree" .exe "$wine64"
    else
        skip "Windows x86-64" "no wine64 (apt-get install wine64)"
    fi
else
    skip "Windows x86-64" "no g++-mingw-w64-x86-64-posix"
fi
if have i686-w64-mingw32-g++-posix; then
    build_windows 32 || exit 1
    # Its "Hash" goes up to 1024 MiB, a block that a 2 GiB address space seldom has.
    for exe in "$win32_tree/tavrin.exe" "$win32_tree/tavrin-tool.exe"; do
        # Read whole first: under pipefail, grep -q ending the pipe early fails objdump.
        headers=$(i686-w64-mingw32-objdump -p "$exe")
        if ! grep -q 'large address aware' <<<"$headers"; then
            echo "FAILED Windows x86: $exe is not marked large-address-aware"
            failures=$((failures + 1))
        fi
    done
    if [ -n "$wine32" ] && timeout 120 "$wine32" "$win32_tree/tavrin-tool.exe" perft 1 >/dev/null 2>&1; then
        check "Windows x86 (Wine)" "$wine32" "$win32_tree/tavrin-tool.exe"
        front_end_check "Windows x86 (Wine)" "$win32_tree" .exe "$wine32"
    else
        skip "Windows x86" "Wine cannot run 32-bit programs here (wine32:i386, and a kernel that runs 32-bit x86)"
    fi
else
    skip "Windows x86" "no g++-mingw-w64-i686-posix"
fi
if have aarch64-linux-gnu-g++ && have qemu-aarch64; then
    make aarch64 JOBS="$jobs" >/dev/null || exit 1
    check "ARM64 Linux (qemu)" qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/tavrin-tool
else
    skip "ARM64 Linux" "no g++-aarch64-linux-gnu or qemu-user"
fi
if have i686-linux-gnu-g++ && have qemu-i386; then
    build_i686 || exit 1
    check "32-bit x86 Linux (qemu)" qemu-i386 "$i686_tree/tavrin-tool"
else
    skip "32-bit x86 Linux" "no g++-i686-linux-gnu or qemu-user"
fi

[ "$failures" -eq 0 ] || exit 1
[ "$strict" = 1 ] && [ "$skips" -gt 0 ] && exit 1
exit 0
