# The two commands a person needs: `make run` and `make test`.
# Both install what is missing first (scripts/setup.sh).
# While editing, `make check` builds and runs the unit suites alone (CTest
# without the fuzz run, and the web unit tests): no real program is started.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
# A compiler cache, when the machine has one, shares work between build folders.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all setup configure build run check test bench clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(LAUNCHER) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel

run: build
	@scripts/run.sh

check: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --parallel $$(nproc) --label-exclude fuzz
	@cd web && npx vitest run

# The whole set; what only it needs (the catalog reader's fuzz target) is built here.
test: build
	@cmake --build $(BUILD_DIR) --parallel --target nimbo_test_only
	@scripts/test.sh

bench: build
	@scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
