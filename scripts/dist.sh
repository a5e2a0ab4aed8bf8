#!/usr/bin/env bash
# Release archives in dist/: the engine and the tool for each target, with the
# README, the changelog, the licence and the docs, and SHA256SUMS over them all. Built from the files of
# HEAD in a tree of their own (build-dist/), so nothing of a working build or an
# uncommitted change gets in.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^#define TAVRIN_VERSION "\(.*\)"$/\1/p' shell/engine.h)
[ -n "$version" ] || { echo "dist: no TAVRIN_VERSION in shell/engine.h" >&2; exit 1; }
git diff --quiet HEAD -- || echo "dist: uncommitted changes are left out; the archives hold $(git rev-parse --short HEAD)" >&2

work=$PWD/build-dist
rm -rf "$work" dist
mkdir -p "$work/src" "$work/stage" dist
git archive HEAD | tar -x -C "$work/src"

# The targets that run here from the profile-guided build, measured faster
# (docs/building.md); TAVRIN_DIST_PGO=0 (make dist PGO=0) builds all plain.
pgo=${TAVRIN_DIST_PGO:-1}
jobs=${JOBS:-$(nproc)}

# The pinned bench signature, which every plain build gives (the test suite and
# scripts/cross_check.sh see to that): every profile-guided build below must give it.
nodes=$(awk '$1 == "bench" {print $2}' "$work/src/tests/bench_signature.txt")
[[ $nodes =~ ^[0-9]+$ ]] || { echo "dist: no bench signature in tests/bench_signature.txt" >&2; exit 1; }

# Wine for the Windows training: the prefix of scripts/cross_check.sh, made here if missing.
export WINEDEBUG=-all WINEPREFIX=${TAVRIN_WINEPREFIX:-$PWD/build-wine/prefix}
wine64=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
need() { command -v "$1" >/dev/null || [ -x "$1" ] || { echo "dist: $2 is needed to train the $3 build (scripts/setup.sh test)" >&2; exit 1; }; }

# package NAME TOOLCHAIN SUFFIX FORMAT RUNNER [CMAKE ARGS...]: one target's archive.
# A target that runs here (RUNNER: empty for this machine, else the emulator) is
# built profile-guided and link-time optimised by scripts/pgo_build.sh; RUNNER
# "none", or TAVRIN_DIST_PGO=0, builds it plain. Every executable is linked
# statically: it needs no library beside it.
package() {
    local name=$1 toolchain=$2 suffix=$3 format=$4 runner=$5
    shift 5
    local build=$work/$name dir=tavrin-$version-$name
    local args=(-DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF
        ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$work/src/cmake/$toolchain} "$@")
    if [ "$runner" = none ] || [ "$pgo" != 1 ]; then
        echo "dist: $dir.$format (plain build)"
        cmake --no-warn-unused-cli -S "$work/src" -B "$build" "${args[@]}" >/dev/null
        cmake --build "$build" -j "$jobs" >/dev/null
    else
        echo "dist: $dir.$format (profile-guided)"
        "$work/src/scripts/pgo_build.sh" --jobs "$jobs" --run "$runner" --suffix "$suffix" "$nodes" "$build" -DTAVRIN_LTO=ON "${args[@]}"
    fi
    mkdir -p "$work/stage/$dir"
    cp "$build/tavrin$suffix" "$build/tavrin-tool$suffix" "$work/src/README.md" "$work/src/CHANGELOG.md" "$work/src/LICENSE" \
        "$work/stage/$dir/"
    cp -r "$work/src/docs" "$work/stage/$dir/"
    # Fixed owners and times in the archive. The profile-guided executables are
    # not the same bytes from one run to the next: the training's threads count
    # in their own order.
    find "$work/stage/$dir" -exec touch -d "@$(git log -1 --format=%ct)" {} +
    (cd "$work/stage" && case $format in
        tar.gz) tar --owner=0 --group=0 --numeric-owner --sort=name -c "$dir" | gzip -n -9 >"../../dist/$dir.tar.gz" ;;
        zip) cmake -E tar cf "../../dist/$dir.zip" --format=zip "$dir" ;;
    esac)
}

if [ "$pgo" = 1 ]; then
    need qemu-aarch64 qemu-aarch64 "Linux aarch64"
    need "${wine64:-wine64}" wine64 "Windows x86-64"
    mkdir -p "$WINEPREFIX"
fi

linux_static=(-DCMAKE_EXE_LINKER_FLAGS="-static -s")
package linux-x86_64 "" "" tar.gz "" "${linux_static[@]}"
package linux-aarch64 aarch64-linux.cmake "" tar.gz "qemu-aarch64 -L /usr/aarch64-linux-gnu" "${linux_static[@]}"
package windows-x86_64 mingw-x86_64.cmake .exe zip "$wine64"
# A profile is for its own target: 32-bit Windows is trained under Wine where its
# 32-bit half runs, which needs a kernel that runs 32-bit x86 programs; elsewhere
# this archive is the plain build.
win32_runner=none
if [ "$pgo" = 1 ] && [ -x /usr/lib/wine/wine ]; then
    # The plain build answering "quit" under Wine's 32-bit half tells whether one
    # can be trained. Built where package would build it, it is not built twice if not.
    cmake --no-warn-unused-cli -S "$work/src" -B "$work/windows-x86" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF \
        -DTAVRIN_BENCHMARKS=OFF -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-i686.cmake" >/dev/null
    cmake --build "$work/windows-x86" -j "$jobs" >/dev/null
    if echo quit | timeout 120 /usr/lib/wine/wine "$work/windows-x86/tavrin.exe" >/dev/null 2>&1; then
        win32_runner=/usr/lib/wine/wine
    else
        echo "dist: Wine cannot run 32-bit programs here; the windows-x86 archive is the plain build" >&2
    fi
fi
package windows-x86 mingw-i686.cmake .exe zip "$win32_runner"
(cd dist && sha256sum -- *.tar.gz *.zip >SHA256SUMS)
ls -l dist
