#!/usr/bin/env bash
# Runs the unit test program of a cross build whole, once, under what runs that
# target here: `windows` runs build-win64-tests/ under wine64 and
# build-win32-tests/ under Wine's 32-bit half where this machine can run it
# (otherwise one line says why not); `aarch64` runs build-aarch64-tests/ under
# qemu-aarch64; `i686` runs build-i686-tests/ under qemu-i386. The programs are
# built first (make test-windows, test-aarch64, test-i686);
# they hold every test that starts no process (tests/CMakeLists.txt).
# Arguments after the target go to each test program (e.g. --gtest_filter=...).
# Exit 1 when a test program fails.
# Usage: tests/run_cross.sh windows|aarch64|i686 [gtest options]
set -uo pipefail
cd "$(dirname "$0")/.."
target=${1:-}
shift || true
failures=0

run() {  # name, then the command
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    if timeout 1800 "$@" --gtest_brief=1; then
        echo "== $name: passed in $((SECONDS - start)) s"
    else
        echo "== $name: FAILED (exit code $?) after $((SECONDS - start)) s"
        failures=$((failures + 1))
    fi
}

case $target in
windows)
    export WINEDEBUG=-all
    # The prefix of scripts/cross_check.sh, made by the first start if missing.
    export WINEPREFIX=${TAVRIN_WINEPREFIX:-$PWD/build-wine/prefix}
    wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
    mkdir -p "$WINEPREFIX"
    # One Wine server for the whole run: a program started while the server of
    # the last one is shutting down may fail to start. A server still there from
    # an earlier start (it lingers a few seconds) is waited out first.
    # With TAVRIN_WINESERVER_KEPT=1 the caller keeps one running for its whole run (CI).
    [ "${TAVRIN_WINESERVER_KEPT:-0}" = 1 ] || wineserver -p 2>/dev/null || { timeout 60 wineserver -w; wineserver -p; }
    timeout 600 "$wine64" wineboot -i >/dev/null 2>&1
    run "Windows x86-64 (Wine)" "$wine64" build-win64-tests/tests/tavrin_tests.exe "$@"
    # Wine runs a 32-bit program only with its 32-bit half (wine32:i386) on a
    # kernel that runs 32-bit x86 programs: the 32-bit engine answering "quit"
    # tells.
    if [ -x /usr/lib/wine/wine ] &&
        echo quit | timeout 120 /usr/lib/wine/wine build-win32-tests/tavrin.exe >/dev/null 2>&1; then
        run "Windows x86 (Wine)" /usr/lib/wine/wine build-win32-tests/tests/tavrin_tests.exe "$@"
    else
        echo "== Windows x86 (Wine): skipped, Wine cannot run 32-bit programs here (it needs wine32:i386 and a kernel that runs 32-bit x86)"
    fi
    [ "${TAVRIN_WINESERVER_KEPT:-0}" = 1 ] || wineserver -k
    ;;
aarch64)
    run "ARM64 Linux (qemu)" qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64-tests/tests/tavrin_tests "$@"
    ;;
i686)
    run "32-bit x86 Linux (qemu)" qemu-i386 build-i686-tests/tests/tavrin_tests "$@"
    ;;
*)
    echo "usage: $0 windows|aarch64|i686 [gtest options]" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
