#!/usr/bin/env bash
# `make bench`: `kestrin scan` side by side with du, gdu, ncdu and a bare floor walker (plain, and
# batching its metadata reads through io_uring) on a generated tree of about 600,000 entries.
# Prints median wall times, ratios against kestrin and peak memory, warm cache and (as root) cold
# cache, then checks folder sizes against du run on each folder alone (scanned from memory, and
# as root again read from the disk). Then: a tree where a third of the files have two links,
# kestrin beside du -sx; the cold scan by thread count, the warm scan by processor count, and the
# scale series (trees of 1, 3 and 10 million entries: scan time per entry, peak memory per
# folder, the time of the root's view, and du's sizes again).
#
#   bash bench/run.sh BUILD_DIR
#
# Environment: KESTRIN_BENCH_DIR (default /var/tmp/kestrin-bench; must be a real disk, not
# tmpfs), ROUNDS (warm rounds, default 7), COLD_ROUNDS (default 5; 0 skips the cold runs),
# SCAN_THREADS (threads of the floor walker, default 16: the size of the scanner's pool),
# EXPORT_COPIES (how many copies of the tree the export for the reading comparison holds,
# default 5: about 3 million entries), KESTRIN_BEFORE (another kestrin program, such as an older
# build, measured beside this one in every table), SCALE (0 skips the scale series, whose trees
# take about 9 GB and 2.2 million inodes, made once), SCALE_ROUNDS (default 3), SERVE_ROUNDS
# (calls of each kind in browser mode's latency, default 200).
set -euo pipefail

build=${1:-build}
bench_dir=${KESTRIN_BENCH_DIR:-/var/tmp/kestrin-bench}
rounds=${ROUNDS:-7}
cold_rounds=${COLD_ROUNDS:-5}
threads=${SCAN_THREADS:-16}
tree_version=1  # bump when make_tree.cpp changes the tree
tree=$bench_dir/tree-v$tree_version

kestrin=$build/kestrin
floor=$build/bench/kestrin_floor_walk
for tool in "$kestrin" "$floor" "$build/bench/kestrin_make_tree" "$build/bench/kestrin_du_check" \
  "$build/bench/kestrin_read_export" "$build/bench/kestrin_view_time" \
  "$build/bench/kestrin_serve_latency"; do
  [[ -x $tool ]] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
for tool in du gdu ncdu /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

mkdir -p "$bench_dir"
if [[ $(stat -f -c %T "$bench_dir") == tmpfs ]]; then
  echo "bench: $bench_dir is on tmpfs; set KESTRIN_BENCH_DIR to a folder on a disk" >&2
  exit 1
fi
if [[ ! -f $tree.done ]]; then
  rm -rf "$tree" "$bench_dir"/tree-v*
  echo "generating the tree in $tree ..."
  entries=$("$build/bench/kestrin_make_tree" "$tree")
  sync
  echo "$entries" >"$tree.done"
fi
echo "tree: $tree, $(cat "$tree.done") entries, $(du -sh "$tree" | cut -f1) on disk; $(nproc) processors"

# Start-up: the terminal entry points beside the peers' and /bin/true, each run alone many
# times, interleaved: wall time from spawn to exit, then peak memory through /usr/bin/time (a
# process's peak counts what it held before its exec too, and the spawner is Python).
empty=$bench_dir/empty
mkdir -p "$empty"
startup=(
  "kestrin --version|$kestrin --version"
  "kestrin scan EMPTY|$kestrin scan $empty"
)
if [[ -n ${KESTRIN_BEFORE:-} ]]; then
  startup+=("before: --version|$KESTRIN_BEFORE --version" "before: scan EMPTY|$KESTRIN_BEFORE scan $empty")
