# Two commands for a fresh Debian machine: `make run` and `make test`.
PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: deps configure build run test test-sanitize bench fuzz soak clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

run: build
	$(BUILD_DIR)/bin/velmara-sensor-gui --simulate

test: build
	ctest --preset $(PRESET)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Each libFuzzer target for FUZZ_SECONDS (default 60), starting from the committed seeds.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := temp_reply calibration_reply bytes_to_ints calibration_fields entry_validation number_text data_file
fuzz:
	./scripts/install-deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz $(foreach t,$(FUZZ_TARGETS),--target fuzz_$(t))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  build/fuzz/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build/fuzz/corpus/$$t fuzz/corpus/$$t > build/fuzz/$$t.log 2>&1 \
	    || { tail -40 build/fuzz/$$t.log; exit 1; }; \
	  grep -E "stat::number_of_executed_units|stat::new_units_added" build/fuzz/$$t.log; \
	done

# Benchmarks in a Release build; prints one table (bench/README.md has a recorded run).
bench:
	./scripts/install-deps.sh bench
	cmake --preset release
	cmake --build --preset release --target velmara-bench
	QT_QPA_PLATFORM=offscreen build/release/bin/velmara-bench $(BENCH_ARGS)

# A 10-minute run at 0.1 s with occasional short replies, then a shorter one under the
# sanitizers; each prints its figures and fails when a row was lost.
SOAK_MINUTES ?= 10
SOAK_SANITIZER_MINUTES ?= 2
soak: deps
	cmake --preset release
	cmake --build --preset release --target velmara-soak
	build/release/bin/velmara-soak --minutes $(SOAK_MINUTES)
	cmake --preset asan
	cmake --build --preset asan --target velmara-soak
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  build/asan/bin/velmara-soak --minutes $(SOAK_SANITIZER_MINUTES) --no-memory-check

clean:
	rm -rf build
