#!/bin/sh
# Compiles every source file as R for Windows would (make wincheck): the
# MinGW-w64 GCC of R's Windows toolchain (Debian's x86_64-w64-mingw32-g++-posix,
# GCC 12 like Rtools42), R's compiler settings for packages on Windows
# (-std=gnu++17 -O2 -Wall -mfpmath=sse -msse2 -mstackrealign -DNDEBUG), the
# flags configure.win writes (-ffp-contract=off, RcppParallel's
# -DRCPP_PARALLEL_USE_TBB=1) and -Wextra. Fails on any warning or error in the
# package's own files.
#
# What it covers: the code as the Windows compiler sees it: 32-bit long,
# Windows' C and C++ libraries (no posix_memalign, madvise, sys/mman.h), the
# _WIN32 branches of Rcpp, RcppParallel's TBB and tinythread headers. R's
# headers are this machine's (Debian's), identical to R's Windows ones except
# Rconfig.h, which configure generates per platform: the copy used here drops
# the two settings Windows' Rconfig.h lacks (alloca.h, the visibility
# attribute). R's, Rcpp's, RcppParallel's and CDT's headers are passed with
# -isystem, so their own warnings are not ours. What it does not cover: the
# link against R.dll and TBB's Windows libraries, and running the tests
# (no Windows here).
#   tools/wincheck.sh [FILE.cpp ...]       (default: all of src/*.cpp)
# WINCHECK_JOBS (default 1) compiles that many files at a time.
set -eu
cd "$(dirname "$0")/.."
CXX=${WINCHECK_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null 2>&1 || {
  echo "wincheck: $CXX not found (Debian: g++-mingw-w64-x86-64-posix; tools/setup.sh installs it)" >&2
  exit 1
}
cdt="$(pwd)/.deps/cdt/include"
[ -f "$cdt/CDT.h" ] || { echo "wincheck: $cdt/CDT.h is missing; run tools/setup.sh first" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
r_include=$(R RHOME)/include
[ -f "$r_include/R.h" ] || r_include=$(Rscript -e 'cat(R.home("include"))')
cp -RL "$r_include" "$tmp/R"
sed -e '/HAVE_ALLOCA_H/d' -e '/HAVE_VISIBILITY_ATTRIBUTE/d' "$r_include/Rconfig.h" >"$tmp/R/Rconfig.h"
rcpp=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
parallel=$(Rscript -e 'cat(system.file("include", package = "RcppParallel"))')

flags="-std=gnu++17 -O2 -Wall -mfpmath=sse -msse2 -mstackrealign -DNDEBUG
  -ffp-contract=off -DRCPP_PARALLEL_USE_TBB=1
  -isystem $tmp/R -isystem $rcpp -isystem $parallel -isystem $cdt"
if [ $# -eq 0 ]; then set -- src/*.cpp; fi
echo "wincheck: $("$CXX" --version | head -n 1), $# files, ${WINCHECK_JOBS:-1} at a time"
# one log per file; a file whose log is not empty failed
mkdir "$tmp/log"
export CXX flags tmp
printf '%s\n' "$@" | xargs -P "${WINCHECK_JOBS:-1}" -I{} sh -c '
  log="$tmp/log/$(basename "{}").log"
  # shellcheck disable=SC2086
  $CXX $flags -c "{}" -o "$log.o" >"$log" 2>&1 || echo "(exit status $?)" >>"$log"
  rm -f "$log.o"'
bad=0
for f in "$@"; do
  log="$tmp/log/$(basename "$f").log"
  if [ ! -f "$log" ] || [ -s "$log" ]; then
    echo "== $f"
    cat "$log" 2>/dev/null || echo "(not compiled)"
    bad=$((bad + 1))
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "wincheck: $bad of $# files gave warnings or errors" >&2
  exit 1
fi
echo "wincheck: all $# files compile without a warning"
