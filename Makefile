# The two set-up commands of the README: `make run` and `make test`.
JOBS   ?= $(shell nproc)
CMAKE  := cmake -G Ninja -Wno-dev

.PHONY: deps build run run-web test bench fuzz clean
deps:
	@bash scripts/install-deps.sh

build: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

run: build
	@bash scripts/run-example.sh build/release

# The web example served on PORT (8080) until Ctrl-C: http://127.0.0.1:8080/~/notes
run-web: build
	@bash scripts/run-web-example.sh build/release serve

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	@$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_SANITIZE=ON -DTV_BENCH=OFF >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@bash scripts/run-benchmarks.sh build/release

# The libFuzzer targets of fuzz/ (clang-14), all at once for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzz.sh

clean:
	rm -rf build
