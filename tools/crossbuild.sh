#!/bin/sh
# Builds korvane with other compiler settings into a library of its own, for
# comparing results across builds (make crossbuild, tools/crossbuild.R).
#   tools/crossbuild.sh LIBRARY MAKEVARS
# installs the package's files as git lists them (a staging copy, so that the
# object files of other builds in src/ are neither used nor clobbered) with
# R_MAKEVARS_USER=MAKEVARS, e.g. tools/crossbuild-gcc.mk, into LIBRARY. The
# CDT headers are those of the set-up's download (.deps/cdt/include). Where
# MAKEVARS sets KORVANE_CROSS_NEEDS (e.g. libc++.so.1), the built library
# must need that shared library (so another C++ library was linked indeed).
set -eu
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: tools/crossbuild.sh LIBRARY MAKEVARS" >&2
  exit 2
fi
lib=$1
makevars="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
cdt="$(pwd)/.deps/cdt/include"
[ -f "$cdt/CDT.h" ] || { echo "crossbuild: $cdt/CDT.h is missing; run tools/setup.sh first" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/korvane"
git ls-files --cached --others --exclude-standard \
  | while IFS= read -r f; do if [ -f "$f" ]; then printf '%s\n' "$f"; fi; done \
  | tar -cf - -T - | tar -xf - -C "$stage/korvane"

mkdir -p "$lib"
lib="$(cd "$lib" && pwd)"
echo "crossbuild: building korvane with $(basename "$makevars") into $lib"
CDT_INCLUDE_DIR="$cdt" KORVANE_KEEP_DEBUG= R_MAKEVARS_USER="$makevars" R_LIBS="$lib" \
  R CMD INSTALL --no-multiarch --no-test-load -l "$lib" "$stage/korvane" \
  >"$lib/install.log" 2>&1 || { cat "$lib/install.log"; exit 1; }
# the settings must have reached the compiler
flags=$(sed -n 's/^CXX17FLAGS *= *//p' "$makevars")
grep -q -- "$flags" "$lib/install.log" \
  || { echo "crossbuild: '$flags' did not reach the compiler (see $lib/install.log)" >&2; exit 1; }
needs=$(sed -n 's/^KORVANE_CROSS_NEEDS *= *//p' "$makevars")
if [ -n "$needs" ]; then
  objdump -p "$lib/korvane/libs/korvane.so" | grep -q "NEEDED *$needs\$" \
    || { echo "crossbuild: $lib/korvane/libs/korvane.so does not need $needs" >&2; exit 1; }
fi
