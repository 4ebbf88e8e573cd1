#!/usr/bin/env bash
# Installs the Debian packages into this system and uses them as technicians would: a user
# of the quillmor group flashes the simulated printer over a pty that belongs to dialout,
# a second member reads the shared settings back, a user outside the group gets the
# fallback folder. Checks lintian, the man page, the completion, and that the headless
# package alone pulls in no Qt. Users, packages and files it made are removed at the end,
# so it can run again.
#
# Root only, on a throwaway machine (CI): it installs packages and adds users.
# Usage: scripts/test-package.sh [package-dir] [build-dir]   (build-package, build)
set -euo pipefail

package_dir=${1:-build-package}
build=${2:-build}
program=/usr/bin/quillmor-download
settings_dir=/var/lib/Quillmor
users=(fwdl-tech1 fwdl-tech2 fwdl-outsider)

say() { echo "== $*"; }
fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || { echo "test-package: run as root (it installs packages and adds users)" >&2; exit 2; }
shopt -s nullglob
headless_debs=("$package_dir"/quillmor-download_*.deb)
window_debs=("$package_dir"/quillmor-download-window_*.deb)
shopt -u nullglob
[[ ${#headless_debs[@]} -eq 1 && ${#window_debs[@]} -eq 1 ]] ||
  { echo "test-package: expected one of each package in $package_dir; run make package" >&2; exit 2; }
headless_deb=$(realpath "${headless_debs[0]}")
window_deb=$(realpath "${window_debs[0]}")
printer_sim=$(realpath "$build/printer-sim")
[[ -x $printer_sim ]] || { echo "test-package: $build/printer-sim is missing; run make build" >&2; exit 2; }

export DEBIAN_FRONTEND=noninteractive
work=""
sim_pid=""
remove_everything() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
  local user
  for user in "${users[@]}"; do
    if id "$user" >/dev/null 2>&1; then
      userdel --remove "$user" 2>/dev/null || true
    fi
  done
  # dpkg, not apt: apt refuses the whole purge when one of the two is unknown to it.
  dpkg --purge quillmor-download-window quillmor-download >/dev/null 2>&1 || true
  if [[ -n $work ]]; then rm -rf "$work"; fi
  work=""
}
trap remove_everything EXIT
trap 'exit 130' INT TERM
# What an earlier run left behind when it was killed.
remove_everything

work=$(mktemp -d /tmp/fwdl-package.XXXXXX)
chmod 755 "$work"

# As the user: no inherited environment (no PROGRAMDATA, no display unless given).
as() {
  local user=$1
  shift
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="/home/$user" USER="$user" LANG=C.UTF-8 "$@"
}

say "lintian"
lintian --fail-on error --tag-display-limit 0 "$headless_deb" "$window_deb" || fail "lintian reports errors"

say "installing the headless package alone"
apt-get install -y -qq "$headless_deb" >/dev/null
dpkg-query -W -f='${Status}\n' quillmor-download-window 2>/dev/null | grep -q "install ok installed" &&
  fail "the window package came with the headless one"
if ldd "$program" | grep -i 'qt'; then fail "the headless program links Qt"; fi
if dpkg-deb -f "$headless_deb" Depends | grep -qi 'qt'; then fail "the headless package depends on Qt"; fi
dpkg-deb -f "$headless_deb" Depends | grep -q 'libcups2' || fail "the headless package does not depend on libcups2, which it loads at run time"
[[ $(stat -c '%U:%G %a' "$settings_dir") == "root:quillmor 2775" ]] ||
  fail "$settings_dir is $(stat -c '%U:%G %a' "$settings_dir"), not root:quillmor 2775"
[[ -f /lib/udev/rules.d/70-quillmor-download.rules ]] || fail "the udev rules are missing"
man_text=$(MANWIDTH=80 man -P cat quillmor-download 2>&1) || fail "man quillmor-download: $man_text"
grep -q -- "--list-ports" <<<"$man_text" || fail "the man page does not render its options"

say "users: two technicians in quillmor and dialout, one only in dialout"
useradd --create-home --groups quillmor,dialout fwdl-tech1
useradd --create-home --groups quillmor,dialout fwdl-tech2
useradd --create-home --groups dialout fwdl-outsider
as fwdl-tech1 "$program" --version | grep -q "^Firmware Downloader Version " || fail "--version"

say "simulated printer on a pty of group dialout, linked as COM7"
boot_file=$work/sample.bot
head -c 65536 /dev/urandom >"$boot_file"
chmod 644 "$boot_file"
"$printer_sim" --pty --quiet --firmware-rev 2.18 --expect-file "$boot_file" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
  [[ -s $work/sim.out ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
pty=$(head -n1 "$work/sim.out")
[[ -c $pty ]] || fail "the simulated printer did not start: $(cat "$work/sim.err")"
chgrp dialout "$pty"
chmod 0660 "$pty"
mkdir -p "$settings_dir/dosdevices"
ln -sfn "$pty" "$settings_dir/dosdevices/com7"

say "technician 1 flashes COM7"
set +e
as fwdl-tech1 "$program" --headless -port:COM7 "-readfile:$boot_file" -flash -verify:2.18 -exit \
  >"$work/tech1.out" 2>"$work/tech1.err"
status=$?
set -e
[[ $status -eq 1 ]] || fail "the flash ended with status $status: $(cat "$work/tech1.err")"
if grep -q '^quillmor-download: ' "$work/tech1.err"; then fail "technician 1: $(grep '^quillmor-download: ' "$work/tech1.err")"; fi
settings_file=$settings_dir/SettingsDownload
[[ -f $settings_file ]] || fail "no settings in $settings_dir"
[[ $(stat -c '%G %a' "$settings_file") == "quillmor 664" ]] ||
  fail "the settings file is $(stat -c '%G %a' "$settings_file"), not quillmor 664"

say "technician 2 does not take the port technician 1 stored, and names it to use it"
# Another member could have written the shared file: its stored port is not this user's
# choice, so it is withheld until given on the command line.
set +e
as fwdl-tech2 "$program" --headless --info >"$work/tech2-withheld.out" 2>"$work/tech2-withheld.err"
status=$?
set -e
[[ $status -ne 0 ]] || fail "--info took the port another member stored: $(cat "$work/tech2-withheld.out")"
grep -q "^quillmor-download: .*stored port COM7:\? is not used" "$work/tech2-withheld.err" ||
  fail "no line saying the stored port is withheld: $(cat "$work/tech2-withheld.err")"
as fwdl-tech2 "$program" --headless -port:COM7 --info >"$work/tech2.out" 2>"$work/tech2.err" ||
  fail "--info with -port:COM7 failed: $(cat "$work/tech2.err")"
grep -q "^Firmware Rev: " "$work/tech2.out" || fail "--info printed no firmware revision: $(cat "$work/tech2.out")"
as fwdl-tech2 "$program" --headless -port:COM7 -exit >/dev/null 2>"$work/tech2-save.err" || true
# The boot file technician 1 stored is still withheld (and said so); anything else is a fault.
if grep '^quillmor-download: ' "$work/tech2-save.err" | grep -qv 'stored boot file .* is not used'; then
  fail "technician 2 cannot save: $(grep '^quillmor-download: ' "$work/tech2-save.err")"
fi
say "technician 2's own stored port is used again without naming it"
as fwdl-tech2 "$program" --headless --info >"$work/tech2-own.out" 2>"$work/tech2-own.err" ||
  fail "--info with technician 2's own stored port failed: $(cat "$work/tech2-own.err")"
grep -q "^Firmware Rev: " "$work/tech2-own.out" || fail "--info printed no firmware revision: $(cat "$work/tech2-own.out")"

say "a user outside the group keeps the settings in the fallback folder"
as fwdl-outsider "$program" --headless -port:COM7 -exit >/dev/null 2>"$work/outsider.err" || true
fallback=/home/fwdl-outsider/.local/state/Quillmor
grep -q "^quillmor-download: .*$fallback" "$work/outsider.err" ||
  fail "no line naming $fallback: $(cat "$work/outsider.err")"
[[ $(grep -c '^quillmor-download: ' "$work/outsider.err") -eq 1 ]] || fail "more than one line: $(cat "$work/outsider.err")"
[[ -f $fallback/SettingsDownload ]] || fail "no settings in $fallback"

say "bash completion offers COM7"
completion=$(as fwdl-tech1 bash -c 'source /usr/share/bash-completion/completions/quillmor-download
  COMP_LINE="quillmor-download -port:CO"; COMP_POINT=${#COMP_LINE}
  COMP_WORDS=(quillmor-download -port : CO); COMP_CWORD=3
  _quillmor_download; printf "%s\n" "${COMPREPLY[@]}"')
grep -qx "COM7:" <<<"$completion" || fail "completion offered: $completion"

say "without the window package a display gives the line, then the window package"
as fwdl-tech1 QT_QPA_PLATFORM=offscreen DISPLAY=:0 "$program" -exit >/dev/null 2>"$work/nowindow.err" || true
grep -q "^quillmor-download: .*not installed" "$work/nowindow.err" ||
  fail "no line about the missing window: $(cat "$work/nowindow.err")"
apt-get install -y -qq "$window_deb" >/dev/null
module=$(dpkg -L quillmor-download-window | grep '/quillmor-download/download-window\.so$' || true)
[[ -n $module && -f $module ]] || fail "the window package holds no module"
if ldd "$module" | grep -q "not found"; then fail "the module misses libraries: $(ldd "$module")"; fi
as fwdl-tech1 QT_QPA_PLATFORM=offscreen DISPLAY=:0 "$program" -s -exit >/dev/null 2>"$work/window.err" || true
if grep -q "^quillmor-download: .*window" "$work/window.err"; then fail "the window did not load: $(cat "$work/window.err")"; fi
desktop-file-validate /usr/share/applications/quillmor-download.desktop || fail "desktop entry"
[[ -f /usr/share/icons/hicolor/scalable/apps/quillmor-download.svg &&
   -f /usr/share/icons/hicolor/48x48/apps/quillmor-download.png ]] || fail "icons missing"

say "removing the packages"
kill -TERM "$sim_pid"
wait "$sim_pid" || fail "the printer did not receive the boot file: $(tail -n1 "$work/sim.out")"
sim_pid=""
dpkg --purge quillmor-download-window quillmor-download >/dev/null
[[ ! -e $program && ! -e $settings_dir ]] || fail "files left after purge"
say "package test OK"
