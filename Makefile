# A fresh Debian 12 or Ubuntu 24.04 machine needs two commands: `make run` and `make test`.
# `make help` lists every target and the variables they take.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
# `make run` starts the program here, so its logs stay out of the source tree.
RUN_DIR := build/runs
# What `make run` builds: the program and the simulated board, not the tests (`make test`).
RUN_TARGETS := velmara-sensor-gui velmara-board-sim

.DEFAULT_GOAL := build
.PHONY: help deps configure build run test test-sanitize test-tsan package bench fuzz soak clean

help:
	@echo "make [target] [VARIABLE=value ...]"
	@echo ""
	@echo "Targets:"
	@echo "  build          (the default) install missing packages, configure and build PRESET"
	@echo "  run            build the program and the simulated board only (no tests), then start"
	@echo "                 the program with a simulated board in $(RUN_DIR)/, where its CSV logs go"
	@echo "  test           build everything, the tests too, then run every test"
	@echo "  test-sanitize  every test again under AddressSanitizer and UBSan (preset asan)"
	@echo "  test-tsan      the suites that start the board thread, a recording or the program,"
	@echo "                 again under ThreadSanitizer (preset tsan); a report fails them"
	@echo "  package        build, then make a Debian package in $(BUILD_DIR)/package/"
	@echo "  bench          benchmarks in a Release build, printed as one table"
	@echo "  fuzz           each libFuzzer target for FUZZ_SECONDS, from the committed seeds"
	@echo "  soak           a SOAK_MINUTES run at 0.1 s, then SOAK_SANITIZER_MINUTES under the sanitizers"
	@echo "  deps           install the missing packages only (scripts/install-deps.sh)"
	@echo "  configure      deps, then cmake --preset PRESET"
	@echo "  clean          remove build/ (builds, packages and $(RUN_DIR)/ with its logs)"
	@echo "  help           this list"
	@echo ""
	@echo "Variables (current value):"
	@printf '  %-26s %s\n' \
	  "PRESET=$(PRESET)" "CMake preset of build, run, test and package (CMakePresets.json)" \
	  "BENCH_ARGS=$(BENCH_ARGS)" "extra arguments of the benchmark program (make bench)" \
	  "FUZZ_SECONDS=$(FUZZ_SECONDS)" "time per fuzz target (make fuzz)" \
	  "SOAK_MINUTES=$(SOAK_MINUTES)" "length of the soak run (make soak)" \
	  "SOAK_SANITIZER_MINUTES=$(SOAK_SANITIZER_MINUTES)" "length of the soak under the sanitizers (make soak)" \
	  "CI=$(CI)" "true: compiler warnings are errors (the CI runner sets it)"

deps:
	./scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

run: configure
	cmake --build --preset $(PRESET) --target $(RUN_TARGETS)
	mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && $(CURDIR)/$(BUILD_DIR)/bin/velmara-sensor-gui --simulate

test: build
	ctest --preset $(PRESET)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# The suites that start the board thread, a recording or the program, under ThreadSanitizer.
# Every report, a started program's too, lands in TSAN_REPORTS: any report fails the target and
# is printed at the end, whatever the suite made of its child's exit code.
TSAN_REPORTS := build/tsan/reports
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan
	mkdir -p $(TSAN_REPORTS)
	rm -f $(TSAN_REPORTS)/*
	ctest --preset tsan; status=$$?; \
	if [ -n "$$(ls -A $(TSAN_REPORTS))" ]; then cat $(TSAN_REPORTS)/*; exit 1; fi; \
	exit $$status

package: build
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)/package
	@ls $(BUILD_DIR)/package/*.deb

# Each libFuzzer target for FUZZ_SECONDS, starting from the committed seeds.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := temp_reply calibration_reply bytes_to_ints calibration_fields entry_validation number_text data_file \
  data_file_pieces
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

# A SOAK_MINUTES run at 0.1 s with occasional short replies, then a shorter one under the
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
