# Short commands over CMake. `make run` starts the engine, `make test` runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build run install uninstall profile-build test test-asan test-tsan test-windows test-aarch64 test-i686 perft-bench match net clean windows win64 win32 aarch64 dist

all: build

# Each entry point first installs what a fresh machine lacks (scripts/setup.sh).
build:
	@scripts/setup.sh build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/tavrin

# The profile-guided, link-time optimised build in build-pgo/
# (scripts/pgo_build.sh). An instrumented build in build-pgo-gen/ runs the
# training, and the second build compiles with its profile. It searches the same
# tree: its bench must give the plain build's node count, or it fails.
PGO_FLAGS = -DTAVRIN_LTO=ON
profile-build: build
	scripts/pgo_build.sh --jobs $(JOBS) "$$(./build/tavrin-tool bench | awk '/^nodes / {print $$2}')" build-pgo $(PGO_FLAGS) $(CMAKE_FLAGS)

# The engine and the tool into $(PREFIX)/bin: of the profile-guided build, which
# searches faster (docs/building.md), or with PGO=0 of the plain one.
PGO ?= 1
ifeq ($(PGO),0)
install: build
	cmake --install build --prefix $(PREFIX)
else
install: profile-build
	cmake --install build-pgo --prefix $(PREFIX)
endif

# Removes what `make install` put in place: the files listed in the install
# manifest of the installed build (build-pgo/, or build/ with PGO=0), whatever
# PREFIX it went to; the folders stay.
INSTALLED_BUILD = $(if $(filter 0,$(PGO)),build,build-pgo)
uninstall:
	@manifest=$(INSTALLED_BUILD)/install_manifest.txt; \
	if [ ! -f "$$manifest" ]; then \
	    echo "uninstall: no $$manifest, so nothing to remove (make uninstall undoes make install, make uninstall PGO=0 undoes make install PGO=0)" >&2; \
	    exit 1; \
	fi; \
	status=0; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	    if [ ! -e "$$file" ] && [ ! -L "$$file" ]; then echo "not there: $$file"; \
	    elif rm -f -- "$$file"; then echo "removed $$file"; \
	    else status=1; fi; \
	done <"$$manifest"; \
	if [ $$status = 0 ]; then rm -f -- "$$manifest"; fi; \
	exit $$status

test:
	@scripts/setup.sh test
	$(MAKE) build
	cd build && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-web

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=ON -DTAVRIN_BENCHMARKS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The threaded tests under ThreadSanitizer.
test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TSAN=ON -DTAVRIN_BENCHMARKS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L threads

perft-bench: build
	./benchmarks/perft_bench.sh

# Games between two engines; the settings go in ARGS, see docs/tools.md "Matches" or
# `build/tavrin-tool match --help`.
ARGS ?= --help
match: build
	./build/tavrin-tool match $(ARGS)

# A network from nothing (train/pipeline.sh): self-play games of this build into
# build/net-data/ (kept: a second run goes on from the games there), training,
# and the network file nnue/tavrin.nnue. NET_ARGS changes the sizes, e.g.
# NET_ARGS="--shards 8 --steps 1000"; the defaults fit in about an hour on 8 cores.
NET_ARGS ?=
net: build
	@scripts/setup.sh net
	train/pipeline.sh build/tavrin-tool build/net-data nnue/tavrin.nnue --threads $(JOBS) $(NET_ARGS)

clean:
	rm -rf build build-asan build-tsan build-win64 build-win32 build-aarch64 build-i686 build-wine build-dist dist build-pgo build-pgo-gen \
	       build-win64-tests build-win32-tests build-aarch64-tests build-i686-tests

# Other targets from this Linux machine with Debian's cross compilers (see
# cmake/*.cmake), the engine and the tool without the tests:
# `make windows` builds build-win64/ (x86-64) and build-win32/ (32-bit x86),
# each with tavrin.exe and tavrin-tool.exe, statically linked (packages
# g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix); `make aarch64` builds
# build-aarch64/ for Linux on 64-bit ARM (package g++-aarch64-linux-gnu), which
# runs here under `qemu-aarch64 -L /usr/aarch64-linux-gnu` (package qemu-user).
CROSS_FLAGS = -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF

