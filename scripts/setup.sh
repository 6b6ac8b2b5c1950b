#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kestrin.
# Only missing packages are installed, so a second run takes a moment.
set -euo pipefail

# What to install: everything (no argument: build, run and test), --app (build and run the app
# only, for `make run`) or --deb (the app and what packs it, for `make deb`).
mode=${1:-all}
case "$mode" in
  all | --app | --deb) ;;
  *) echo "usage: $0 [--app | --deb]" >&2; exit 2 ;;
esac

packages=(
  # toolchain
  g++ cmake make pkg-config git
  # libraries
  libtbb-dev libtomlplusplus-dev nlohmann-json3-dev libcli11-dev libglib2.0-dev
  # the window and browser mode; the page's files are embedded compressed
  libwebkit2gtk-4.1-dev libgtk-3-dev libcpp-httplib-dev libzstd-dev
  # scans read from gzip-compressed exports
  zlib1g-dev
  # the history of scans and cleans
  libsqlite3-dev
  # the XFS geometry request, which tells whether a volume shares blocks between files
  xfslibs-dev
  # at run time: emptying the Trash, and the xdg-open fallback for opening folders and the page
  libglib2.0-bin xdg-utils
)
if [[ "$mode" != --app ]]; then
  packages+=(
    # the Debian package: CPack's Depends come from dpkg-shlibdeps
    dpkg-dev file
  )
fi
if [[ "$mode" == all ]]; then
  packages+=(
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev ncdu gdu time
    # a scan of a filesystem read from the disk: an ext4 image made and mounted afresh
    e2fsprogs mount
    # volumes whose files may share blocks: btrfs, and XFS with and without reflinks
    btrfs-progs xfsprogs
    # a cleaner asked which folder it cleans: pip of the system's Python (npm comes with the page)
    python3-pip
    # an editor's real swap and undo files in the tests of your own work
    vim
    # the home made by real tools: a virtual environment, Go and Cargo builds
    python3-venv golang-go cargo
    # a second program holding the history's database (chattr, for files no one may write, comes
    # with e2fsprogs above)
    sqlite3
    # the floor walker's io_uring mode in `make bench`
    liburing-dev
    # sanitizer and fuzzing builds: clang with its sanitizer runtimes and libFuzzer, and the
    # symbolizer that puts function names and lines into their reports
    clang libclang-rt-14-dev llvm
    # `make lint` and `make format`: the C and C++ formatter and static checks
    clang-format clang-tidy
    # reveal: a private message bus in its tests
    dbus-daemon
    # window tests: a private X server, Xlib/XTest to look and click, PNG screenshots
    xvfb libx11-dev libxtst-dev libgdk-pixbuf-2.0-dev librsvg2-common
    # the package's checks: its validators, and the shells and man that its completions and
    # manual page are tried with
    lintian desktop-file-utils appstream zsh fish bash-completion man-db groff-base
    # the page's end-to-end tests drive Debian's Chromium; their fixture files are made with fallocate
    chromium util-linux
  )
fi

# The page is built and tested with Node.js and npm: Debian 12's own Node.js 18 is enough for both,
# and a newer Node.js already on the machine is kept.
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

# The hard-link tests build a real pnpm project (pnpm links its store's files into node_modules):
# pnpm from the npm registry, at a version that runs on Debian 12's Node.js 18. Without root the
# tests that need it are skipped.
if [[ "$mode" == all ]] && ! command -v pnpm >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup: installing pnpm"
    npm install -g --silent --no-fund --no-audit pnpm@9
  else
    echo "setup: pnpm is missing (npm install -g pnpm@9); the tests that need it are skipped" >&2
  fi
fi
