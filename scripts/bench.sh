#!/usr/bin/env bash
# Runs the benchmarks of a build folder and prints their figures (several minutes: the paced
# download takes the line rate's real time). bench/README.md records what they gave.
set -euo pipefail
build=${1:-build}
"$build/bench/bench_comm_throughput"
"$build/bench/bench_discovery_fill"
"$build/bench/bench_child_startup" "$build/download"
"$build/bench/bench_protocol_download" tcp
"$build/bench/bench_protocol_download" rss "$build/download"
"$build/bench/bench_protocol_download" paced
"$build/bench/bench_line_run" "$build/download"
