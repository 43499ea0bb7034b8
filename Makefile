# vetrel: the one entry point.
#   make         build build/vetrel
#   make test    build and run every test (g++ build, then a clang build under ASan/UBSan,
#                then the system tests, the router build emulated and the fuzz targets)
#   make demo    build and run the main jobs on the sample data in data/
#   make bench   build an optimised binary and run the benchmarks
#   make mips    cross build for the router (32-bit little-endian MIPS, static)
#   make test-mips    the end-to-end suite against the router build, emulated
#   make system-test  real iptables, dnsmasq and Chromium, faults and full disks
#   make fuzz-test    every fuzz target for FUZZ_SECONDS seconds
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 25
MIPS_CMAKE = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/scripts/mipsel-toolchain.cmake \
	-DVETREL_MIPS_SYSROOT=$(CURDIR)/build-mips/sysroot -DCMAKE_BUILD_TYPE=MinSizeRel \
	-DVETREL_WERROR=ON -DVETREL_TESTS=OFF

.PHONY: all build test unit-test asan-test demo bench clean deps-build deps-test deps-bench
.PHONY: deps-mips mips test-mips system-test fuzz-test

all: build

deps-build:
	@scripts/deps.sh build
deps-test:
	@scripts/deps.sh test
deps-bench:
	@scripts/deps.sh bench
deps-mips:
	@scripts/deps.sh mips

build: deps-build
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETREL_WERROR=ON -DVETREL_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

test: deps-test unit-test asan-test system-test test-mips fuzz-test

unit-test:
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DVETREL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS)

asan-test:
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVETREL_WERROR=ON -DVETREL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The system tests run the sanitizer build, so that real listings, logs and
# pages are also checked for memory faults.
system-test: deps-test
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVETREL_WERROR=ON -DVETREL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS) --target vetrel
	@tests/system/run.sh build-asan/vetrel

mips: deps-mips
	@scripts/mips-sysroot.sh build-mips/sysroot
	@cmake -S . -B build-mips $(MIPS_CMAKE) -DVETREL_STATIC=ON -DVETREL_DYNAMIC_TWIN=ON >/dev/null
	@cmake --build build-mips -j $(JOBS)
	@mipsel-linux-gnu-strip -o build-mips/vetrel-stripped build-mips/vetrel
	@echo "router build (mipsel, static): build-mips/vetrel-stripped is $$(stat -c %s build-mips/vetrel-stripped) bytes stripped"

test-mips:
	@MAKE="$(MAKE)" tests/system/mips_e2e.sh

fuzz-test: deps-test
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVETREL_WERROR=ON -DVETREL_TESTS=OFF -DVETREL_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

demo: build
	@scripts/demo.sh build/vetrel

bench: deps-bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVETREL_WERROR=ON -DVETREL_TESTS=OFF -DVETREL_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bench/run.sh build-bench

clean:
	rm -rf build build-test build-asan build-bench build-mips build-fuzz
