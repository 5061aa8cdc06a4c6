# Entry points: `make test` (sanitised build, every test), `make run` (the main
# program on the example site), `make bench` (optimised benchmarks).
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
REL_DIR := build/release

.PHONY: deps test run bench configure-asan configure-release clean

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
# once.
PORT ?= 8080
HOSTS ?=
run: configure-release
	cmake --build $(REL_DIR) -j $(JOBS)
	@bash tools/prepare-run.sh $(PORT)
	$(REL_DIR)/tools/zelkor-manager-password build/run/site admin http://127.0.0.1:$(PORT)/admin/
	$(REL_DIR)/tools/zelkor-server $(foreach h,$(HOSTS),--host $(h)) build/run/site $(PORT)

bench: configure-release
	@bash tools/install-deps.sh bench
	cmake --build $(REL_DIR) -j $(JOBS)
	@for b in $(REL_DIR)/bench/bench_*; do echo "== $$b"; $$b; done
	bash bench/http_bench.sh $(REL_DIR)

clean:
	rm -rf build
