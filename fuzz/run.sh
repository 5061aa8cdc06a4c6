#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for FUZZ_SECONDS each (all
# of them, or those named in FUZZ_TARGETS), starting from the committed
# corpus. New inputs go to a scratch corpus in the build folder; crashes,
# leaks and timeouts are kept there too and listed with their paths.
# fuzz/<name>.dict, where there is one, is the target's dictionary, and
# fuzz/<name>.flags holds extra libFuzzer flags of the target ("#" lines are
# comments). FUZZ_JOBS (default: the processors) fuzzer processes run each
# target side by side (libFuzzer's fork mode), each starting from the corpus
# so far; 1 runs one process.
#   fuzz/run.sh build/fuzz
set -uo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-180}
jobs=${FUZZ_JOBS:-$(nproc)}
src=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
found=0
ran=0
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin##*/fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && ! [[ " $FUZZ_TARGETS " == *" $name "* ]]; then continue; fi
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  # Scratch site copies and files of the target (tmpfs is much faster for
  # the targets that write files).
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-fuzz-$name.XXXXXX")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [ -f "$src/$name.dict" ] && args+=(-dict="$src/$name.dict")
  if [ -f "$src/$name.flags" ]; then
    while read -r flag; do args+=("$flag"); done < <(grep -v '^#' "$src/$name.flags" | grep .)
  fi
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  echo "== fuzz_$name for ${seconds}s, $jobs processes (log: $build/fuzz-$name.log)"
  ran=$((ran + 1))
  # The scratch corpus comes first: libFuzzer adds new inputs to it only.
  TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$bin" "${args[@]}" "$corpus" "$src/corpus/$name" >"$build/fuzz-$name.log" 2>&1
  rc=$?
  # Executions in all: the final stats of one process, or the last status
  # line of fork mode ("#N: cov: ...").
  runs=$(grep -oE '^stat::number_of_executed_units: [0-9]+' "$build/fuzz-$name.log" | grep -oE '[0-9]+$' | tail -1)
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+: cov' "$build/fuzz-$name.log" | tail -1 | tr -dc '0-9')
  echo "   ${runs:-0} inputs, $(( ${runs:-0} / seconds )) a second"
  rm -rf "$scratch"
  shopt -s nullglob
  reproducers=("$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/slow-unit-*)
  shopt -u nullglob
  if [ "$rc" -ne 0 ] || [ ${#reproducers[@]} -gt 0 ]; then
    found=1
    grep -m3 -E 'ERROR: |runtime error|property broken|SUMMARY' "$build/fuzz-$name.log" | sed 's/^/   /'
    for r in "${reproducers[@]}"; do echo "   reproducer: $r (replay: $bin $r)"; done
  fi
done
[ "$ran" -gt 0 ] || { echo "no fuzz targets in $build/fuzz"; exit 2; }
exit $found
