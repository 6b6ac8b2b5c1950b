# Entry points: `make run` builds the app (the two programs and nothing else) and starts it;
# `make test` builds everything and runs every check: the lint, the normal suite, then the
# sanitizer suites and a bounded fuzzing round (the same as `make lint test-unit test-asan
# test-tsan fuzz`). `make deb` builds the Debian package. `make format` rewrites the sources in
# the house style that `make lint` checks.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR ?= $(if $(CI),ON,OFF)
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

# Sanitizer and fuzzing builds: clang, each in its own folder beside $(BUILD), embedding the page
# of the normal build instead of building it again, without the benchmarks.
SANITIZER_CMAKE = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRIN_WERROR=$(WERROR) \
                  -DKESTRIN_BUILD_UI=OFF -DKESTRIN_BENCH=OFF
# First-party C and C++ sources, for the formatter and the static checks: git's list, or, in a copy
# of the tree without its repository, the same files found on disk.
CXX_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.c' 'fuzz/*.cpp' 'fuzz/*.h' 'cmake/*.cpp' 'sanitizers/*.cpp' 2>/dev/null || \
                find src tests bench fuzz cmake sanitizers -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
TIDY_SOURCES = $(shell git ls-files 'src/*.cpp' 2>/dev/null || find src -type f -name '*.cpp' | sort)

.PHONY: all setup setup-app configure configure-app build build-app run deb fresh-check test test-unit test-asan test-tsan fuzz bench bench-before lint format clean

all: build

setup:
	@bash scripts/setup.sh

setup-app:
	@bash scripts/setup.sh --app

# The tests and benchmarks are configured whenever everything is built. A build folder that the
# app alone made leaves them out, so that a first `make run` needs and builds no more than the app;
# an existing one keeps what it has.
configure: setup
	@cmake -S . -B $(BUILD) -DKESTRIN_WERROR=$(WERROR) -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=ON >/dev/null

configure-app: setup-app
	@cmake -S . -B $(BUILD) -DKESTRIN_WERROR=$(WERROR) \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

build-app: configure-app
	@cmake --build $(BUILD) -j $(JOBS) --target kestrin

run: build-app
	./$(BUILD)/kestrin

# build/kestrin_<version>_<arch>.deb, from the programs and the data that `make run` builds.
deb: build-app
	@bash scripts/setup.sh --deb
	cd $(BUILD) && cpack -G DEB

test: lint test-unit test-asan test-tsan fuzz

# The README's two commands on a minimal Debian 12 made with debootstrap (not part of `make test`:
# it takes many minutes of downloads); see scripts/fresh_check.sh.
fresh-check:
	bash scripts/fresh_check.sh $(BUILD)-fresh

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# AddressSanitizer with UndefinedBehaviorSanitizer over the whole C++ suite.
test-asan: build
	@cmake -S . -B $(BUILD)-asan $(SANITIZER_CMAKE) -DKESTRIN_SANITIZE=address >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target kestrin_all_tests
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests labelled `concurrency` (scan jobs, cancels, cleans during scans,
# views while the tree changes, programs, servers), with the scanner on its plain thread pool.
# Debian's ThreadSanitizer cannot lay out its shadow memory when the kernel randomises more than
# 28 bits of the address space (vm.mmap_rnd_bits, raised on some newer kernels): there the tests
# run with address randomisation off.
TSAN_RUN := $(shell [ "$$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] && echo "setarch $$(uname -m) -R")
test-tsan: build
	@cmake -S . -B $(BUILD)-tsan $(SANITIZER_CMAKE) -DKESTRIN_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target kestrin_concurrency_tests
	$(TSAN_RUN) ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS) -L concurrency

# Every libFuzzer target for FUZZ_SECONDS, from its seed corpus in fuzz/corpus/<target>. What a
# round finds new is kept in $(BUILD)-fuzz/corpus, not in the repository.
fuzz: build
	@cmake -S . -B $(BUILD)-fuzz $(SANITIZER_CMAKE) -DKESTRIN_SANITIZE=address -DKESTRIN_TESTS=OFF -DKESTRIN_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target kestrin_fuzzers
	bash fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The house style and the static checks: clang-format and clang-tidy for C and C++ (with the
# compile commands that configuring the normal build writes; no source includes a file the build
# generates, so nothing needs building), ESLint and Prettier for the page (with its packages).
lint: configure
	@cmake -DUI_DIR=$(CURDIR)/ui -DNPM=npm -P cmake/ui_packages.cmake
	clang-format --dry-run --Werror $(CXX_SOURCES)
	run-clang-tidy -quiet -p $(BUILD) -j $(JOBS) $(TIDY_SOURCES) >$(BUILD)/clang-tidy.log 2>&1 || \
	  { cat $(BUILD)/clang-tidy.log; exit 1; }
	npm --prefix ui run --silent lint

format: setup
	clang-format -i $(CXX_SOURCES)
	npm --prefix ui run --silent format

bench: build
	bash bench/run.sh $(BUILD)

# This build's scanner against an earlier commit's (BEFORE, by default the last one before hard
# links were counted once), alternating on the same trees; prints the ratios.
bench-before: build
	bash bench/compare_before.sh $(BUILD) $(BEFORE)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
