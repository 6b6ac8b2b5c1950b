#!/usr/bin/env bash
# `make bench-before`: this build's scanner against the one of an earlier commit, on the same
# trees in one run. By default the earlier commit is 97fa537, the last one before hard links were
# counted once in every folder: on the benchmark tree, which has no hard links, the two should
# take the same time; on the tree where a third of the files have two links, the difference is
# what counting them once costs.
#
#   bash bench/compare_before.sh BUILD_DIR [COMMIT]
#
# The earlier commit is checked out with `git worktree add` under the bench folder and built
# there once (its own build folder, the same build type, the page of this build embedded); both
# builds' `kestrin_view_time` then scan each tree in turn, alternating which goes first, ROUNDS
# times (default 31) after one warm-up each. Printed per tree: the median scan time of each (the
# scanner alone, in the process, from its timer) and of `kestrin scan --json` (the whole program,
# by wall clock), and the ratio now / before, both as the ratio of the medians and as the median
# of each round's ratio, which a machine whose load drifts during the run disturbs less.
#
# Environment: KESTRIN_BENCH_DIR (as bench/run.sh; its trees are made here when missing), ROUNDS.
set -euo pipefail

build=$(realpath "${1:-build}")
commit=${2:-97fa537}
rounds=${ROUNDS:-31}
bench_dir=${KESTRIN_BENCH_DIR:-/var/tmp/kestrin-bench}
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
tree_version=1  # as bench/run.sh
tree=$bench_dir/tree-v$tree_version
paired=$bench_dir/paired-v$tree_version

for tool in "$build/kestrin" "$build/bench/kestrin_view_time" "$build/bench/kestrin_make_tree"; do
  [[ -x $tool ]] || { echo "bench: $tool is missing; build first (with KESTRIN_BENCH=ON)" >&2; exit 1; }
done
[[ -f $repo/ui/dist/index.html ]] || { echo "bench: ui/dist is missing; build first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing" >&2; exit 1; }
mkdir -p "$bench_dir"
if [[ $(stat -f -c %T "$bench_dir") == tmpfs ]]; then
  echo "bench: $bench_dir is on tmpfs; set KESTRIN_BENCH_DIR to a folder on a disk" >&2
  exit 1
fi

# The earlier commit's sources and build, made once and kept for later runs.
full=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
short=${full:0:7}
before_src=$bench_dir/before-$short
before_build=$bench_dir/before-$short-build
if [[ ! -d $before_src ]]; then
  git -C "$repo" worktree prune  # one whose folder was removed by hand would be in the way
  git -C "$repo" worktree add --detach "$before_src" "$full" >/dev/null 2>&1
fi
if [[ ! -x $before_build/bench/kestrin_view_time || ! -x $before_build/kestrin ]]; then
  echo "building $short in $before_build ..."
  # Its page is not what is measured: this build's is embedded instead of running npm there.
  mkdir -p "$before_src/ui/dist"
  cp -r "$repo/ui/dist/." "$before_src/ui/dist/"
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  cmake -S "$before_src" -B "$before_build" -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" \
    -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=ON -DKESTRIN_BUILD_UI=OFF >/dev/null
  # The pack tools of that commit write into this folder without making it.
  mkdir -p "$before_build/generated"
  cmake --build "$before_build" -j "${JOBS:-3}" --target kestrin kestrin_view_time >/dev/null
fi

# The trees of bench/run.sh, made the same way when it has not made them yet.
make_tree() {  # DIR [--paired]
  [[ -f $1.done ]] && return
  rm -rf "$1"
  echo "generating $1 ..."
  "$build/bench/kestrin_make_tree" ${2:+"$2"} "$1" >"$1.entries"
  sync
  mv "$1.entries" "$1.done"
}
make_tree "$tree"
make_tree "$paired" --paired

echo "now: $build ($(git -C "$repo" rev-parse --short HEAD)); before: $before_build ($short)"
echo "$rounds rounds after a warm-up, alternating which goes first; $(nproc) processors"
python3 - "$rounds" "$build" "$before_build" "$tree" "$paired" <<'PY'
import os, statistics, subprocess, sys, time

rounds, now, before, *trees = sys.argv[1], sys.argv[2], sys.argv[3], *sys.argv[4:]
rounds = int(rounds)
builds = {"now": now, "before": before}

def scanner_seconds(build, tree):
    # kestrin_view_time prints "ENTRIES FOLDERS SCAN_SECONDS VIEW_MS VIEW_AND_JSON_MS".
    out = subprocess.run([f"{build}/bench/kestrin_view_time", tree], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[2]), int(out[0])

def program_seconds(build, tree):
    start = time.perf_counter()
    subprocess.run([f"{build}/kestrin", "scan", "--json", tree], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

print(f"{'tree':<8} {'measure':<22} {'now s':>9} {'before s':>9} {'now/before':>11} {'median of ratios':>17}")
for tree in trees:
    name = os.path.basename(tree).split("-")[0]
    for label, measure in (("scanner (in process)", scanner_seconds),
                           ("kestrin scan --json", program_seconds)):
        times = {"now": [], "before": []}
        ratios = []
        entries = {}
        for r in range(rounds + 1):
            order = ("now", "before") if r % 2 == 0 else ("before", "now")
            got = {}
            for which in order:
                t = measure(builds[which], tree)
                if isinstance(t, tuple):
                    t, entries[which] = t
                got[which] = t
            if r == 0:
                continue  # the warm-up
            for which in got:
                times[which].append(got[which])
            ratios.append(got["now"] / got["before"])
        if entries and entries["now"] != entries["before"]:
            sys.exit(f"bench: the two scanners counted {entries['now']} and {entries['before']} entries of {tree}")
        n, b = statistics.median(times["now"]), statistics.median(times["before"])
        print(f"{name:<8} {label:<22} {n:9.3f} {b:9.3f} {n / b:11.3f} {statistics.median(ratios):17.3f}")
print("(now/before below 1.030 on the tree without links is within 3 % of the scanner before)")
PY
