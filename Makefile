# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
GENERATOR  := -G Ninja
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench fuzz package install uninstall clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD)

run: build
	./$(BUILD)/quillmar

test: build
	ctest --test-dir $(BUILD) --output-on-failure

bench:
	@scripts/install-deps.sh libbenchmark-dev python3
	cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON
	cmake --build build-bench --target bench_codec bench_load
	./build-bench/bench/bench_codec --benchmark_out=build-bench/bench_codec.json --benchmark_out_format=json
	python3 bench/report.py build-bench/bench_codec.json
	./build-bench/bench/bench_load

fuzz:
	@scripts/install-deps.sh clang libclang-rt-dev
	CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_FUZZ=ON
	cmake --build build-fuzz --target fuzz_codec
	mkdir -p build-fuzz/corpus
	./build-fuzz/fuzz/fuzz_codec -max_total_time=60 -max_len=4096 build-fuzz/corpus fuzz/seeds

# Installs for the current user under ~/.local, or under PREFIX=/some/folder.
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

uninstall:
	cmake --build $(BUILD) --target uninstall

package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf build build-*
