# korvane: set-up, build, tests, demo and benchmarks.
#   make demo    build and run the end-to-end demo
#   make test    run the whole test suite (with a short robustness run)
#   make dist    build the source package korvane_<version>.tar.gz, CDT included
#   make check   install that package as a user would and R CMD check it
# Each installs whatever is missing first (tools/setup.sh).
# Reliability checks (see README, "For contributors"):
#   make robustness   random and adversarial calls of every routine
#   make asan         tests and robustness run on an ASan/UBSan build
#   make valgrind     tests under valgrind memcheck
#   make threads      parallel assembly against the serial one, both backends
#   make crossbuild   the same meshes and matrices, bit for bit, from builds with
#                     other compilers and settings (GCC -O3 -march=native, clang)

R_LIB     := $(CURDIR)/.lib
RSCRIPT   := R_LIBS=$(R_LIB) Rscript
SOURCES   := DESCRIPTION NAMESPACE configure $(wildcard R/*.R) $(wildcard man/*.Rd) \
             $(wildcard src/*.cpp src/*.h src/Makevars.in) $(shell find inst -type f 2>/dev/null)
INSTALLED := $(R_LIB)/korvane/DESCRIPTION

# Robustness settings: seed, time budget in seconds (the short run inside
# `make test` uses ROBUST_TEST_SECONDS), optional budget in calls, seconds one
# call may take before it counts as a hang.
ROBUST_SEED         ?= 1
ROBUST_SECONDS      ?= 600
ROBUST_TEST_SECONDS ?= 150
# The short run stops after this many calls too, so that every machine runs
# the same cases (a prefix of them where it is slower).
ROBUST_TEST_CALLS   ?= 4800
ROBUST_CALLS        ?=
ROBUST_TIMEOUT      ?= 30
ROBUST_ASAN_TIMEOUT ?= 120
ROBUST_ENV = KORVANE_ROBUST_SEED=$(ROBUST_SEED) KORVANE_ROBUST_CALLS=$(ROBUST_CALLS)
# Test files (a testthat filter) for the valgrind run; empty runs them all.
VALGRIND_FILTER ?=
VALGRIND = valgrind --tool=memcheck --error-exitcode=3 --leak-check=full \
           --errors-for-leak-kinds=definite --show-leak-kinds=definite \
           --suppressions=$(CURDIR)/tools/valgrind.supp --num-callers=30

.PHONY: setup setup-portability install test demo bench dist check clean robustness asan valgrind threads crossbuild \
        test-clang wincheck same-results digests

setup:
	@sh tools/setup.sh

setup-portability:
	@sh tools/setup.sh portability

$(INSTALLED): $(SOURCES) | setup
	@mkdir -p $(R_LIB)
	KORVANE_KEEP_DEBUG=1 R_LIBS=$(R_LIB) R CMD INSTALL --preclean --no-multiarch --no-test-load -l $(R_LIB) . >.lib/install.log 2>&1 \
	  || { cat .lib/install.log; exit 1; }
	@echo "installed korvane into $(R_LIB)"

install: setup $(INSTALLED)

test: install
	@$(ROBUST_ENV) KORVANE_ROBUST_TIMEOUT=$(ROBUST_TIMEOUT) KORVANE_ROBUST_CALLS=$(ROBUST_TEST_CALLS) \
	  KORVANE_ROBUST_SECONDS=$(ROBUST_TEST_SECONDS) $(RSCRIPT) tools/run-tests.R

robustness: install
	@$(ROBUST_ENV) KORVANE_ROBUST_TIMEOUT=$(ROBUST_TIMEOUT) \
	  KORVANE_ROBUST_SECONDS=$(ROBUST_SECONDS) $(RSCRIPT) robustness/run.R

ASAN_INSTALLED := $(CURDIR)/.lib-asan/korvane/DESCRIPTION
$(ASAN_INSTALLED): $(SOURCES) tools/sanitize.mk tools/sanitize.sh | setup
	@sh tools/sanitize.sh install

asan: setup $(ASAN_INSTALLED)
	@$(ROBUST_ENV) KORVANE_ROBUST_SECONDS=$(ROBUST_SECONDS) KORVANE_ROBUST_TIMEOUT=$(ROBUST_ASAN_TIMEOUT) \
	  sh tools/sanitize.sh run Rscript tools/run-tests.R

valgrind: install
	@echo "valgrind: running the tests$(if $(VALGRIND_FILTER), matching '$(VALGRIND_FILTER)') under memcheck (slow)"
	@KORVANE_ROBUST_SECONDS=0 R_LIBS=$(R_LIB) R -d "$(VALGRIND)" --vanilla --no-echo \
	  -f tools/run-tests.R --args $(VALGRIND_FILTER)

# Test files that run parallel code, run again under each RcppParallel backend
PARALLEL_TESTS ?= parallel|sparse-columns|fem|api-scale|entry|api-checks
threads: install
	@$(RSCRIPT) robustness/threads.R
	@for b in tbb tinythread; do echo "== tests matching '$(PARALLEL_TESTS)', RCPP_PARALLEL_BACKEND=$$b"; \
	  RCPP_PARALLEL_BACKEND=$$b $(RSCRIPT) tools/run-tests.R '$(PARALLEL_TESTS)' || exit 1; done

# Builds with other compiler settings, each in a library of its own, whose
# results must equal the default build's bit for bit (tools/crossbuild.R);
# the set-up installs clang and libc++ where they are missing. The default build runs the battery
# twice: as is, and with the C library's FMA variants switched off.
CROSS_GCC   := $(CURDIR)/.lib-gcc-O3-native
CROSS_CLANG := $(CURDIR)/.lib-clang-libcxx-O2-native
NO_FMA      := GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4
CROSS_DEPS  := $(SOURCES) tools/crossbuild.sh
CROSS_LIBS  := $(CROSS_GCC)/korvane/DESCRIPTION $(CROSS_CLANG)/korvane/DESCRIPTION
$(CROSS_GCC)/korvane/DESCRIPTION: $(CROSS_DEPS) tools/crossbuild-gcc.mk | setup
	@sh tools/crossbuild.sh $(CROSS_GCC) tools/crossbuild-gcc.mk
$(CROSS_CLANG)/korvane/DESCRIPTION: $(CROSS_DEPS) tools/crossbuild-clang.mk | setup-portability
	@sh tools/crossbuild.sh $(CROSS_CLANG) tools/crossbuild-clang.mk

crossbuild: install $(CROSS_LIBS)
	@Rscript tools/crossbuild.R default=$(R_LIB) --env $(NO_FMA) default-no-fma=$(R_LIB) $(foreach l,$(CROSS_LIBS),$(patsubst .lib-%,%,$(notdir $(patsubst %/korvane/DESCRIPTION,%,$(l))))=$(patsubst %/korvane/DESCRIPTION,%,$(l)))

test-clang: $(CROSS_CLANG)/korvane/DESCRIPTION
	@$(ROBUST_ENV) KORVANE_ROBUST_TIMEOUT=$(ROBUST_TIMEOUT) KORVANE_ROBUST_CALLS=$(ROBUST_TEST_CALLS) \
	  KORVANE_ROBUST_SECONDS=0 R_LIBS=$(CROSS_CLANG) Rscript tools/run-tests.R

same-results: install
	@$(RSCRIPT) inst/same-results/check.R || { \
	  echo "same-results: if the change of results is intended, run make digests and commit" >&2; exit 1; }

digests: install
	@$(RSCRIPT) inst/same-results/check.R --write inst/same-results/digests.tsv

wincheck: setup-portability
	@WINCHECK_JOBS=$(or $(WINCHECK_JOBS),2) sh tools/wincheck.sh

demo: install
	@mkdir -p demo-output && $(RSCRIPT) -e 'korvane::korvane_demo(file = "demo-output/korvane-demo.png")'

bench: install
	@for f in bench/bench-*.R; do echo "== $$f"; $(RSCRIPT) $$f || exit 1; done

dist: setup
	@sh tools/dist.sh

check: dist
	@sh tools/setup.sh check
	@sh tools/check.sh

clean:
	rm -rf $(R_LIB) .lib-asan $(CROSS_GCC) $(CROSS_CLANG) src/*.o src/*.so src/Makevars src/Makevars.win korvane_*.tar.gz
