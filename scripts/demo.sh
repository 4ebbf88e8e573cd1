#!/usr/bin/env bash
# Flashes the simulated printer: printer-sim waits in Download Mode on a pty linked as COM7
# in a temporary PROGRAMDATA, the downloader sends a sample boot file to it headless (speed
# switch to 115200 baud, XON/XOFF, the printer taking bytes at the line's rate), checks the
# revision, and the printer says whether what it received is the file.
#
# Usage: scripts/demo.sh [build-dir]     (default: build)
set -euo pipefail

build=${1:-build}
download="$build/download"
printer_sim="$build/printer-sim"
for program in "$download" "$printer_sim"; do
  if [[ ! -x "$program" ]]; then
    echo "demo: $program is missing; build first (make build)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fwdl-demo.XXXXXX")
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export PROGRAMDATA="$work/programdata"
mkdir -p "$PROGRAMDATA"

# 192 KiB of deterministic bytes: about 18 s at 115200 baud.
boot_file="$work/sample.bot"
perl -e 'srand(20240501); print pack("C*", map { int(rand(256)) } 1 .. 196608)' >"$boot_file"
size=$(stat -c %s "$boot_file")
echo "== sample boot file: $boot_file ($size bytes, sha256 $(sha256sum "$boot_file" | cut -d' ' -f1))"

"$printer_sim" --pty --link "$PROGRAMDATA" --com 7 --pace --quiet --firmware-rev 2.18 \
  --expect-file "$boot_file" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
link="$PROGRAMDATA/Quillmor/dosdevices/com7"
for _ in $(seq 100); do
  [[ -L "$link" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -L "$link" ]]; then
  echo "demo: the simulated printer did not start" >&2
  cat "$work/sim.err" >&2
  exit 2
fi
echo "== simulated printer waiting in Download Mode on $(head -n1 "$work/sim.out"), linked as COM7"

command=("$download" --headless -port:COM7 "-readfile:$boot_file" -flash -verify:2.18 -exit)
echo "== ${command[*]}"
started=$(date +%s)
set +e
"${command[@]}"
status=$?
set -e
echo "== downloader ended after $(( $(date +%s) - started )) s with exit status $status" \
  "($([[ $status -eq 1 ]] && echo "revision matched" || echo "revision did not match"))"

kill -TERM "$sim_pid"
set +e
wait "$sim_pid"
sim_status=$?
set -e
sim_pid=""
echo "== printer: $(tail -n1 "$work/sim.out")"
if [[ $sim_status -eq 0 && $status -eq 1 ]]; then
  echo "== demo OK: the printer received exactly the boot file and reports the expected revision"
  exit 0
fi
echo "== demo FAILED" >&2
cat "$work/sim.err" >&2
exit 1
