#!/bin/sh
# Checks the source package that make dist built, as a user with R and the R
# packages korvane depends on would meet it: CDT_INCLUDE_DIR unset and no
# .deps (R CMD INSTALL and R CMD check unpack the tarball in folders of their
# own). First a plain R CMD INSTALL into a temporary library, then
# R CMD check --as-cran of the tarball (which installs it once more, keeping
# the object files that its compiled-code check reads). Fails unless both
# installations used the bundled CDT headers and the check found nothing but
# what a new submission always gets: the NOTE of the incoming feasibility
# check (new submission, words it takes for misspelled). Without a network
# the incoming checks that ask CRAN are left out
# (_R_CHECK_CRAN_INCOMING_REMOTE_=false), and without LaTeX the PDF manual
# (the Rd files are still checked, as HTML by tidy); suggested packages
# missing from Debian do not fail it. Prints the times of the tests and of
# each vignette. Results in .lib/check.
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

_R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_CHECK_SYSTEM_CLOCK_=false \
  R CMD check --as-cran --no-manual "$tarball" || true
log=korvane.Rcheck/00check.log
[ -f "$log" ] || { echo "check: R CMD check wrote no $log" >&2; exit 1; }
uses_bundled_cdt korvane.Rcheck/00install.out
echo "check: the times of the tests and vignettes:"
grep -E "^\* checking (tests|re-building of vignette|running R code from vignettes)|^  (Running|'.*'|[A-Za-z0-9._-]+\.Rmd)" "$log" || true
# every finding fails the check but the incoming feasibility NOTE and the
# pragma in the bundled CDT's Triangulation.h, which is not ours to change
found=$(grep -E "^\* .*(NOTE|WARNING|ERROR)$|^ (NOTE|WARNING|ERROR)$" "$log" | grep -v "^\* checking CRAN incoming feasibility .*NOTE$" \
  | grep -v "^\* checking pragmas in C/C++ headers and code \.\.\. NOTE$" || true)
if grep -q "^\* checking pragmas in C/C++ headers and code ... NOTE" "$log" \
   && ! sed -n '/^\* checking pragmas/,/^\* checking/p' "$log" | grep -q "^  .inst/include/cdt/Triangulation.h.$"; then
  found="$found pragma NOTE not only for inst/include/cdt/Triangulation.h"
fi
if [ -n "$found" ]; then
  echo "check: R CMD check found (see $out/$log):" >&2
  echo "$found" >&2
  exit 1
fi
echo "check: status $(sed -n 's/^Status: //p' "$log"); what a new submission always gets:"
sed -n '/^\* checking CRAN incoming feasibility/,/^\* checking/p' "$log" | sed '$d'
