# Two commands for a fresh Debian machine: `make run` and `make test`.
PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: deps configure build run test clean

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

clean:
	rm -rf build
