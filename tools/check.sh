#!/bin/sh
# Checks the source package that make dist built, as a user with R and the R
# packages korvane depends on would meet it: CDT_INCLUDE_DIR unset and no
# .deps (R CMD INSTALL and R CMD check unpack the tarball in folders of their
# own). First a plain R CMD INSTALL into a temporary library, then R CMD check
# of the tarball (which installs it once more, keeping the object files that
# its compiled-code check reads). Fails unless both installations used the
# bundled CDT headers and the check ends with "Status: OK" (no ERROR, WARNING
# or NOTE). Results in .lib/check.
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
tarball="$(pwd)/korvane_$version.tar.gz"
out="$(pwd)/.lib/check"
unset CDT_INCLUDE_DIR KORVANE_KEEP_DEBUG

uses_bundled_cdt() {
  if ! grep -q "using CDT headers in .*/korvane/inst/include/cdt$" "$1"; then
    echo "check: $1: the installation did not use the CDT headers bundled in the tarball:" >&2
    grep "korvane:" "$1" >&2 || true
    exit 1
  fi
}

rm -rf "$out" && mkdir -p "$out/lib"
cd "$out"
echo "check: R CMD INSTALL $(basename "$tarball") into $out/lib"
R CMD INSTALL -l "$out/lib" "$tarball" >install.log 2>&1 \
  || { cat install.log; exit 1; }
uses_bundled_cdt install.log

_R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "$tarball"
uses_bundled_cdt korvane.Rcheck/00install.out
status=$(sed -n 's/^Status: //p' korvane.Rcheck/00check.log)
if [ "$status" != "OK" ]; then
  echo "check: R CMD check status is '$status', not OK (see $out/korvane.Rcheck/00check.log)" >&2
  exit 1
fi
