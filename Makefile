# The README's commands. Every target installs what is missing first.
BUILD       ?= build
BUILD_ASAN  ?= build-sanitize
BUILD_FUZZ  ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?= --output-on-failure -j $(JOBS) --timeout 900

.PHONY: deps configure build test test-sanitize fuzz demo app install screenshot bench format clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest $(CTEST_FLAGS)

test-sanitize: deps
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DVORENTA_SANITIZE=ON -DVORENTA_BUILD_UI=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	@cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest $(CTEST_FLAGS) -L core

# libFuzzer harnesses (clang), FUZZ_SECONDS per harness; not part of `make test`.
fuzz: deps
	@bash fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

demo: build
	@bash scripts/demo.sh $(BUILD)

app: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vorenta
	@$(BUILD)/src/ui/vorenta

# The programs, resources, help, desktop entry and icon (PREFIX defaults to /usr/local).
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The README's picture of the main window, taken on a virtual display.
screenshot: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ui_AppSmoke
	@VORENTA_SCREENSHOT=$(CURDIR)/docs/main-window.png QT_QPA_PLATFORM=xcb \
		xvfb-run -a -s "-screen 0 1280x900x24" $(BUILD)/tests/ui/ui_AppSmoke

bench: build
	@bash scripts/bench.sh $(BUILD)

# clang-format over the C++ sources only: CMake files keep their hand-written layout.
format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
