# The two commands a person needs: `make run` and `make test`.
# Both install what is missing first (scripts/setup.sh).
# While editing, `make check` runs what the files changed since the last
# commit touch (scripts/check.sh): for web files their lint, the type check
# and the web unit tests related to them; for native files the build and
# CTest without the fuzz run and the edit loop's own table; both when both
# changed. No real program is started, and a web-only change builds
# nothing.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
# A compiler cache, when the machine has one, shares work between build folders.
# Whether it is there is asked after the set-up, which installs it: asked
# before, a fresh machine's first build would go without it and the next
# command would configure again with it and rebuild everything.
LAUNCHER = $$(command -v ccache >/dev/null 2>&1 && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all setup configure build run check test bench clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(LAUNCHER) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel

# What `make run` starts: the program with its embedded web files (the local
# servers are scripts); the test programs are not built for it. Signals reach
# scripts/run.sh as they reach scripts/test.sh below.
run: configure
	@cmake --build $(BUILD_DIR) --parallel --target nimbo
	@setpriv --pdeathsig TERM scripts/lib/recipe.sh scripts/run.sh

check: setup
	@BUILD_DIR=$(BUILD_DIR) MAKE="$(MAKE)" scripts/check.sh

# The whole set; what only it needs (the catalog reader's fuzz target) is built here.
# A signal to make alone reaches scripts/test.sh, which passes it on to the
# suite it runs: make passes a SIGTERM on, scripts/lib/recipe.sh a SIGINT or
# SIGHUP (make only waits on those), and should make itself die (SIGKILL),
# setpriv sends a SIGTERM.
test: build
	@cmake --build $(BUILD_DIR) --parallel --target nimbo_test_only
	@setpriv --pdeathsig TERM scripts/lib/recipe.sh scripts/test.sh

bench: build
	@scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
