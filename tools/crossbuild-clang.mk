# Makevars for the clang build for this machine's processor (passed as
# R_MAKEVARS_USER by tools/crossbuild.sh).
CXX = clang++
CXX17 = clang++
CXXFLAGS = -O2 -march=native
CXX17FLAGS = -O2 -march=native
