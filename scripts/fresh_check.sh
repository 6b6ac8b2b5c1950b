#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12, as a new user runs them: builds a minimal
# Debian 12 root with debootstrap from this machine's Debian mirror, copies the working tree into
# /root/kestrin there, and runs, as root inside it:
#   apt-get update && apt-get install -y make
#   make run     (until it prints its address; then the app is stopped)
#   make test
# and reports each step's time and outcome. Takes many minutes of downloads and builds; run it
# before a release and after changing dependencies. Needs root (debootstrap, chroot, mounts).
#
# The root gets from this machine only what a machine behind the same network would have: the
# certificate authorities, apt's settings and npm's user settings (for a proxy), and the proxy
# variables. Everything the project needs beyond a minimal Debian 12 is installed by
# scripts/setup.sh inside the root, by the commands above.
#
#   scripts/fresh_check.sh [WORK_DIR]      (default: build-fresh)
set -euo pipefail

cd "$(dirname "$0")/.."
source_dir=$PWD
work=$(realpath -m "${1:-build-fresh}")
root=$work/root
log_dir=$work/logs

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-check: run as root (debootstrap and chroot need it)" >&2
  exit 1
fi
for tool in debootstrap git; do
  if ! command -v "$tool" >/dev/null; then
    echo "fresh-check: installing $tool"
    apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
  fi
done

# This machine's Debian mirror: the first Debian archive its apt sources name.
mirror=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' \
  /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
  head -n 1 | awk '{print $2}' || true)
mirror=${mirror:-http://deb.debian.org/debian}

mounts=(proc sys dev dev/pts dev/shm)
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "$root/${mounts[i]}"; then umount -l "$root/${mounts[i]}"; fi
  done
}
trap unmount_all EXIT

results=()
step() {  # step NAME COMMAND...: runs, logs, times and records one step; stops at a failure
  local name=$1 start status
  shift
  start=$(date +%s)
  echo "fresh-check: $name ..."
  set +e
  "$@" >"$log_dir/$name.log" 2>&1
  status=$?
  set -e
  local took=$(($(date +%s) - start))
  results+=("$(printf '%-22s %-6s %5d s' "$name" "$([[ $status -eq 0 ]] && echo ok || echo FAILED)" "$took")")
  if [[ $status -ne 0 ]]; then
    echo "fresh-check: $name failed (status $status); the end of $log_dir/$name.log:" >&2
    tail -n 40 "$log_dir/$name.log" >&2
    report
    exit 1
  fi
}
report() {
  echo
  echo "fresh-check: Debian 12 from $mirror, in $root"
  printf '%s\n' "${results[@]}"
}

unmount_all
# Never through a mount that a stopped run may have left behind.
rm -rf --one-file-system "$work"
mkdir -p "$root" "$log_dir"

step debootstrap debootstrap --variant=minbase bookworm "$root" "$mirror"

# The network settings a machine here needs: the certificate authorities, apt's sources and
# settings, npm's user settings and the proxy variables.
carry_in() {
  mkdir -p "$root/etc/ssl/certs"
  cp -a /etc/ssl/certs/. "$root/etc/ssl/certs/"
  if [[ -d /usr/local/share/ca-certificates ]]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  # This machine's Debian sources in place of debootstrap's one line, so updates come too.
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    if [[ -f "$f" ]] && grep -qE '^(URIs:|deb) +[^ ]*/debian' "$f"; then
      rm -f "$root/etc/apt/sources.list"
      cp "$f" "$root/etc/apt/${f#/etc/apt/}"
    fi
  done
  grep -lE 'Acquire::' /etc/apt/apt.conf.d/* 2>/dev/null | xargs -r cp -t "$root/etc/apt/apt.conf.d/"
  if [[ -f "$HOME/.npmrc" ]]; then cp "$HOME/.npmrc" "$root/root/.npmrc"; fi
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
  for m in "${mounts[@]}"; do
    mkdir -p "$root/$m"
    mount --bind "/$m" "$root/$m"
  done
}
step carry-in carry_in

# The working tree as it is, without what builds leave in it.
copy_tree() {
  mkdir -p "$root/root/kestrin"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$root/root/kestrin" -xf -
}
step copy-tree copy_tree

# A login-like environment: the proxy and certificate variables of this machine, nothing else.
env_vars=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb
  LANG=C.UTF-8)
for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY NODE_EXTRA_CA_CERTS; do
  if [[ -n "${!v:-}" ]]; then env_vars+=("$v=${!v}"); fi
done
in_root() { chroot "$root" env -i "${env_vars[@]}" bash -c "cd /root/kestrin && $1"; }

step install-make in_root 'apt-get update && apt-get install -y make'
# make run: until the address shows; browser mode, as the root has no display. The app by then
# runs as kestrin-app (kestrin replaced itself with it), found beside it by its full path; the
# pattern names only the root's programs, since the root shares this machine's processes.
run_until_address() {
  in_root 'make run 2>&1 | while IFS= read -r line; do
      echo "$line"
      if [[ "$line" == http://* ]]; then
        pkill -f "^(\./build/kestrin|/root/kestrin/build/kestrin-app)( |$)" || true
      fi
    done; test -x build/kestrin'
  grep -q '^http://127.0.0.1:[0-9]*/#token=' "$log_dir/make-run.log"
}
step make-run run_until_address
step make-test in_root 'make test'

report
