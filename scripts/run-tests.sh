#!/usr/bin/env bash
# Runs every test of a build folder with ctest; services the tests need (a private cupsd)
# are started by the tests themselves.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
export QTEST_FUNCTION_TIMEOUT=120000
cd "$build"
ctest --output-on-failure --timeout 300 -j "$(nproc)"
