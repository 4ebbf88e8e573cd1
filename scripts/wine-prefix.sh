#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests start from, once: a fresh prefix takes Wine a while
# to set up; each end-to-end test then copies its registry (scripts/run-windows-tests.sh).
set -euo pipefail
prefix=$(realpath -m "${1:?usage: wine-prefix.sh FOLDER}")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -f "$prefix/system.reg" ] && [ -f "$prefix/.update-timestamp" ] && [ -f "$prefix/.fwdl-ready" ]; then
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
wineboot --init >/dev/null 2>&1
# The registry reaches its files when the server ends.
wineserver -w
touch "$prefix/.fwdl-ready"
