#!/usr/bin/env bash
# Measures the programs against the simulated device and writes docs/performance.md.
# Builds in Release in build-bench/. Usage: bench/run.sh [--runs N] [--unpaced]
# N runs a figure (default 3); --unpaced: only the unpaced figures (3), printed as key=value
# lines, docs/performance.md left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench
report=$root/docs/performance.md
runs=3
only_unpaced=false
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --unpaced) only_unpaced=true; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--unpaced]" >&2; exit 1 ;;
  esac
done

step() { printf '== %s (%s)\n' "$1" "$(date +%T)" >&2; }

# time for the processor figures, strace for the system calls, python3 for several ports.
"$root/scripts/install-packages.sh" time strace python3 >&2

step "build (Release, $build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTALPIR_BENCH=ON \
  -DTALPIR_WERROR=ON >/dev/null
targets=(talpir-flash talpir-devsim talpir-bench-link talpir-bench-reference)
if ! $only_unpaced; then targets+=(talpir-programmer talpir-bench-reader talpir-bench-window); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results.txt
: >"$results"
export QT_QPA_PLATFORM=offscreen
link=$build/bench/talpir-bench-link
measure() { "$link" "$1" --build "$build" --work "$work" --runs "$2" >>"$results"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if LOAD=${load_before%% *} CORES=$(nproc) awk 'BEGIN { exit !(ENVIRON["LOAD"] + 0 > ENVIRON["CORES"] / 2) }'; then
  echo "bench/run.sh: the machine is busy (load $load_before): figures 2 and 3 will show it" >&2
fi
started=$(date +%s)

step "3. unpaced speed"
# A fraction of a second each, and the spread is wide: enough pairs for a steady median.
unpaced_runs=$((5 * runs > 9 ? 5 * runs : 9))
measure unpaced "$unpaced_runs"
step "3. system calls a block"
calls_a_block() { bash "$root/bench/syscalls.sh" "$1" "$port" "$work/strace-$1.txt" "${@:2}"; }
"$build/tools/devsim/talpir-devsim" --quiet >"$work/devsim.out" &
devsim=$!
for _ in $(seq 100); do
  if [ -s "$work/devsim.out" ]; then break; fi
  sleep 0.1
done
port=$(head -1 "$work/devsim.out")
calls_a_block flash "$build/src/cli/talpir-flash" write --port "$port" "$work/unpaced.fwx" \
  >>"$results"
calls_a_block ref "$build/bench/talpir-bench-reference" "$port" "$work/unpaced.bin" >>"$results"
kill "$devsim" 2>/dev/null || true
wait "$devsim" || true
if $only_unpaced; then
  cat "$results"
  exit 0
fi
step "5. reader speed"
"$build/bench/talpir-bench-reader" --benchmark_format=json --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true >"$work/reader.json"
"$link" reader "$work/reader.json" >>"$results"
step "4. stop latency"
measure stop "$runs"
measure window-stop "$runs"
step "6. peak memory, 1 MiB"
measure size "$runs"
step "2. the window over a paced transfer"
measure window "$runs"
step "1. line efficiency (64 KiB at 38400 baud, about 17 s a run)"
measure line "$runs"
step "1. line efficiency behind a USB adapter's 16 ms timer (about 18 s a run)"
measure latency "$runs"
step "7. several paced devices at once (64 KiB each, about 17 s a run)"
python3 "$root/bench/several_ports.py" "$build" --runs "$runs" >>"$results"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
minutes=$((($(date +%s) - started + 59) / 60))
step "report"
RESULTS=$results RUNS=$runs UNPACED_RUNS=$unpaced_runs LOAD_BEFORE=$load_before LOAD_AFTER=$load_after MINUTES=$minutes \
  BUILD=$build bash "$root/bench/report.sh" >"$report"
cat "$report"
