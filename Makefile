# Entry points for people and CI. Everything else lives in CMake.
#   make test       install what is missing, build, run every test through CTest,
#                   then again under AddressSanitizer and UndefinedBehaviorSanitizer
#   make run        the manager against a simulated terminal
#   make test-asan  only the sanitized run
#   make test-tsan  controls on two threads at once, under ThreadSanitizer
#   make bench      benchmarks (report only)
#   make format-check  every C++ file against .clang-format (dry run)
#   make package    Debian packages of the library, kelo, kelo-sim and the manager
#   make soak       a simulated site collected through a span of virtual time:
#                   make soak SEED=N SPAN=day|week|year (year by default)

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CTEST_ARGS ?= --output-on-failure

.PHONY: deps configure build test test-asan test-tsan format-check package run bench soak fuzz clean

deps:
	@scripts/install-deps.sh

# Our own builds treat warnings as errors; a packager's build does not.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: format-check build
	cd $(BUILD) && ctest $(CTEST_ARGS) -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-tsan

format-check: deps
	@scripts/format-check.sh

# Packages land in $(BUILD)/packages.
package: build
	cd $(BUILD) && cpack -B packages

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKELO_SANITIZE=ON -DKELO_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest $(CTEST_ARGS) -j $(JOBS)

# Only the library, the simulator and the threads test: the one place the
# library runs on several threads at once; and the store's period read, which
# reads an SQLite file on a thread of its own.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_TSAN=ON \
		-DKELO_BUILD_MANAGER=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads test_store
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/test_threads
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/store/test_store \
		--gtest_filter='*PeriodRead*Sqlite*:SqliteStore.APeriod*'

run: configure
	BUILD=$(BUILD) JOBS=$(JOBS) scripts/run-manager.sh

# Benchmarks in their own build folder; they report and never fail.
BENCH_BUILD ?= build-bench
bench: deps
	bench/run-bench.sh $(BENCH_BUILD)

# The soak: 8 lines of 4 simulated terminals collected by the real collector
# on virtual clocks, with faults and collector kills; prints its report.
SEED ?= 1
SPAN ?= year
soak: configure
	cmake --build $(BUILD) -j $(JOBS) --target kelo-soak
	$(BUILD)/soak/kelo-soak --seed $(SEED) --span $(SPAN)

# libFuzzer programs (clang) in their own build folder, each run for
# FUZZ_SECONDS. The corpus replays are part of `make test`.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 600
fuzz: deps
	fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
