# One command runs the program, one runs the whole test suite. Each installs
# what is missing (Debian packages) and builds first.
PRESET ?= linux
BUILD := build/$(PRESET)
ARGS ?=

.PHONY: run test deps browser-test-deps build windows test-windows asan bench clean

# The whole system on this machine: the demo back end, its web page and the
# program's demo build (demo/run.sh), until "quit".
run: deps build
	@scripts/install-demo-deps.sh
	demo/run.sh $(BUILD) $(ARGS)

test: deps build
	ctest --preset $(PRESET)

deps:
	@scripts/install-deps.sh

# Node, Chromium and playwright-core for the demo's browser test (it skips
# without them).
browser-test-deps:
	@scripts/install-demo-deps.sh --browser-test

build:
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

windows: deps
	cmake --preset windows
	cmake --build --preset windows

# The Windows build's whole suite under Wine, in a fresh Wine prefix.
test-windows: windows
	@scripts/install-deps.sh wine64
	scripts/test-windows.sh

asan:
	$(MAKE) test PRESET=asan

bench: deps build
	bench/run.sh $(BUILD)

clean:
	rm -rf build
