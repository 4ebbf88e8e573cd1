#!/usr/bin/env bash
# A flashing station: simulated printers arrive one after another on ptys linked as
# COM3-COM5 and are taken away a while later; the downloader watches the three ports and
# flashes each printer as it comes, once. At the end the summary, each printer's verdict and,
# when the program keeps one, the history of the flashes.
#
# Usage: scripts/demo-station.sh [build-dir]     (default: build)
set -euo pipefail

build=${1:-build}
download="$build/download"
printer_sim="$build/printer-sim"
for program in "$download" "$printer_sim"; do
  if [[ ! -x "$program" ]]; then
    echo "demo-station: $program is missing; build first (make build)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fwdl-demo-station.XXXXXX")
sim_pids=()
station_pid=
cleanup() {
  for pid in "${sim_pids[@]}" $station_pid; do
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

# 24 KiB of deterministic bytes: about 2.5 s at 115200 baud.
boot_file="$work/sample.bot"
perl -e 'srand(20240502); print pack("C*", map { int(rand(256)) } 1 .. 24576)' >"$boot_file"
echo "== sample boot file: $boot_file ($(stat -c %s "$boot_file") bytes)"

# arrive N: a printer on COM<N>, until `leave N` takes it away (its process then ends with
# status 0 when the image it took equals the boot file).
declare -A sim_of
arrive() {
  local com=$1 out="$work/com$1.$RANDOM.out"
  "$printer_sim" --pty --link "$PROGRAMDATA" --com "$com" --quiet --pace --expect-file "$boot_file" \
    >"$out" 2>"$out.err" &
  sim_of[$com]=$!
  sim_pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$out" ]] && break
    sleep 0.05
  done
  echo "== a printer arrives at COM$com"
}
verdicts=()
sim_failed=0
leave() {
  kill -TERM "${sim_of[$1]}"
  if wait "${sim_of[$1]}"; then
    verdicts+=("COM$1: received exactly the boot file")
  else
    verdicts+=("COM$1: did NOT receive the boot file")
    sim_failed=1
  fi
  echo "== the printer at COM$1 is taken away"
}

printers=5
command=("$download" --watch --ports=COM3,COM4,COM5 --watch-interval=0.5 "--watch-count=$printers"
  "-readfile:$boot_file" -s -flash -exit)
echo "== ${command[*]}"
"${command[@]}" &
station_pid=$!

# Five printers, one every three seconds on three ports; each stays about 20 s (a job takes
# some 13 s: the query, the transfer, the printer's pause) and its port takes the next one.
arrive 3; sleep 3
arrive 4; sleep 3
arrive 5; sleep 14
leave 3; sleep 4
arrive 3; leave 4; sleep 4
arrive 4; leave 5

set +e
wait "$station_pid"
status=$?
set -e
station_pid=
echo "== station ended after $printers jobs with exit status $status"
leave 3
leave 4
sim_pids=()
echo "== printers' verdicts:"
printf '   %s\n' "${verdicts[@]}"

# The history of the flashes, when this build keeps one.
if "$download" --help | grep -q -- '--history'; then
  echo "== history:"
  "$download" --history
fi

if [[ $sim_failed -eq 0 && $status -eq 0 ]]; then
  echo "== demo OK: every printer was flashed once, as it arrived"
  exit 0
fi
echo "== demo FAILED" >&2
exit 1
