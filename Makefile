# The two set-up commands: `make run` builds and starts the program, `make test` builds and runs
# every test. Both install the Debian packages they need first.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= 2
# Warnings fail the build; WERROR=OFF builds anyway on a compiler that warns about more.
WERROR ?= ON

.PHONY: run test test-sanitized lint build deps configure bench fuzz fuzz-run install clean

# The window needs a display; without one, say how to give it a virtual one.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Only send mail: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it under a virtual display with: xvfb-run -a make run"; \
	else \
	  $(BUILD)/app/onlysendmail; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

# The tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DONLYSEND_SANITIZE=ON -DONLYSEND_BENCH=OFF \
	  -DONLYSEND_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) --timeout 600

# Every C++ file against .clang-format, and every file the build compiles against the naming rule
# in .clang-tidy; either fails on the first file that breaks it.
LINTED = (app|bench|cli|mail|net|platform|smtp|support|tests)
lint: build
	@./tools/install-deps.sh lint
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet \
	  -header-filter='^$(CURDIR)/$(LINTED)/' '^$(CURDIR)/$(LINTED)/'

build: configure
	cmake --build $(BUILD) -j$(JOBS)

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DONLYSEND_WERROR=$(WERROR)

# The program, its menu entry and its icon, and onlysend with its manual page, under CMake's prefix
# (/usr/local unless PREFIX is set).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

deps:
	@./tools/install-deps.sh

bench: build
	@./tools/install-deps.sh bench
	./bench/run-encode-bench.sh $(BUILD)
	./bench/run-compose-bench.sh $(BUILD)
	./bench/run-send-bench.sh $(BUILD)
	./bench/run-tls-send-bench.sh $(BUILD)
	./bench/run-memory-bench.sh $(BUILD)
	./bench/run-send-text-bench.sh $(BUILD)
	./bench/run-pipelining-bench.sh $(BUILD)
	$(BUILD)/bench/debug_log_bench --benchmark_min_time=0.2

# The libFuzzer targets, built with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz: deps
	@./tools/install-deps.sh fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DONLYSEND_FUZZ=ON -DONLYSEND_TESTS=OFF -DONLYSEND_BENCH=OFF \
	  -DONLYSEND_WERROR=$(WERROR)
	cmake --build build-fuzz --target fuzzers -j$(JOBS)

# Each fuzzer for FUZZ_SECONDS from its seed corpus; a crash, hang, leak or sanitizer report fails.
FUZZ_SECONDS ?= 30
fuzz-run: fuzz
	./tests/fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
