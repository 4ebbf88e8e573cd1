# Quick start: `make demo` flashes the bundled simulated printer; `make test` runs every test.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
WINDOWS_DIR ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The compiler cache finds the same objects from any work tree.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps build test test-asan demo bench fuzz windows test-windows clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	scripts/run-tests.sh $(BUILD_DIR)

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DFWDL_SANITIZE=ON -DFWDL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	scripts/run-tests.sh $(ASAN_DIR)

demo: build
	scripts/demo.sh $(BUILD_DIR)

bench: build
	scripts/bench.sh $(BUILD_DIR)

# The fuzz targets under the sanitizers, every library they test built for coverage; run them
# with scripts/run-fuzz.sh (CI does, 60 s each from the seed corpora).
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFWDL_FUZZ=ON -DFWDL_TESTS=OFF -DFWDL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@echo "Run: scripts/run-fuzz.sh $(FUZZ_DIR)"

# The native Windows program, cross-built with MinGW-w64: $(WINDOWS_DIR)/download.exe, one
# file with its runtime linked in. test-windows runs its unit tests under Wine, then the
# end-to-end tests (Linux programs) against it.
windows: deps
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target download download-console

test-windows: windows build
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	scripts/run-windows-tests.sh $(WINDOWS_DIR) $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WINDOWS_DIR)
