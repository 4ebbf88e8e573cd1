#!/bin/sh
# Runs a Windows test program at a given DPI: in a Wine prefix of its own, whose registry is
# the run's prefix's (WINEPREFIX, else ~/.wine) with LogPixels set, sharing its drive C:.
# Usage: run_at_dpi.sh DPI WINE PROGRAM [ARGUMENT]...
set -eu
dpi=$1
shift
template=${WINEPREFIX:-$HOME/.wine}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/fwdl-dpi-XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT INT TERM
mkdir "$prefix/dosdevices"
for file in .update-timestamp system.reg user.reg userdef.reg; do cp "$template/$file" "$prefix/"; done
ln -s "$template/drive_c" "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
export WINEPREFIX="$prefix" WINEDEBUG=-all
# Wine reads the user's value first, the machine's when the user has none.
"$1" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
"$1" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
FWDL_EXPECT_DPI=$dpi "$@"
