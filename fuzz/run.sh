#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for a bounded time:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Each target starts from its seed corpus in fuzz/corpus/<target> (read only; the rules target
# also from the packs built in) and keeps what it finds new in BUILD_DIR/corpus/<target>; a crash leaves its input in BUILD_DIR/crashes. Targets
# run two at a time. Prints one line per target with its executions; fails if any target failed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
targets=("$@")
((${#targets[@]})) || targets=(dispatch path rules ncdu ncdu_import)

mkdir -p "$build/crashes" "$build/logs"
# The dispatch target's scratch home (its tree and its Trash) lives here and is removed after.
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

mkdir -p "$build/seeds/rules"
cp "$here"/../src/rules/*_pack.toml "$build/seeds/rules/"

run_one() {
  local t="$1"
  local dict=() seeds=("$here/corpus/$t")
  [[ -f "$here/fuzz_$t.dict" ]] && dict=(-dict="$here/fuzz_$t.dict")
  [[ -d "$build/seeds/$t" ]] && seeds+=("$build/seeds/$t")
  mkdir -p "$build/corpus/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "${dict[@]}" \
    "$build/corpus/$t" "${seeds[@]}" >"$build/logs/$t.log" 2>&1
  echo $? >"$build/logs/$t.status"
}

pids=()
for t in "${targets[@]}"; do
  (set +e; run_one "$t") &
  pids+=($!)
  # Two at a time: the machine has two processors.
  if ((${#pids[@]} == 2)); then
    wait "${pids[0]}" || true
    pids=("${pids[1]}")
  fi
done
wait || true

failed=0
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [[ "$(cat "$build/logs/$t.status" 2>/dev/null)" != 0 ]]; then
    echo "fuzz $t: FAILED after ${runs:-?} executions; log: $log"
    sed -n '/==ERROR\|check failed\|deadly signal/,$p' "$log" | head -60
    failed=1
  else
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s; corpus: $(ls "$here/corpus/$t" | wc -l) seeds, $(ls "$build/corpus/$t" | wc -l) found"
  fi
done
rm -rf "$TMPDIR"
exit "$failed"
