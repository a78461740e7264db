#!/bin/sh
# Builds the self-contained source package korvane_<version>.tar.gz in the
# top folder: R CMD build of a staging copy of the package's files (git's view
# of the work tree: tracked and new files, ignored ones left out) to which the
# CDT headers and licences of the set-up's download are added in
# inst/include/cdt, where configure looks for them. Nothing of CDT is written
# into the work tree. Installs with a plain R CMD INSTALL on a machine with R
# and the R packages korvane depends on.
set -eu
cd "$(dirname "$0")/.."
CDT=.deps/cdt
CDT_FILES="include/CDT.h LICENSE LICENSE-LLVM.txt LICENSE-predicates.txt"

for f in $CDT_FILES; do
  if [ ! -f "$CDT/$f" ]; then
    echo "dist: $CDT/$f is missing; run tools/setup.sh first" >&2
    exit 1
  fi
done
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "dist: run this in a git work tree (its file list decides what is packed)" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/korvane"
mkdir "$pkg"
# files deleted but not yet committed are still listed: skip them
git ls-files --cached --others --exclude-standard \
  | while IFS= read -r f; do if [ -f "$f" ]; then printf '%s\n' "$f"; fi; done \
  | tar -cf - -T - | tar -xf - -C "$pkg"
mkdir -p "$pkg/inst/include/cdt"
cp "$CDT"/include/* "$CDT"/LICENSE* "$pkg/inst/include/cdt/"

R CMD build "$pkg" >"$stage/build.log" 2>&1 || { cat "$stage/build.log"; exit 1; }
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
tarball="korvane_$version.tar.gz"
for f in $CDT_FILES; do
  tar -tzf "$tarball" | grep -qx "korvane/inst/include/cdt/$(basename "$f")" \
    || { echo "dist: $tarball lacks inst/include/cdt/$(basename "$f")" >&2; exit 1; }
done
echo "dist: built $tarball (CDT headers and licences in inst/include/cdt)"
