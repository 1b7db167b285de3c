# The two set-up commands of the README: `make run` and `make test`.
JOBS   ?= $(shell nproc)
CMAKE  := cmake -G Ninja -Wno-dev

.PHONY: deps deps-programs build run run-web test bench fuzz clean
# Every package: the programs' and what the tests and benchmarks need.
deps:
	@bash scripts/install-deps.sh

# Only what building and running the programs needs.
deps-programs:
	@bash scripts/install-deps.sh programs

# The programs alone (tv4gl, the record-file tools, the web server), no tests
# or benchmarks.
build: deps-programs
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTV_TESTS=OFF -DTV_BENCH=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: build
	@bash scripts/run-example.sh build/release

# The web example served on PORT (8080) until Ctrl-C: http://127.0.0.1:8080/~/notes
run-web: build
	@bash scripts/run-web-example.sh build/release serve

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	@$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_SANITIZE=ON -DTV_TESTS=ON -DTV_BENCH=OFF >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

# The benchmarks and their peers; some use programs of the tests (kdxx_probe).
bench: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTV_TESTS=ON -DTV_BENCH=ON >/dev/null
	@cmake --build build/release -j $(JOBS)
	@bash scripts/run-benchmarks.sh build/release

# The libFuzzer targets of fuzz/ (clang-14), all at once for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzz.sh

clean:
	rm -rf build
