#!/bin/sh
# Checks the source package that make dist built, as a user with R and the R
# packages korvane depends on would meet it: CDT_INCLUDE_DIR unset, no .deps
# (R CMD INSTALL unpacks the tarball in a temporary folder), a plain
# R CMD INSTALL into a temporary library, then R CMD check of that
# installation. Fails unless the bundled CDT headers were used and the check
# ends with "Status: OK" (no ERROR, WARNING or NOTE). Results in .lib/check.
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
tarball="$(pwd)/korvane_$version.tar.gz"
out="$(pwd)/.lib/check"
unset CDT_INCLUDE_DIR KORVANE_KEEP_DEBUG

rm -rf "$out" && mkdir -p "$out/lib"
cd "$out"
echo "check: R CMD INSTALL $(basename "$tarball") into $out/lib"
R CMD INSTALL -l "$out/lib" "$tarball" >install.log 2>&1 \
  || { cat install.log; exit 1; }
if ! grep -q "using CDT headers in .*/korvane/inst/include/cdt$" install.log; then
  echo "check: the installation did not use the CDT headers bundled in the tarball:" >&2
  grep "korvane:" install.log >&2 || true
  exit 1
fi

_R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual \
  --install="check:$out/install.log" --library="$out/lib" "$tarball"
status=$(sed -n 's/^Status: //p' korvane.Rcheck/00check.log)
if [ "$status" != "OK" ]; then
  echo "check: R CMD check status is '$status', not OK (see $out/korvane.Rcheck/00check.log)" >&2
  exit 1
fi
