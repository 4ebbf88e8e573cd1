# Quick start: `make demo` flashes the bundled simulated printer; `make test` runs every test.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The compiler cache finds the same objects from any work tree.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps build test test-asan demo bench fuzz clean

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

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DFWDL_FUZZ=ON -DFWDL_TESTS=OFF -DFWDL_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target settings_load_fuzzer
	@echo "Run: build-fuzz/fuzz/settings_load_fuzzer -max_total_time=600 fuzz/corpus/settings_load"

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) build-fuzz
