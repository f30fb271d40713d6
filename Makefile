# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
GENERATOR  := -G Ninja
CMAKE_ARGS ?=
SOURCE     := $(patsubst %/,%,$(dir $(lastword $(MAKEFILE_LIST))))

# install and uninstall work on PREFIX, or on ~/.local of whoever runs make: HOME is read when
# installing, not at configure, so `sudo make install` never writes into the caller's HOME.
# The shell sees PREFIX through the environment, so no character of it needs quoting here.
export PREFIX
resolve_prefix = p=$${PREFIX:-$${HOME:?is not set, give PREFIX=...}/.local}; \
	case $$p in /*) ;; *) p=$$PWD/$$p ;; esac; \
	while [ "$$p" != / ] && [ "$${p%/}" != "$$p" ]; do p=$${p%/}; done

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
	@scripts/install-deps.sh libbenchmark-dev python3 dbus-daemon libxdamage1
	cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON
	cmake --build build-bench --target bench_codec bench_load bench_save bench_textstore bench_heightmap \
	    bench_editor bench_journal quillmar bare_window
	./build-bench/bench/bench_codec --benchmark_out=build-bench/bench_codec.json --benchmark_out_format=json
	python3 bench/report.py build-bench/bench_codec.json
	./build-bench/bench/bench_load
	QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_save
	./build-bench/bench/bench_textstore
	./build-bench/bench/bench_heightmap
	QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_editor
	QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_journal
	scripts/with-xvfb.sh python3 bench/bench_startup.py ./build-bench/quillmar ./build-bench/bench/bare_window

fuzz:
	@scripts/install-deps.sh clang libclang-rt-dev
	CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_FUZZ=ON
	cmake --build build-fuzz --target fuzz_codec fuzz_codec_scalar fuzz_codec_sse2_only \
	    fuzz_codec_sse41_only fuzz_textstore fuzz_heightmap fuzz_journal
	mkdir -p build-fuzz/corpus build-fuzz/corpus-textstore build-fuzz/corpus-heightmap build-fuzz/corpus-journal
	./build-fuzz/fuzz/fuzz_codec -max_total_time=20 -max_len=4096 build-fuzz/corpus fuzz/seeds
	./build-fuzz/fuzz/fuzz_codec_sse41_only -max_total_time=10 -max_len=4096 build-fuzz/corpus fuzz/seeds
	./build-fuzz/fuzz/fuzz_codec_sse2_only -max_total_time=10 -max_len=4096 build-fuzz/corpus fuzz/seeds
	./build-fuzz/fuzz/fuzz_codec_scalar -max_total_time=10 -max_len=4096 build-fuzz/corpus fuzz/seeds
	./build-fuzz/fuzz/fuzz_textstore -max_total_time=20 -max_len=2048 build-fuzz/corpus-textstore
	./build-fuzz/fuzz/fuzz_heightmap -max_total_time=20 -max_len=4096 build-fuzz/corpus-heightmap
	./build-fuzz/fuzz/fuzz_journal -max_total_time=20 -max_len=4096 build-fuzz/corpus-journal fuzz/seeds-journal

# Installs for the current user under ~/.local, or under PREFIX=/some/folder.
install: build
	@$(resolve_prefix); cmake --install "$(BUILD)" --prefix "$$p"

# Reads the list of installed files that the install left in PREFIX/lib/quillmar: needs no build.
uninstall:
	@$(resolve_prefix); cmake -D "PREFIX=$$p" -P "$(SOURCE)/cmake/Uninstall.cmake"

package: build
	cmake --build $(BUILD) --target package

# Removes every build folder but keeps the note of a program run from one (build/Quillmar.txt):
# the notes are moved aside and back, so a failed removal leaves them in .clean-notes.*.
clean:
	@set -e; kept=$$(mktemp -d .clean-notes.XXXXXX); \
	for d in build build-*; do \
	    if [ -f "$$d/Quillmar.txt" ] || [ -L "$$d/Quillmar.txt" ]; then \
	        mkdir "$$kept/$$d"; mv "$$d/Quillmar.txt" "$$kept/$$d/"; \
	    fi; \
	done; \
	rm -rf build build-* || { echo "make clean: your notes are kept in $$kept" >&2; exit 1; }; \
	for d in "$$kept"/*; do if [ -e "$$d" ]; then mv "$$d" .; echo "Kept $${d##*/}/Quillmar.txt"; fi; done; \
	rmdir "$$kept"