windows: win64 win32

win64:
	cmake --no-warn-unused-cli -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake $(CROSS_FLAGS) >/dev/null
	cmake --build build-win64 -j $(JOBS)

win32:
	cmake --no-warn-unused-cli -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(CROSS_FLAGS) >/dev/null
	cmake --build build-win32 -j $(JOBS)

aarch64:
	cmake --no-warn-unused-cli -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake $(CROSS_FLAGS) >/dev/null
	cmake --build build-aarch64 -j $(JOBS)

# The unit test program of the Windows builds (the tests that start no process)
# in build-win64-tests/ and build-win32-tests/, with GoogleTest compiled from
# Debian's sources (package googletest), run whole under Wine by
# tests/run_cross.sh: the 64-bit one always, the 32-bit one where Wine can run
# it here. `make test-aarch64` does the same for ARM64 Linux under qemu-aarch64.
CROSS_TEST_FLAGS = -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=ON -DTAVRIN_BENCHMARKS=OFF

# The test trees hold the target's engine and tool too (the test program needs
# them), so CI's cross check runs those instead of building the target twice.
.PHONY: build-windows-tests build-aarch64-tests build-i686-tests
build-windows-tests:
	@scripts/setup.sh test
	cmake --no-warn-unused-cli -S . -B build-win64-tests -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake $(CROSS_TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-win64-tests -j $(JOBS) --target tavrin_tests
	cmake --no-warn-unused-cli -S . -B build-win32-tests -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(CROSS_TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-win32-tests -j $(JOBS) --target tavrin_tests

test-windows: build-windows-tests
	tests/run_cross.sh windows

build-aarch64-tests:
	@scripts/setup.sh test
	cmake --no-warn-unused-cli -S . -B build-aarch64-tests -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake $(CROSS_TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-aarch64-tests -j $(JOBS) --target tavrin_tests

test-aarch64: build-aarch64-tests
	tests/run_cross.sh aarch64

# The same for 32-bit x86 Linux under qemu-i386: the 32-bit code paths and the
# tests' 32-bit expectations, also where Wine cannot run 32-bit programs.
build-i686-tests:
	@scripts/setup.sh test
	cmake --no-warn-unused-cli -S . -B build-i686-tests -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake $(CROSS_TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build build-i686-tests -j $(JOBS) --target tavrin_tests

test-i686: build-i686-tests
	tests/run_cross.sh i686

# Release archives of HEAD for every target in dist/, with SHA256SUMS (scripts/dist.sh):
# profile-guided where the target runs here, or with PGO=0 all plain.
dist:
	@scripts/setup.sh test
	TAVRIN_DIST_PGO=$(PGO) JOBS=$(JOBS) scripts/dist.sh

# The browser board in web/ (needs Node and npm). `make play` serves it on
# 127.0.0.1:$(PORT); `make test-web` runs its server and browser tests
# (Chromium at /usr/bin/chromium), with a screenshot in build/web-artifacts/.
.PHONY: play web test-web
PORT ?= 8080

# playwright-core stays at 1.61, the last release that runs on Node 18 (Debian 12's).
web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --no-audit --no-fund

web: build web/node_modules/.package-lock.json
	cd web && node build.js

play: web
	cd web && node server.js --port $(PORT)

# Test files at once: most of their time is spent waiting on a browser or an
# engine, so even 2 cores run 3 of them well (Node's default is one fewer than the cores).
WEB_TEST_JOBS ?= $(shell [ $(JOBS) -gt 3 ] && echo $(JOBS) || echo 3)
test-web: web
	cd web && node --test --test-concurrency=$(WEB_TEST_JOBS) test/*.test.js
