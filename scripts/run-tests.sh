#!/usr/bin/env bash
# Runs every test of a build folder with ctest; services the tests need (a private cupsd)
# are started by the tests themselves.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
# umockdev's preload library comes before the sanitizer runtime in the sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QTEST_FUNCTION_TIMEOUT=120000
# The test cases spend nearly all their time waiting on their printers, ptys, sockets and
# time-outs, not on the CPU (a whole run: about 40 s of CPU in 11 minutes at one case per
# core), and each has its own pty, port and folders: several per core keep the cores busy.
# Under the sanitizers the programs take several times the CPU, and a line run's children
# must still report within the hang watch's time: two per core there.
per_core=4
if grep -q '^FWDL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then per_core=2; fi
jobs=${FWDL_TEST_JOBS:-$(($(nproc) * per_core))}
cd "$build"
ctest --output-on-failure --timeout 300 -j "$jobs"
