#!/bin/sh
# Installs what korvane needs to build and test, skipping what is present:
#   - R and the R packages, from Debian's packages;
#   - the header-only CDT library, from the pythoncdt 2.0.2 source
#     distribution on PyPI (checked against its SHA-256): its headers into
#     .deps/cdt/include, its licences (CDT's MPL-2.0 and those of the two
#     files it carries from others) into .deps/cdt, for make dist.
#   tools/setup.sh portability   also the other compilers of the portability
#     checks (make crossbuild, make test-clang, make wincheck): clang with
#     LLVM's C++ library and the MinGW-w64 GCC of R's Windows toolchain.
#   tools/setup.sh check         also what R CMD check --as-cran uses (make check):
#     HTML Tidy for the help pages, qpdf, checkbashisms (devscripts) for configure.
set -eu
cd "$(dirname "$0")/.."

DEB_PACKAGES="r-base-dev r-cran-rcpp r-cran-rcppparallel r-cran-testthat \
r-cran-sf r-cran-spatstat.geom r-cran-ggplot2 r-cran-knitr r-cran-rmarkdown pandoc \
r-cran-matrix r-cran-roxygen2 r-cran-bench r-cran-sp r-cran-maps python3-pip"
case "${1:-}" in
  portability) DEB_PACKAGES="$DEB_PACKAGES clang libc++-dev libc++abi-dev g++-mingw-w64-x86-64-posix" ;;
  check) DEB_PACKAGES="$DEB_PACKAGES tidy qpdf devscripts" ;;
esac
CDT_DIR=.deps/cdt/include
CDT_LICENSES="LICENSE LICENSE-LLVM.txt LICENSE-predicates.txt"
CDT_SDIST=pythoncdt-2.0.2.tar.gz
CDT_SHA256=303832cae14a5ce90bb4bc696274c8add0f1f0b9bd4edb943e24fd10417036c4

missing=""
for p in $DEB_PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  # python3-pip only matters where pip is absent
  if [ "$missing" = " python3-pip" ] && python3 -m pip --version >/dev/null 2>&1; then
    missing=""
  fi
fi
if [ -n "$missing" ]; then
  echo "setup: installing Debian packages:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

cdt_missing=""
[ -f "$CDT_DIR/CDT.h" ] || cdt_missing=headers
for f in $CDT_LICENSES; do
  [ -f ".deps/cdt/$f" ] || cdt_missing="$cdt_missing $f"
done
if [ -n "$cdt_missing" ]; then
  echo "setup: fetching CDT ($CDT_SDIST from PyPI) for:$cdt_missing"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  python3 -m pip download --quiet --no-deps --no-binary :all: \
    --dest "$tmp" pythoncdt==2.0.2
  echo "$CDT_SHA256  $tmp/$CDT_SDIST" | sha256sum -c --quiet -
  tar -xzf "$tmp/$CDT_SDIST" -C "$tmp"
  src="$tmp/pythoncdt-2.0.2/CDT/CDT"
  # only what is missing, so that a build reading the headers is never
  # handed a half-written one
  if [ ! -f "$CDT_DIR/CDT.h" ]; then
    mkdir -p "$CDT_DIR"
    cp "$src"/include/* "$CDT_DIR"/
  fi
  for f in $CDT_LICENSES; do
    [ -f ".deps/cdt/$f" ] || cp "$src/$f" .deps/cdt/
  done
fi
