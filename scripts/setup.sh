#!/usr/bin/env bash
# Installs what Tavrin needs on Debian or Ubuntu, and nothing that is there already.
#   scripts/setup.sh build   the compiler and CMake: `make`, `make run`
#   scripts/setup.sh test    all of `make test`, the other targets (mingw-w64, the
#                          Linux cross compilers) and what runs them here (Wine, qemu-user)
#   scripts/setup.sh net     the build's and the trainer's (PyTorch): `make net`
# As root, or with sudo that needs no password, it installs the missing packages
# with apt-get and says which; otherwise it prints the one apt-get line that is
# needed and fails.
set -euo pipefail

what=${1:-test}
case $what in build | test | net) ;; *) echo "usage: $0 build|test|net" >&2; exit 2 ;; esac

need=()
has() { command -v "$1" >/dev/null 2>&1; }
# need_unless CHECK PACKAGE: CHECK is a command name, or an absolute path to a file.
need_unless() {
    if [[ $1 == /* ]]; then [ -e "$1" ] || need+=("$2"); else has "$1" || need+=("$2"); fi
}

need_unless g++ g++
need_unless cmake cmake
need_unless make make
if [ "$what" = test ] || [ "$what" = net ]; then
    # The trainer (train/): Debian's PyTorch for CPU and NumPy, which only Debian's
    # /usr/bin/python3 loads; the test suite runs a tiny training too.
    need_unless /usr/lib/python3/dist-packages/torch/__init__.py python3-torch
    need_unless /usr/lib/python3/dist-packages/numpy/__init__.py python3-numpy
fi
if [ "$what" = test ]; then
    need_unless git git  # scripts/dist.sh archives HEAD (`make dist`, CI)
    need_unless /usr/include/gtest/gtest.h libgtest-dev
    # GoogleTest's sources: the test programs of the cross builds compile them.
    need_unless /usr/src/googletest/CMakeLists.txt googletest
    need_unless /usr/include/benchmark/benchmark.h libbenchmark-dev
    need_unless python3 python3  # the fuzzers
    # The browser board: Node with npm (Debian's nodejs comes without npm), Chromium
    # for its tests, a font with the pieces' characters for its screenshot.
    need_unless node nodejs
    need_unless npm npm
    need_unless /usr/bin/chromium chromium
    need_unless /usr/share/fonts/truetype/wqy/wqy-microhei.ttc fonts-wqy-microhei
    # Windows (mingw-w64, posix thread model; Wine runs the 64-bit build), Linux on
    # 64-bit ARM and on 32-bit x86 (qemu-user runs them).
    need_unless x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    need_unless i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
    need_unless aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
    need_unless i686-linux-gnu-g++ g++-i686-linux-gnu
    need_unless qemu-aarch64 qemu-user
    need_unless /usr/lib/wine/wine64 wine64
    need_unless wineserver wine
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
apt_install() {
    echo "setup: installing $* with apt-get"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q >/dev/null
    "${sudo[@]}" apt-get install -y -q "$@"
}
can_install() { [ ${#sudo[@]} -eq 0 ] || sudo -n true 2>/dev/null; }

if [ ${#need[@]} -gt 0 ]; then
    if ! can_install || ! has apt-get; then
        echo "setup: missing packages; install them with:" >&2
        echo "  sudo apt-get install ${need[*]}" >&2
        exit 1
    fi
    apt_install "${need[@]}"
fi

# The browser board's tests need Node 18 or later (playwright-core); an older
# distribution's nodejs installs but cannot run them, so say so here.
if [ "$what" = test ] && ! node -e 'process.exit(process.versions.node.split(".")[0] >= 18 ? 0 : 1)' 2>/dev/null; then
    echo "setup: Node $(node --version 2>/dev/null) is too old for the browser board's tests; they need Node 18 or later" >&2
    exit 1
fi

# 32-bit Windows programs run under Wine only with its 32-bit half (the i386
# architecture and wine32), and only on a kernel that runs 32-bit x86 programs:
# a static 32-bit probe tells, so a machine that cannot gets nothing it cannot use.
if [ "$what" = test ] && ! [ -e /usr/lib/wine/wine ]; then
    probe=$(mktemp -d)
    trap 'rm -rf "$probe"' EXIT
    echo 'int main(void) { return 0; }' >"$probe/probe.c"
    if i686-linux-gnu-gcc -static -o "$probe/probe" "$probe/probe.c" 2>/dev/null && "$probe/probe" 2>/dev/null; then
        if can_install; then
            "${sudo[@]}" dpkg --add-architecture i386
            apt_install wine32:i386
        else
            echo "setup: for 32-bit Windows programs under Wine:" >&2
            echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install wine32:i386" >&2
        fi
    fi
fi
