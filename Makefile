# vetrel: the one entry point.
#   make         build build/vetrel
#   make test    build and run every test (g++ build, then a clang build under ASan/UBSan,
#                then the system tests, the router build emulated and the fuzz targets),
#                stage by stage (TEST_STAGES below), each stage's result printed
#   make check   the quick suite: the unit and end-to-end tests of the g++ build and
#                of the sanitizer build, side by side (under 2 minutes on 4 cores)
#   make unit-test, make asan-test    one of those test runs; CTEST_ARGS="-L unit"
#                or CTEST_ARGS="-R NAME" picks tests (docs/testing.md)
#   make demo    build and run the main jobs on the sample data in data/
#   make bench   build an optimised binary and run the benchmarks, then count the
#                instructions of the router builds under emulation; fails when a
#                goal of bench/goals.tsv is missed (docs/performance.md)
#   make mips    cross build for a router (32-bit little-endian MIPS, static, musl)
#   make arm     the same for an ARMv7 router (32-bit little-endian, soft floating point)
#   make test-mips, make test-arm    the end-to-end suite against a router build, emulated
#   make ipk     opkg packages of the router builds for each package tree (build-ipk/)
#   make test-ipk    each package installed, upgraded and removed by the real opkg (needs
#                    ../shared/tools/opkg beside the checkout; skips without it)
#   make test-lean    the unit and end-to-end tests on the host against the SQLite
#                of the router builds (compiled from source with their options)
#   make system-test  real iptables, dnsmasq and Chromium, faults and full disks
#   make fuzz-test    every fuzz target for FUZZ_SECONDS seconds
#   make docs-test    the man page renders without warnings, the documentation's
#                     links lead somewhere, make install/uninstall into a scratch DESTDIR,
#                     every documented router command line on a fake router root
#   make install      the program (stripped), the man page, schema.sql and the shipped
#                     page under PREFIX (default /usr/local), staged under DESTDIR
#   make uninstall    removes what make install put there (same PREFIX and DESTDIR)
#   make screenshot   renders the shipped page into docs/usage-page.png (Chromium)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 25

.PHONY: all build test check test-build asan-build unit-test asan-test demo bench clean
.PHONY: deps-build deps-test deps-bench
.PHONY: deps-router mips arm test-mips test-arm ipk test-ipk test-lean system-test fuzz-test
.PHONY: docs-test install uninstall screenshot

# Installation directories, after the GNU conventions: PREFIX (or prefix)
# moves them all, each can be set on its own, DESTDIR stages the whole tree.
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
exec_prefix ?= $(prefix)
bindir ?= $(exec_prefix)/bin
datarootdir ?= $(prefix)/share
datadir ?= $(datarootdir)
mandir ?= $(datarootdir)/man
man1dir ?= $(mandir)/man1
pkgdatadir = $(datadir)/vetrel
INSTALL ?= install
INSTALL_PROGRAM ?= $(INSTALL)
INSTALL_DATA ?= $(INSTALL) -m 644

all: build

deps-build:
	@scripts/deps.sh build
deps-test:
	@scripts/deps.sh test
deps-bench:
	@scripts/deps.sh bench
deps-router:
	@scripts/deps.sh router

# build/vetrel, configured and built (what `make` runs after the deps step)
build_program = cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETREL_WERROR=ON -DVETREL_TESTS=OFF \
	$(CMAKE_FLAGS) >/dev/null && cmake --build build -j $(JOBS)

build: deps-build
	@$(build_program)

# The stages of `make test`, in the order they run: every test there is, and
# what CI runs (.ci/run). Each prints its name, then PASS or FAIL and its
# time; all of them run, and make test fails when any of them failed.
TEST_STAGES = unit-test asan-test test-lean system-test test-mips test-arm test-ipk fuzz-test docs-test
# The stages of `make check`, the quick suite before a commit: the g++ and
# the clang sanitizer build of the program and the tests, each with -Werror,
# and their unit and end-to-end tests. They share no build folder and run
# side by side; their output goes to build-check/STAGE.log and is shown for
# the stages that failed.
CHECK_STAGES = unit-test asan-test

# A stage's program that ends with status 77 skipped (tests/lib.sh: it
# printed why, on a line of its own). make goes on as after a pass; under
# scripts/run-stages, which names a file in VETREL_STAGE_SKIPPED, the stage is
# marked skipped, so that its result and the summary say SKIP, not PASS.
skip_ok = status=$$?; if [ $$status -eq 77 ]; then [ -z "$${VETREL_STAGE_SKIPPED:-}" ] || : >"$$VETREL_STAGE_SKIPPED"; status=0; fi; exit $$status

