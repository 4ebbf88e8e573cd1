#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (make fuzz) for a while from a copy of its seed
# corpus, under AddressSanitizer and UndefinedBehaviorSanitizer, and prints the coverage each
# reached. Fails when a target finds anything: a crash, a sanitizer report, a leak, a timeout
# or an input that needs too much memory; the inputs that did it are kept in
# <build>/fuzz-findings.
#   scripts/run-fuzz.sh [build-fuzz]    FUZZ_SECONDS per target (60), FUZZ_JOBS at once (nproc)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build-fuzz}" && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The corpus grows in a copy, so that a run never writes into the repository.
work=$(mktemp -d "${TMPDIR:-/tmp}/fwdl-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

run_target() {
  local target=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -r "$repo/fuzz/corpus/$target/." "$dir/corpus/"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -print_final_stats=1
                 -artifact_prefix="$dir/artifacts/")
  [ -f "$repo/fuzz/dict/$target.dict" ] && options+=(-dict="$repo/fuzz/dict/$target.dict")
  local rc=0
  (cd "$dir" && "$build/fuzz/${target}_fuzzer" "${options[@]}" corpus) >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

targets=()
for folder in "$repo"/fuzz/corpus/*/; do
  target=$(basename "$folder")
  if [ ! -x "$build/fuzz/${target}_fuzzer" ]; then
    echo "run-fuzz: $build/fuzz/${target}_fuzzer is missing; run make fuzz first" >&2
    exit 2
  fi
  targets+=("$target")
done

echo "Fuzzing ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  stats=$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+/runs: \1 /' || true)
  if [ "$rc" -eq 0 ] && [ -z "$(ls -A "$dir/artifacts")" ]; then
    echo "  $target: ${stats:-no statistics}"
    continue
  fi
  failed=1
  echo "  $target: FAILED (exit status $rc)"
  grep -a -E -A 40 'ERROR: |runtime error|ALARM|out-of-memory|deadly signal' "$dir/log" | head -n 60 | sed 's/^/    /' || true
  if [ -n "$(ls -A "$dir/artifacts")" ]; then
    mkdir -p "$build/fuzz-findings"
    for finding in "$dir"/artifacts/*; do
      cp "$finding" "$build/fuzz-findings/${target}-$(basename "$finding")"
      echo "    input kept: $build/fuzz-findings/${target}-$(basename "$finding")"
    done
  fi
done
exit "$failed"
