BUILD_DIR ?= build
GENERATOR := Ninja
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/korvel

test: build
	BUILD_DIR=$(BUILD_DIR) scripts/run-tests

bench: build
	@for b in $(BUILD_DIR)/bench/*-bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR)