test: deps-test
	@scripts/run-stages "$(MAKE)" $(TEST_STAGES)

check: deps-test
	@scripts/run-stages --side-by-side build-check "$(MAKE)" $(CHECK_STAGES)

# Each build folder of the tests is configured and built by one rule, which
# every stage that uses the folder depends on: within one make run it is
# made once, never by two stages at the same time (make -j).
test-build: deps-test
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DVETREL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-test -j $(JOBS)

asan-build: deps-test
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVETREL_WERROR=ON -DVETREL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

# ctest runs the tests labelled unit (each GoogleTest test) and e2e (each
# tests/e2e script); CTEST_ARGS adds to its command line, e.g.
# CTEST_ARGS="-L unit" or CTEST_ARGS="-R Dns".
CTEST_ARGS ?=
unit-test: test-build
	@cd build-test && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

asan-test: asan-build
	@cd build-asan && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The system tests run the sanitizer build, so that real listings, logs and
# pages are also checked for memory faults.
system-test: deps-test asan-build
	@tests/system/run.sh build-asan/vetrel; $(skip_ok)

mips: deps-router
	@scripts/router/build.sh mips

arm: deps-router
	@scripts/router/build.sh arm

test-mips:
	@tests/router/router_e2e.sh mips; $(skip_ok)

test-arm:
	@tests/router/router_e2e.sh arm; $(skip_ok)

ipk: mips arm
	@scripts/router/ipk.sh build-ipk build-mips build-arm

test-ipk:
	@tests/router/ipk_test.sh; $(skip_ok)

test-lean: deps-test
	@JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" tests/router/lean_test.sh; $(skip_ok)

fuzz-test: deps-test
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVETREL_WERROR=ON -DVETREL_TESTS=OFF -DVETREL_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

docs-test: deps-test
	@tests/docs/run.sh "$(MAKE)"; $(skip_ok)

# make install brings build/vetrel up to date but runs no package manager (a
# `sudo make install` installs nothing with apt-get): where the build's tools
# are missing it says to run make first, which installs them. The program is
# installed stripped. The man page names the shared files by their default
# place; the installed copy names them where they are installed.
install:
	@$(build_program) || { echo "make install: building build/vetrel failed; run make first (it installs what the build needs)" >&2; exit 1; }
	$(INSTALL) -d "$(DESTDIR)$(bindir)" "$(DESTDIR)$(man1dir)" "$(DESTDIR)$(pkgdatadir)"
	$(INSTALL_PROGRAM) -s build/vetrel "$(DESTDIR)$(bindir)/vetrel"
	sed 's|/usr/local/share/vetrel|$(pkgdatadir)|g' docs/vetrel.1 >"$(DESTDIR)$(man1dir)/vetrel.1"
	chmod 644 "$(DESTDIR)$(man1dir)/vetrel.1"
	$(INSTALL_DATA) schema.sql "$(DESTDIR)$(pkgdatadir)/schema.sql"
	$(INSTALL_DATA) data/templates/usage.html "$(DESTDIR)$(pkgdatadir)/usage.html"

uninstall:
	rm -f "$(DESTDIR)$(bindir)/vetrel" "$(DESTDIR)$(man1dir)/vetrel.1"
	rm -f "$(DESTDIR)$(pkgdatadir)/schema.sql" "$(DESTDIR)$(pkgdatadir)/usage.html"
	-rmdir "$(DESTDIR)$(pkgdatadir)" 2>/dev/null

screenshot: build
	@scripts/screenshot.sh build/vetrel docs/usage-page.png

demo: build
	@scripts/demo.sh build/vetrel

bench: deps-bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVETREL_WERROR=ON -DVETREL_TESTS=OFF -DVETREL_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@status=0; bench/run.sh build-bench || status=1; bench/router.sh build-bench || status=1; \
	  if [ $$status -ne 0 ]; then echo "make bench: a goal of bench/goals.tsv was missed (above)" >&2; fi; exit $$status

clean:
	rm -rf build build-test build-asan build-bench build-mips build-arm build-mips-glibc \
		build-arm-glibc build-sqlite build-lean build-ipk build-fuzz build-check
