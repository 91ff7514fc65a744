# `make test` builds everything once, with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test on that build. `make run` and `make bench` use an unsanitized build of their own.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
GENERATOR := Ninja
JOBS ?= $(shell nproc)
# g++ 12 miscompiles temporaries in co_await expressions; clang 16 is Debian 12's fixed compiler.
COMPILERS := -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld-16 -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld-16

.PHONY: all deps configure build release run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(COMPILERS) \
		-DKORVEL_SANITIZE=ON > /dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

release: deps
	@cmake -S . -B $(RELEASE_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(COMPILERS) \
		-DKORVEL_SANITIZE=OFF -DKORVEL_TESTS=OFF > /dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: release
	@$(RELEASE_DIR)/bin/korvel

test: build
	BUILD_DIR=$(BUILD_DIR) scripts/run-tests

bench: release
	@for b in $(RELEASE_DIR)/bench/*-bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
