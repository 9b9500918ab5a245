# Two commands set everything up on a fresh Debian 12 machine:
#   make test   installs what is missing, builds, runs every test
#   make run    installs what is missing, builds, prepares config.adb, starts Quillmere -startunlocksys32
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
BIN := $(BUILD_DIR)/bin

.PHONY: all deps configure build test run clean asan tsan

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
		cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@bash tools/run.sh $(BIN)

# Sanitizer builds in folders of their own.
asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DQM_SANITIZE=address -DQM_BUILD_BENCH=OFF"
tsan:
	$(MAKE) test BUILD_DIR=build-tsan CMAKE_FLAGS="-DQM_SANITIZE=thread -DQM_BUILD_BENCH=OFF -DQM_BUILD_UI=OFF"

clean:
	rm -rf $(BUILD_DIR)
