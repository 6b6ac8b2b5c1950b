#!/usr/bin/env bash
# The history's part of `make bench`, on the 600,000-entry tree and the 3-million-entry tree of
# the scale series side by side, warm: storing a scan (its wall time against the scan's own, and
# the database's bytes per stored item), `compare` with it plus the root's view, and `history`
# with 100 stored scans of the folder. Run by bench/run.sh after the scale series, or alone:
#
#   bash bench/history.sh BUILD_DIR
#
# Environment: KESTRIN_BENCH_DIR (as run.sh; the trees are made there when missing, as run.sh
# makes them), HISTORY_ROUNDS (runs of each tree, default 3; the table gives their medians).
set -euo pipefail

build=${1:-build}
bench_dir=${KESTRIN_BENCH_DIR:-/var/tmp/kestrin-bench}
rounds=${HISTORY_ROUNDS:-3}
tree_version=1  # as run.sh's
timer=$build/bench/kestrin_history_time
for tool in "$timer" "$build/bench/kestrin_make_tree"; do
  [[ -x $tool ]] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done

mkdir -p "$bench_dir"
tree=$bench_dir/tree-v$tree_version
if [[ ! -f $tree.done ]]; then
  rm -rf "$tree"
  echo "generating the tree in $tree ..."
  "$build/bench/kestrin_make_tree" "$tree" >"$tree.entries"
  sync
  mv "$tree.entries" "$tree.done"
fi
scale=$bench_dir/scale-v$tree_version-3m
if [[ ! -f $scale.done ]]; then
  rm -rf "$scale"
  echo "generating $scale ..."
  "$build/bench/kestrin_make_tree" --linked "$scale" 200 >"$scale.entries"
  sync
  mv "$scale.entries" "$scale.done"
fi

db_dir=$(mktemp -d "$bench_dir/history-XXXXXX")
trap 'rm -rf "$db_dir"' EXIT

echo
echo "history: warm, medians of $rounds runs a tree; compare and history are medians of 25 calls"
printf '%-6s %10s %9s %8s %8s %7s %9s %12s %10s\n' tree entries items "scan s" "store s" \
  "x scan" "B/item" "compare ms" "history ms"
for spec in 600k:$tree 3m:$scale; do
  name=${spec%%:*}
  dir=${spec#*:}
  : >"$db_dir/runs"
  for ((r = 0; r <= rounds; r++)); do  # the first run warms the caches and is not counted
    line=$("$timer" "$dir" "$db_dir/history.sqlite3")
    ((r > 0)) && echo "$line" >>"$db_dir/runs"
  done
  # Each column's own median.
  awk -v n="$name" '
    { for (c = 1; c <= NF; c++) v[c, NR] = $c; rows = NR }
    function med(c,   i, j, t, a) {
      for (i = 1; i <= rows; i++) a[i] = v[c, i]
      for (i = 1; i <= rows; i++) for (j = i + 1; j <= rows; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return (rows % 2) ? a[(rows + 1) / 2] : (a[rows / 2] + a[rows / 2 + 1]) / 2
    }
    END {
      printf "%-6s %10d %9d %8.3f %8.3f %7.2f %9.1f %12.3f %10.3f\n",
        n, med(1), med(2), med(3), med(4), med(4) / med(3), med(5), med(6), med(7)
    }' "$db_dir/runs"
done
echo "(store: the items listed under the map's lock and written in one transaction, beside the"
echo " scan's own time; B/item: the database and its log after one scan, per stored item; compare:"
echo " the comparison read from the database and set, then the root's view (depth 2, top 48) as"
echo " JSON; history: the list of the folder's scans with 100 stored)"
