# Makevars for the clang build with LLVM's C++ library, libc++ (the compiler
# and library of R on macOS), for this machine's processor (passed as
# R_MAKEVARS_USER by tools/crossbuild.sh). CXX17 also links the library, so
# the C++ library must be named there; crossbuild.sh checks that the built
# library needs the one named by KORVANE_CROSS_NEEDS.
CXX = clang++ -stdlib=libc++
CXX17 = clang++ -stdlib=libc++
CXXFLAGS = -O2 -march=native
CXX17FLAGS = -O2 -march=native
KORVANE_CROSS_NEEDS = libc++.so.1
