#!/usr/bin/env bash
# Flashes a line of eight simulated printers at once: four on ptys linked as COM3-COM6 and
# four on consecutive 127.0.0.1 ports, all taking bytes at the 115200-baud line rate. On a
# terminal the downloader shows one live line per printer; at the end the summary table, the
# JUnit report and each printer's own verdict.
#
# Usage: scripts/demo-line.sh [build-dir]     (default: build)
set -euo pipefail

build=${1:-build}
download="$build/download"
printer_sim="$build/printer-sim"
for program in "$download" "$printer_sim"; do
  if [[ ! -x "$program" ]]; then
    echo "demo-line: $program is missing; build first (make build)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fwdl-demo-line.XXXXXX")
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export PROGRAMDATA="$work/programdata"
export CUPS_SERVER="$work/no-scheduler.sock"
mkdir -p "$PROGRAMDATA"

# 96 KiB of deterministic bytes: about 10 s at 115200 baud.
boot_file="$work/sample.bot"
perl -e 'srand(20240501); print pack("C*", map { int(rand(256)) } 1 .. 98304)' >"$boot_file"
echo "== sample boot file: $boot_file ($(stat -c %s "$boot_file") bytes)"

# Each printer-sim prints one line per printer it made; wait until all are there.
start_sims() {
  local out=$1 count=$2
  shift 2
  "$printer_sim" --count "$count" --quiet --firmware-rev 2.18 --expect-file "$boot_file" "$@" \
    >"$out" 2>"$out.err" &
  sim_pids+=($!)
  for _ in $(seq 100); do
    [[ $(wc -l <"$out") -ge $count ]] && return 0
    sleep 0.05
  done
  echo "demo-line: the simulated printers did not start" >&2
  cat "$out.err" >&2
  exit 2
}
start_sims "$work/pty.out" 4 --pty --link "$PROGRAMDATA" --com 3 --pace
start_sims "$work/tcp.out" 4 --tcp --pace-rate 10473

ports="COM3,COM4,COM5,COM6"
while read -r _ endpoint; do ports+=",$endpoint"; done < <(head -n4 "$work/tcp.out")
echo "== printers: $ports"

command=("$download" "--ports=$ports" "--report=$work/junit.xml" "-readfile:$boot_file" -s -flash -verify:2.18 -exit)
echo "== ${command[*]}"
started=$(date +%s)
set +e
"${command[@]}"
status=$?
set -e
echo "== line ended after $(( $(date +%s) - started )) s with exit status $status" \
  "($([[ $status -eq 1 ]] && echo "every revision matched" || echo "not every revision matched"))"
echo "== JUnit report:"
grep -E "<testsuite |<testcase|<failure|<error" "$work/junit.xml" || true

sim_status=0
for pid in "${sim_pids[@]}"; do
  kill -TERM "$pid"
  wait "$pid" || sim_status=1
done
sim_pids=()
echo "== printers' verdicts:"
tail -n4 "$work/pty.out" "$work/tcp.out" | grep -v '^$'
if [[ $sim_status -eq 0 && $status -eq 1 ]]; then
  echo "== demo OK: every printer received exactly the boot file and reports the expected revision"
  exit 0
fi
echo "== demo FAILED" >&2
exit 1
