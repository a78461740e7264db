# Makevars for the GCC build with aggressive optimisation for this machine's
# processor (passed as R_MAKEVARS_USER by tools/crossbuild.sh).
CXX = g++
CXX17 = g++
CXXFLAGS = -O3 -march=native
CXX17FLAGS = -O3 -march=native
