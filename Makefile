# Two commands for a fresh Debian machine: `make run` and `make test`.
PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: deps configure build run test bench clean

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

# Benchmarks in a Release build; prints one table (bench/README.md has a recorded run).
bench: deps
	cmake --preset release
	cmake --build --preset release --target velmara-bench
	QT_QPA_PLATFORM=offscreen build/release/bin/velmara-bench $(BENCH_ARGS)

clean:
	rm -rf build
