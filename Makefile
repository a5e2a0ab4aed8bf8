# Short commands over CMake. `make run` starts the engine, `make test` runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build run install test test-asan test-tsan perft-bench match clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/tavrin

# The engine and the tool into $(PREFIX)/bin.
install: build
	cmake --install build --prefix $(PREFIX)

test: build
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
	./tools/perft_bench.sh

# Games between two engines; the settings go in ARGS, see README.md "Matches" or
# `build/tavrin-tool match --help`.
ARGS ?= --help
match: build
	./build/tavrin-tool match $(ARGS)

clean:
	rm -rf build build-asan build-tsan

# The browser board in web/ (needs Node and npm). `make play` serves it on
# 127.0.0.1:$(PORT); `make test-web` runs its server and browser tests
# (Chromium at /usr/bin/chromium), with a screenshot in build/web-artifacts/.
.PHONY: play web test-web
PORT ?= 8080

web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --no-audit --no-fund

web: build web/node_modules/.package-lock.json
	cd web && node build.js

play: web
	cd web && node server.js --port $(PORT)

test-web: web
	cd web && node --test test/*.test.js