fi
startup+=("du --version|du --version" "ncdu -v|ncdu -v" "gdu -v|gdu -v" "/bin/true|/bin/true")
echo "start-up: ${STARTUP_ROUNDS:-30} rounds, commands interleaved"
python3 - "${STARTUP_ROUNDS:-30}" "${startup[@]}" <<'PY'
import os, shlex, statistics, subprocess, sys, time
rounds, tools = int(sys.argv[1]), [t.split("|", 1) for t in sys.argv[2:]]
times, peaks = {n: [] for n, _ in tools}, {n: [] for n, _ in tools}
null = os.open(os.devnull, os.O_WRONLY)
for _ in range(rounds + 1):  # the first round warms the caches and is not counted
    for name, cmd in tools:
        start = time.perf_counter()
        pid = os.posix_spawnp(shlex.split(cmd)[0], shlex.split(cmd), os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"bench: failed: {cmd}")
        if _ > 0 or rounds == 0:
            times[name].append(elapsed * 1000)
for _ in range(3):
    for name, cmd in tools:
        kib = subprocess.run(["/usr/bin/time", "-f", "%M", *shlex.split(cmd)], check=True,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        peaks[name].append(int(kib.stderr.split()[-1]) / 1024)
print(f"{'command':<24} {'ms':>8} {'peak MiB':>9}")
for name, _ in tools:
    print(f"{name:<24} {statistics.median(times[name]):8.2f} {statistics.median(peaks[name]):9.1f}")
print("(medians of wall time from spawn to exit, and of the peak resident set)")
PY
echo

# Browser mode: the median time of a command on one kept-alive connection and on a new one each
# time, idle and with 50 clients open that send a request a byte at a time.
"$build/bench/kestrin_serve_latency" "$kestrin" "${SERVE_ROUNDS:-200}" 50
if [[ -n ${KESTRIN_BEFORE:-} ]]; then
  echo "before:"
  "$build/bench/kestrin_serve_latency" "$KESTRIN_BEFORE" "${SERVE_ROUNDS:-200}" 50
fi
echo

# The scan threads kestrin starts here (src/scanner/task_pool/tbb.cpp): 2 a processor that the
# process may use, or 8 when the scan's root is read from the disk; 16 to 128. A walk read from
# the disk lets that many list at once to begin with and halves the number, down to one a
# processor, while fewer list as many folders a second (src/scanner/ramp.h).
cpus=$(nproc)
threads_for() { local n=$((cpus * $1)); echo $((n < 16 ? 16 : (n > 128 ? 128 : n))); }
k_threads=$(threads_for 2)
k_disk_threads=$(threads_for 8)
uring=0
"$floor" "$empty" 1 uring >/dev/null 2>&1 && uring=1
k_first=$(threads_for 1)
echo "kestrin scans with $k_threads threads on $cpus processors ($k_disk_threads when the scan's root is read from the disk, of which $k_first to $k_disk_threads list at once, as the disk gives); the floor's io_uring mode is $( ((uring)) && echo available || echo "not available (built without liburing, or refused here)")"

# name|command; every command scans $tree and stays on one file system.
tools=(
  "kestrin scan|$kestrin scan --json $tree"
  "floor ($threads threads)|$floor $tree $threads"
  "floor ($cpus threads)|$floor $tree $cpus"
)
((uring)) && tools+=("floor io_uring ($threads)|$floor $tree $threads uring")
tools+=(
  "du -sx|du -sx $tree"
  "gdu -n -p -s -x|gdu -n -p -s -x $tree"
  "ncdu -x -o /dev/null|ncdu -0 -x -o /dev/null $tree"
)
[[ -n ${KESTRIN_BEFORE:-} ]] && tools+=("before: kestrin scan|$KESTRIN_BEFORE scan --json $tree")

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# Runs "$@" once; prints "milliseconds peak_kib".
time_once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$results/once" "$@" >/dev/null 2>"$results/err" || {
    echo "bench: failed: $*" >&2
    cat "$results/err" >&2
    exit 1
  }
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(tail -n1 "$results/once")"
}

