#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kestrin.
# Only missing packages are installed, so a second run takes a moment.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake make pkg-config git
  # libraries
  libtbb-dev libtomlplusplus-dev nlohmann-json3-dev libcli11-dev libglib2.0-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev ncdu gdu time
  # sanitizer and fuzzing builds: clang with its sanitizer runtimes and libFuzzer, and the
  # symbolizer that puts function names and lines into their reports
  clang libclang-rt-14-dev llvm
  # `make lint` and `make format`: the C and C++ formatter and static checks
  clang-format clang-tidy
  # reveal: the xdg-open fallback at run time, a private message bus in its tests
  xdg-utils dbus-daemon
  # the window and browser mode; the page's files are embedded compressed
  libwebkit2gtk-4.1-dev libgtk-3-dev libcpp-httplib-dev libzstd-dev
  # window tests: a private X server, Xlib/XTest to look and click, PNG screenshots; install check
  xvfb libx11-dev libxtst-dev libgdk-pixbuf-2.0-dev librsvg2-common desktop-file-utils
  # the page's end-to-end tests drive Debian's Chromium; their fixture files are made with fallocate
  chromium util-linux
)

# The page is built with Vite, which needs Node.js 20.19 or later and npm. Debian 12's own nodejs
# is 18, too old for it: a newer Node.js already on the machine is kept, and Debian's is installed
# only where there is none at all (the build then says plainly that it is too old).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run as root (or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
