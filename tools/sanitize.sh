#!/bin/sh
# AddressSanitizer + UndefinedBehaviorSanitizer build of korvane.
#   tools/sanitize.sh install        build and install into .lib-asan
#   tools/sanitize.sh run CMD ...    run CMD (e.g. Rscript ...) against that
#                                    library with the ASan runtime preloaded
# R itself is not instrumented, so the ASan runtime is preloaded and leak
# detection is off (R keeps memory until exit); every other report stops the
# process with a non-zero status.
set -eu
cd "$(dirname "$0")/.."
LIB="$(pwd)/.lib-asan"
CXX=$(Rscript -e 'cat(system("R CMD config CXX17", intern = TRUE))')
LIBASAN=$($CXX -print-file-name=libasan.so)

case "${1:-}" in
install)
  mkdir -p "$LIB"
  echo "sanitize: building korvane with -fsanitize=address,undefined into $LIB"
  KORVANE_KEEP_DEBUG=1 R_MAKEVARS_USER="$(pwd)/tools/sanitize.mk" R_LIBS="$LIB" \
    R CMD INSTALL --preclean --no-multiarch --no-test-load -l "$LIB" . \
    >"$LIB/install.log" 2>&1 || { cat "$LIB/install.log"; exit 1; }
  grep -q -- "-fsanitize=address" "$LIB/install.log" \
    || { echo "sanitize: the sanitizer flags did not reach the compiler" >&2; exit 1; }
  ;;
run)
  shift
  export R_LIBS="$LIB"
  export LD_PRELOAD="$LIBASAN"
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:allocator_may_return_null=1:detect_odr_violation=0:print_summary=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:print_summary=1"
  exec "$@"
  ;;
*)
  echo "usage: tools/sanitize.sh install | run CMD ..." >&2
  exit 2
  ;;
esac
