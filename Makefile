# Entry points: `make run`, `make test`, `make bench`, `make fuzz`, `make install`, `make package`.
# Each installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
CLANG_BUILD ?= build-clang
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
PREFIX     ?= /usr/local

.PHONY: all deps build build-asan build-clang build-tsan run test test-normal test-asan test-clang \
        test-tsan \
        bench fuzz install package \
        screenshot format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# clang with warnings as errors and the sanitizers: the libraries, both programs and the fuzz
# targets (no test programs; the gcc builds run those).
build-clang: deps
	cmake -S . -B $(CLANG_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	      -DZORVIK_SANITIZE=ON -DZORVIK_WERROR=ON -DZORVIK_TESTS=OFF
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# The GUI-free libraries, the command line and the tests of what starts threads (jobs, engines,
# command line) with ThreadSanitizer.
build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/zorvik-dedup

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Each fuzz target over its seed corpus, once.
test-clang: build-clang
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

# Any report fails.
test-tsan: build-tsan
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

# The whole suite twice, a normal build, then with the sanitizers (any report fails the run);
# then the clang build and the fuzz targets' seeds; then the tests of what starts threads with
# ThreadSanitizer.
test: test-normal test-asan test-clang test-tsan

bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run-all $(BENCH_BUILD)

# libFuzzer targets (fuzz/, a clang project of its own), each run for FUZZ_SECONDS. `test` only
# replays their seeds.
fuzz: deps
	cmake -S fuzz -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run-all $(FUZZ_BUILD)

# Both programs, the menu entry, its icon, the AppStream metainfo and the manual page under
# PREFIX; DESTDIR stages them elsewhere (`make install PREFIX=/usr DESTDIR=/tmp/stage`).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package in $(BUILD)/, its library dependencies found by dpkg-shlibdeps.
package: build
	cd $(BUILD) && cpack -G DEB

# The README's pictures of the window, a count's result, a batch's table and subtract over many
# files, drawn by the window itself offscreen.
screenshot: build
	mkdir -p docs
	$(BUILD)/bin/zorvik_gui_tests --screenshot docs/screenshot.png
	$(BUILD)/bin/zorvik_gui_tests --screenshot-result docs/result-view.png
	$(BUILD)/bin/zorvik_gui_tests --screenshot-batch docs/batch.png
	$(BUILD)/bin/zorvik_gui_tests --screenshot-many docs/many-files.png

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
