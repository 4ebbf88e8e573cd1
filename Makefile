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

.PHONY: all deps build test test-asan demo demo-line demo-station bench fuzz windows windows-installer test-windows clean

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

# Eight simulated printers flashed at once, one live line each.
demo-line: build
	scripts/demo-line.sh $(BUILD_DIR)

# A station: simulated printers arrive every few seconds and are flashed as they come.
demo-station: build
	scripts/demo-station.sh $(BUILD_DIR)

bench: build
	scripts/bench.sh $(BUILD_DIR)

# The fuzz targets under the sanitizers, every library they test built for coverage; run them
# with scripts/run-fuzz.sh (CI does, 60 s each from the seed corpora).
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFWDL_FUZZ=ON -DFWDL_TESTS=OFF -DFWDL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@echo "Run: scripts/run-fuzz.sh $(FUZZ_DIR)"

# Installing: `make install` (PREFIX, default /usr/local; DESTDIR honoured) installs the
# program as quillmor-download with its man page, udev rules, completion, desktop entry and
# icons. The prefix is compiled in (the window module's folder), so it configures the build.
# `make package` builds the Debian packages in their own folder; `make test-package`
# installs them into this system, checks them as non-root users and removes them again
# (root only, for throwaway machines such as CI).
PREFIX ?= /usr/local
PACKAGE_DIR ?= build-package
.PHONY: install package package-files test-package

install: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --strip

# package-files builds only what the packages hold; test-package runs lintian itself.
package-files: deps
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DFWDL_TESTS=OFF -DFWDL_BENCH=OFF -DFWDL_DEBIAN_DOCS=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target package_contents
	cd $(PACKAGE_DIR) && cpack -G DEB

package: package-files
	lintian --fail-on error $(PACKAGE_DIR)/*.deb

test-package: package-files build
	scripts/test-package.sh $(PACKAGE_DIR) $(BUILD_DIR)

# The native Windows program, cross-built with MinGW-w64: $(WINDOWS_DIR)/download.exe, one
# file with its runtime linked in (a release build: debug information made it 14 MB and the
# cross build slow). test-windows runs its unit tests under Wine, then the
# end-to-end tests (Linux programs) against it, and installs, upgrades and uninstalls the MSI.
windows: deps
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target download download-console

# The Windows installer, built on Linux with wixl: $(WINDOWS_DIR)/quillmor-download-<version>-x64.msi.
windows-installer: windows
	scripts/build-windows-installer.sh $(WINDOWS_DIR)

test-windows: windows-installer build
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	scripts/run-windows-tests.sh $(WINDOWS_DIR) $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WINDOWS_DIR) $(PACKAGE_DIR)
