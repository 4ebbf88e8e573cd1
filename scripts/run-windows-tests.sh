#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: its unit tests through ctest (Wine as the
# emulator, one shared prefix), then the end-to-end tests of the Linux build against
# download.exe, each in a prefix of its own made from the same template. The installer test
# (make windows-installer) runs beside them: its fresh prefix has a Wine server of its own,
# and it spends most of its time waiting for that server and msiexec.
set -euo pipefail
windows=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
here=$(cd "$(dirname "$0")" && pwd)
# The program the end-to-end tests run, as the Windows build names it.
program=$(cat "$windows/test-program.txt")

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
template="$windows/wine-template"
"$here/wine-prefix.sh" "$template"

installer_log="$windows/installer-test.log"
"$here/test-windows-installer.sh" "$windows" >"$installer_log" 2>&1 &
installer_pid=$!

export WINEPREFIX="$template"
cleanup() {
  if [[ -n $installer_pid ]]; then kill -TERM "$installer_pid" 2>/dev/null || true; wait "$installer_pid" 2>/dev/null || true; fi
  WINEPREFIX="$template" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# Every program of the shared prefix sees one virtual display: Wine's desktop process takes
# the display of whichever program starts it, and the window test needs a real one.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
(cd "$windows" && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --timeout 300 -j "$(nproc)")
# The template settles before the end-to-end tests copy its registry.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

export FWDL_WINDOWS_PROGRAM="$program" FWDL_WINE_TEMPLATE="$template"
(cd "$linux" && ctest --output-on-failure --timeout 300 -j "$(nproc)" -L wine)

installer_status=0
wait "$installer_pid" || installer_status=$?
installer_pid=""
cat "$installer_log"
exit "$installer_status"
