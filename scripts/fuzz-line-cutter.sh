#!/usr/bin/env bash
# Builds the line cutter's fuzz target with clang in BUILD_DIR and runs it for SECONDS over a fresh
# copy of the seed inputs in that build directory (the seeds in the source tree are never written).
# A difference from the model aborts the run; the failing input is left in BUILD_DIR/artifacts.
# Usage: scripts/fuzz-line-cutter.sh BUILD_DIR [SECONDS]   (SECONDS defaults to FUZZ_SECONDS or 300)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-${FUZZ_SECONDS:-300}}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzzing needs $tool with libFuzzer (packages clang, libclang-rt-dev): run scripts/install-deps.sh" >&2
    exit 1
  fi
done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNEL_FUZZ=ON -DTARNEL_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target line_cutter_fuzz

corpus=$build/corpus/line_cutter
artifacts=$build/artifacts
log=$build/line_cutter_fuzz.log
# Each run starts again from the seeds, so the working corpus cannot grow from run to run.
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp "$root"/fuzz/corpus/line_cutter/* "$corpus"/

# Inputs up to 40000 bytes: room for lines well past the 16384-byte limit and several of them.
status=0
"$build"/fuzz/line_cutter_fuzz "$corpus" -max_total_time="$seconds" -max_len=40000 \
  -dict="$root"/fuzz/line_cutter.dict -artifact_prefix="$artifacts"/ -print_final_stats=1 \
  >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 100 "$log"
  echo "line_cutter_fuzz failed (exit $status); the failing input is in $artifacts" >&2
  exit "$status"
fi
grep -E '^(Done |stat::)' "$log"
