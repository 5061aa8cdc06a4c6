# Entry points: `make test` (sanitised build, every test, the fuzz targets
# over their corpus), `make run` (the main program on the example site),
# `make bench` (optimised benchmarks), `make fuzz` (libFuzzer runs).
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
REL_DIR := build/release
FUZZ_DIR := build/fuzz

.PHONY: deps test run bench fuzz configure-asan configure-release configure-fuzz clean

deps:
	@bash tools/install-deps.sh

configure-asan: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_SANITIZE=ON \
	  -DZELKOR_WERROR=$(if $(CI),ON,OFF) >/dev/null

configure-release: deps
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TESTS=OFF -DZELKOR_BENCH=ON >/dev/null

test: configure-asan
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# The server works on a fresh copy of the example site in build/run/site:
# pages write to the site's database and configuration file. It answers for
# 127.0.0.1 and localhost; HOSTS="www.example.org ..." names the host names
# instead. The copy's manager "admin" gets a new random password, printed
# once. Only what it serves is built (the benchmarks share the build folder
# and are built by `make bench`).
PORT ?= 8080
HOSTS ?=
RUN_TARGETS := zelkor-server zelkor-manager-password zelkor-page zelkor_example_database
run: configure-release
	cmake --build $(REL_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	@bash tools/prepare-run.sh $(PORT)
	$(REL_DIR)/tools/zelkor-manager-password build/run/site admin http://127.0.0.1:$(PORT)/admin/
	$(REL_DIR)/tools/zelkor-server $(foreach h,$(HOSTS),--host $(h)) build/run/site $(PORT)

bench: configure-release
	@bash tools/install-deps.sh bench
	cmake --build $(REL_DIR) -j $(JOBS)
	@for b in $(REL_DIR)/bench/bench_*; do echo "== $$b"; $$b; done
	bash bench/http_bench.sh $(REL_DIR)

# Every fuzz/<name>_fuzz.cpp built with clang and libFuzzer (the library too,
# with coverage, ASan and UBSan) and run for FUZZ_SECONDS each in FUZZ_JOBS
# processes (default: one a processor); FUZZ_TARGETS picks some ("query paths"). New inputs stay in build/fuzz/corpus/<name>,
# reproducers in build/fuzz/artifacts/<name>.
FUZZ_SECONDS ?= 180
FUZZ_JOBS ?= $(JOBS)
configure-fuzz: deps
	@bash tools/install-deps.sh fuzz
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
	  -DZELKOR_SANITIZE=ON -DZELKOR_TESTS=OFF -DZELKOR_LIBFUZZER=ON >/dev/null

fuzz: configure-fuzz
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_TARGETS="$(FUZZ_TARGETS)" bash fuzz/run.sh $(FUZZ_DIR)

clean:
	rm -rf build
