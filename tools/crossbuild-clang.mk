# Makevars for the clang build with LLVM's C++ library, libc++ (the compiler
# and library of R on macOS), for this machine's processor (passed as
# R_MAKEVARS_USER by tools/crossbuild.sh). CXX17 also links the library, so
# the C++ library must be named there; crossbuild.sh checks that the built
# library needs the one named by KORVANE_CROSS_NEEDS.
# RCPP_NO_RTTI and RCPP_DEMANGLER_ENABLED=0: when Rcpp records a C++ stack
# trace and names an exception's class for an R error, it passes a std::string
# to a function of Rcpp's own library, which Debian builds with GCC's C++
# library, whose std::string is laid out differently (on macOS both are
# libc++). Rcpp's two settings leave those calls out; the error's message is
# the same, its C++ class name and stack trace are not recorded.
CXX = clang++ -stdlib=libc++
CXX17 = clang++ -stdlib=libc++
CXXFLAGS = -O2 -march=native -DRCPP_NO_RTTI -DRCPP_DEMANGLER_ENABLED=0
CXX17FLAGS = -O2 -march=native -DRCPP_NO_RTTI -DRCPP_DEMANGLER_ENABLED=0
KORVANE_CROSS_NEEDS = libc++.so.1