# Runs tool number $1 once; appends "milliseconds peak_kib" to $results/$2.$1.
measure() {
  # the command line is split into its words on purpose
  time_once ${tools[$1]#*|} >>"$results/$2.$1"
}

drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

median() {  # median of column $2 of file $1
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{v[NR]=$c} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
}

echo "warm cache: 1 warm-up and $rounds rounds, tools interleaved"
for i in "${!tools[@]}"; do measure "$i" warmup; done
for ((r = 0; r < rounds; r++)); do
  for i in "${!tools[@]}"; do measure "$i" warm; done
done

cold=0
if ((cold_rounds > 0)); then
  if [[ $(id -u) -eq 0 ]] && drop_caches 2>/dev/null; then
    cold=1
    echo "cold cache: $cold_rounds rounds, caches dropped before every run"
    for ((r = 0; r < cold_rounds; r++)); do
      for i in "${!tools[@]}"; do
        drop_caches
        measure "$i" cold
      done
    done
  else
    echo "cold cache: skipped (needs root and a writable /proc/sys/vm/drop_caches)"
  fi
fi

k_warm=$(median "$results/warm.0" 1)
k_cold=$( ((cold)) && median "$results/cold.0" 1 || echo 0)
echo
printf '%-24s %10s %8s %10s %10s %8s\n' tool "warm s" "x kestrin" "peak MiB" "cold s" "x kestrin"
for i in "${!tools[@]}"; do
  warm=$(median "$results/warm.$i" 1)
  mem=$(median "$results/warm.$i" 2)
  if ((cold)); then
    c=$(median "$results/cold.$i" 1)
    cold_cols=$(awk -v c="$c" -v k="$k_cold" 'BEGIN {printf "%10.3f %8.2f", c/1000, c/k}')
  else
    cold_cols=$(printf '%10s %8s' - -)
  fi
  awk -v n="${tools[$i]%%|*}" -v w="$warm" -v k="$k_warm" -v m="$mem" -v cc="$cold_cols" \
    'BEGIN {printf "%-24s %10.3f %8.2f %10.1f %s\n", n, w/1000, w/k, m/1024, cc}'
done
echo "(x kestrin: the tool's median time divided by kestrin's; peak: median maximum resident set)"

echo
echo "totals (bytes):"
echo "  kestrin scan: $("$kestrin" scan --json "$tree" | sed -E 's/^\{"path":"[^"]*","size":([0-9]+).*/\1/')"
echo "  floor walker: $("$floor" "$tree" "$threads" | cut -d' ' -f1)"
((uring)) && echo "  floor io_uring: $("$floor" "$tree" "$threads" uring | cut -d' ' -f1)"
echo "  du -sxB1:     $(du -sxB1 "$tree" | cut -f1)"
"$build/bench/kestrin_du_check" "$tree"
# Again with the caches dropped: a scan whose root is read from the disk has more threads.
if ((cold)); then
  drop_caches
  "$build/bench/kestrin_du_check" "$tree"
fi

# Hard links: the same projects with every sixth file a second name of the one before it
# (kestrin_make_tree --paired), so a third of the files have two links; kestrin beside du -sx,
# which counts each inode once as the scan does, interleaved.
paired=$bench_dir/paired-v$tree_version
if [[ ! -f $paired.done ]]; then
  rm -rf "$paired" "$bench_dir"/paired-v*
  echo "generating $paired ..."
  "$build/bench/kestrin_make_tree" --paired "$paired" >"$paired.entries"
  sync
  mv "$paired.entries" "$paired.done"
fi
echo
echo "a third of the files with two links: $paired, $(cat "$paired.done") entries; warm, medians of $rounds rounds"
paired_tools=("kestrin scan|$kestrin scan --json $paired" "du -sx|du -sx $paired")
[[ -n ${KESTRIN_BEFORE:-} ]] && paired_tools+=("before: kestrin scan|$KESTRIN_BEFORE scan --json $paired")
for ((r = 0; r <= rounds; r++)); do
  for i in "${!paired_tools[@]}"; do
    # the command line is split into its words on purpose
    t=$(time_once ${paired_tools[$i]#*|})
    ((r > 0)) && echo "$t" >>"$results/paired.$i"
  done
done
for i in "${!paired_tools[@]}"; do
  awk -v n="${paired_tools[$i]%%|*}" -v w="$(median "$results/paired.$i" 1)" \
    -v k="$(median "$results/paired.0" 1)" -v m="$(median "$results/paired.$i" 2)" \
    'BEGIN {printf "%-24s %10.3f %8.2f %10.1f\n", n, w/1000, w/k, m/1024}'
done
echo "  totals: kestrin $("$kestrin" scan --json "$paired" | sed -E 's/^\{"path":"[^"]*","size":([0-9]+).*/\1/'), du -sxB1 $(du -sxB1 "$paired" | cut -f1)"
"$build/bench/kestrin_du_check" "$paired"

# The cold scan by thread count (a count set with KESTRIN_SCAN_THREADS is kept for the whole
# walk), beside the scan as it ships, which finds its count while it walks.
if ((cold)); then
  echo
  echo "cold scan by thread count (KESTRIN_SCAN_THREADS), caches dropped before every run:"
  printf '%-10s %10s %10s\n' threads "kestrin s" "floor s"
  drop_caches
  k=$(time_once "$kestrin" scan --json "$tree" | cut -d' ' -f1)
  awk -v k="$k" 'BEGIN {printf "%-10s %10.3f %10s   (kestrin as it ships)\n", "its own", k/1000, "-"}'
  for n in 4 8 16 32 64 128 $( ((k_disk_threads & (k_disk_threads - 1))) && echo "$k_disk_threads"); do
    drop_caches
    k=$(KESTRIN_SCAN_THREADS=$n time_once "$kestrin" scan --json "$tree" | cut -d' ' -f1)
    drop_caches
    f=$(time_once "$floor" "$tree" "$n" | cut -d' ' -f1)
    awk -v n="$n" -v k="$k" -v f="$f" -v d="$k_disk_threads" \
      'BEGIN {printf "%-10s %10.3f %10.3f%s\n", n, k/1000, f/1000, n == d ? "   (the most kestrin lets list here)" : ""}'
  done
fi

# The warm scan by processor count: the scan's threads share no counter they write for every
# entry or folder, so it keeps scaling past two processors.
if ((cpus >= 4)); then
  echo
  echo "warm scan by processor count (taskset; kestrin picks its threads for each), medians of 3:"
  printf '%-11s %10s %10s %9s %9s\n' processors "kestrin s" "floor s" "x floor" speedup
  one=0
  for ((p = 1; p <= cpus; p = p * 2 > cpus && p < cpus ? cpus : p * 2)); do
    : >"$results/scale.k"
    : >"$results/scale.f"
    for r in 0 1 2 3; do
      k=$(time_once taskset -c "0-$((p - 1))" "$kestrin" scan --json "$tree")
      f=$(time_once taskset -c "0-$((p - 1))" "$floor" "$tree" "$p")
      ((r > 0)) && echo "$k" >>"$results/scale.k" && echo "$f" >>"$results/scale.f"
    done
    k=$(median "$results/scale.k" 1)
    f=$(median "$results/scale.f" 1)
    ((p == 1)) && one=$k
    awk -v p="$p" -v k="$k" -v f="$f" -v o="$one" \
      'BEGIN {printf "%-11s %10.3f %10.3f %9.2f %9.2f\n", p, k/1000, f/1000, k/f, o/k}'
  done
fi

# The scale series: trees of about 1, 3 and 10 million entries whose files are hard links to a
# pool (kestrin_make_tree --linked), so they need inodes and disk only for their folders.
if [[ ${SCALE:-1} != 0 ]]; then
  scale_rounds=${SCALE_ROUNDS:-3}
  echo
  echo "scale series: warm, medians of $scale_rounds rounds; the view is the root's (depth 2, top 48), classified"
  base_kib=$(time_once "$kestrin" scan --json "$empty" | cut -d' ' -f2)
  printf '%-9s %10s %9s %9s %10s %11s %10s %9s %9s\n' tree entries folders "kestrin s" "ns/entry" \
    "floor s" "peak MiB" "B/folder" "view ms"
  for spec in 1m:67 3m:200 10m:667; do
    name=${spec%%:*}
    dir=$bench_dir/scale-v$tree_version-$name
    if [[ ! -f $dir.done ]]; then
      rm -rf "$dir"
      echo "generating $dir ..."
      "$build/bench/kestrin_make_tree" --linked "$dir" "${spec#*:}" >"$dir.entries"
      sync
      mv "$dir.entries" "$dir.done"
    fi
    : >"$results/big.k"
    : >"$results/big.f"
    for ((r = 0; r <= scale_rounds; r++)); do
      k=$(time_once "$kestrin" scan --json "$dir")
      f=$(time_once "$floor" "$dir" "$cpus")
      ((r > 0)) && echo "$k" >>"$results/big.k" && echo "$f" >>"$results/big.f"
    done
    read -r entries folders _ view_ms _ < <("$build/bench/kestrin_view_time" "$dir")
    awk -v n="$name" -v e="$entries" -v d="$folders" -v k="$(median "$results/big.k" 1)" \
      -v f="$(median "$results/big.f" 1)" -v m="$(median "$results/big.k" 2)" -v b="$base_kib" \
      -v v="$view_ms" 'BEGIN {printf "%-9s %10d %9d %9.3f %10.0f %11.3f %10.1f %9.0f %9.3f\n",
        n, e, d, k/1000, k*1e6/e, f/1000, m/1024, (m-b)*1024/d, v}'
    "$build/bench/kestrin_du_check" "$dir" | sed 's/^/          /'
  done
  echo "(ns/entry: kestrin's time per entry, flat when the scan is linear; B/folder: peak memory"
  echo " above an empty folder's scan, per folder node; view: median of 25 builds)"
fi

# Reading a scan made elsewhere: ncdu's export of EXPORT_COPIES copies of the tree under one
# root, read by kestrin (as `kestrin view` reads it) and loaded by ncdu -f and gdu -f.
copies=${EXPORT_COPIES:-5}
export_file=$bench_dir/tree-v$tree_version-x$copies.json
if [[ ! -f $export_file ]]; then
  ncdu -0 -x -o "$bench_dir/one.json" "$tree"
  python3 - "$bench_dir/one.json" "$export_file" "$copies" <<'PY'
import json, sys
src, dst, copies = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(src, "rb") as f:
    text = f.read()
# The tree is the export's fourth element: everything from the second "[" after the metadata.
start = text.index(b"},", text.index(b"progname")) + 2
body = text[start:text.rindex(b"]")].strip()
first_name_end = body.index(b'"', body.index(b'"name":"') + 8)
tail = body[first_name_end:]
with open(dst, "wb") as out:
    out.write(b'[1,2,{"progname":"ncdu","progver":"1.18","timestamp":0},\n[{"name":"/copies"}')
    for i in range(copies):
        out.write(b",\n" + body[: body.index(b'"name":"') + 8] + b"copy-%d" % i + tail)
    out.write(b"]]\n")
PY
  rm -f "$bench_dir/one.json"
fi
echo
echo "reading a scan export: $export_file, $(du -h "$export_file" | cut -f1), $rounds rounds, tools interleaved"
tools=(
  "kestrin (view)|$build/bench/kestrin_read_export $export_file"
  "ncdu -f -o /dev/null|ncdu -0 -f $export_file -o /dev/null"
  "gdu -n -p -f|gdu -n -p -f $export_file"
)
for i in "${!tools[@]}"; do measure "$i" read-warmup; done
for ((r = 0; r < rounds; r++)); do
  for i in "${!tools[@]}"; do measure "$i" read; done
done
k_read=$(median "$results/read.0" 1)
printf '%-24s %10s %8s %10s\n' tool "s" "x kestrin" "peak MiB"
for i in "${!tools[@]}"; do
  awk -v n="${tools[$i]%%|*}" -v w="$(median "$results/read.$i" 1)" -v k="$k_read" \
    -v m="$(median "$results/read.$i" 2)" \
    'BEGIN {printf "%-24s %10.3f %8.2f %10.1f\n", n, w/1000, w/k, m/1024}'
done
echo "entries and total read by kestrin: $("$build/bench/kestrin_read_export" "$export_file")"

# The history: storing a scan, compare and the root's view, the list of stored scans.
bash "$(dirname "$0")/history.sh" "$build"
