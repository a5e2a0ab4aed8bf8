#!/usr/bin/env bash
# Release archives in dist/: the engine and the tool for each target, with the
# README and the licence, and SHA256SUMS over them all. Built from the files of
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

# package NAME TOOLCHAIN SUFFIX FORMAT [CMAKE ARGS...]: one target's archive.
# Every executable is linked statically: it needs no library beside it.
package() {
    local name=$1 toolchain=$2 suffix=$3 format=$4
    shift 4
    local build=$work/$name dir=tavrin-$version-$name
    echo "dist: $dir.$format"
    cmake -S "$work/src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF \
        ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$work/src/cmake/$toolchain} "$@" >/dev/null
    cmake --build "$build" -j "$(nproc)" >/dev/null
    mkdir -p "$work/stage/$dir"
    cp "$build/tavrin$suffix" "$build/tavrin-tool$suffix" "$work/src/README.md" "$work/src/LICENSE" "$work/stage/$dir/"
    # The same bytes from the same commit: fixed owners and times in the archive.
    touch -d "@$(git log -1 --format=%ct)" "$work/stage/$dir" "$work/stage/$dir"/*
    (cd "$work/stage" && case $format in
        tar.gz) tar --owner=0 --group=0 --numeric-owner --sort=name -c "$dir" | gzip -n -9 >"../../dist/$dir.tar.gz" ;;
        zip) cmake -E tar cf "../../dist/$dir.zip" --format=zip "$dir" ;;
    esac)
}

linux_static=(-DCMAKE_EXE_LINKER_FLAGS="-static -s")
package linux-x86_64 "" "" tar.gz "${linux_static[@]}"
package linux-aarch64 aarch64-linux.cmake "" tar.gz "${linux_static[@]}"
package windows-x86_64 mingw-x86_64.cmake .exe zip
package windows-x86 mingw-i686.cmake .exe zip
(cd dist && sha256sum -- *.tar.gz *.zip >SHA256SUMS)
ls -l dist
