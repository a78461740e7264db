# korvane: set-up, build, tests, demo and benchmarks.
#   make demo    build and run the end-to-end demo
#   make test    run the whole test suite
# Both install whatever is missing first (tools/setup.sh).

R_LIB     := $(CURDIR)/.lib
RSCRIPT   := R_LIBS=$(R_LIB) Rscript
SOURCES   := DESCRIPTION NAMESPACE configure $(wildcard R/*.R) $(wildcard man/*.Rd) \
             $(wildcard src/*.cpp src/*.h src/Makevars.in) $(shell find inst -type f 2>/dev/null)
INSTALLED := $(R_LIB)/korvane/DESCRIPTION

.PHONY: setup install test demo bench check clean

setup:
	@sh tools/setup.sh

$(INSTALLED): $(SOURCES) | setup
	@mkdir -p $(R_LIB)
	R_LIBS=$(R_LIB) R CMD INSTALL --preclean --no-multiarch --no-test-load -l $(R_LIB) . >.lib/install.log 2>&1 \
	  || { cat .lib/install.log; exit 1; }
	@echo "installed korvane into $(R_LIB)"

install: setup $(INSTALLED)

test: install
	@$(RSCRIPT) tools/run-tests.R

demo: install
	@mkdir -p demo-output && $(RSCRIPT) -e 'korvane::korvane_demo(file = "demo-output/korvane-demo.png")'

bench: install
	@for f in bench/*.R; do echo "== $$f"; $(RSCRIPT) $$f || exit 1; done

check: setup
	rm -rf .lib/check && mkdir -p .lib/check
	cd .lib/check && R CMD build --no-build-vignettes $(CURDIR) \
	  && CDT_INCLUDE_DIR=$(CURDIR)/.deps/cdt/include _R_CHECK_FORCE_SUGGESTS_=false \
	     R_LIBS=$(R_LIB) R CMD check --no-manual korvane_*.tar.gz

clean:
	rm -rf $(R_LIB) src/*.o src/*.so src/Makevars
