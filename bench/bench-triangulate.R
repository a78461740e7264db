# Triangulating 10^6 random points: the registered routine against the bare
# CDT calls on the same points, both timed in this run.
#
# The bare side is compiled here with the same CDT headers and compiler
# flags; it times only the CDT constructor, insertVertices and
# eraseSuperTriangle (steady clock inside C++). The routine is timed from R
# around .Call, so its figure includes argument conversion, input checks and
# building the mesh result list. Goal: ratio at most 1.15.
# KORVANE_BENCH_SIZE=small triangulates 10^4 points.
source("bench/common.R")
suppressPackageStartupMessages(library(Rcpp))

cdt_dir <- Sys.getenv("CDT_INCLUDE_DIR", file.path(getwd(), ".deps/cdt/include"))
Sys.setenv(PKG_CPPFLAGS = sprintf('-I"%s"', cdt_dir))
sourceCpp(code = '
// [[Rcpp::plugins(cpp17)]]
#include <Rcpp.h>
#include <CDT.h>
#include <chrono>
// [[Rcpp::export]]
double bare_cdt_seconds(Rcpp::NumericMatrix p) {
    const int n = p.nrow();
    std::vector<CDT::V2d<double> > pts(n);
    for (int i = 0; i < n; ++i) pts[i] = CDT::V2d<double>(p[i], p[i + n]);
    const auto t0 = std::chrono::steady_clock::now();
    {
        CDT::Triangulation<double, CDT::LocatorKDTree<double, 32, 32, 32> > cdt(
            CDT::VertexInsertionOrder::Auto,
            CDT::IntersectingConstraintEdges::TryResolve, 0.0);
        cdt.insertVertices(pts);
        cdt.eraseSuperTriangle();
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}
')

set.seed(1)
n <- at_size(1e6, 1e4)
pts <- matrix(runif(2 * n), ncol = 2)

reps <- 5
load_before <- load_now()
bare <- full <- numeric(reps)
for (r in seq_len(reps)) { # interleaved, so drift hits both sides alike
  bare[r] <- bare_cdt_seconds(pts)
  full[r] <- system.time(cpp_triangulate(pts, NULL, 0))[["elapsed"]]
}
cat(sprintf("load before: %s, after: %s\n", load_before, load_now()))
cat(sprintf("points: %d, repetitions: %d (interleaved)\n", n, reps))
cat(sprintf("bare CDT calls:      median %.3f s\n", median(bare)))
cat(sprintf("registered routine:  median %.3f s\n", median(full)))
cat(sprintf("ratio routine/bare:  %.3f (goal <= 1.15)\n", median(full) / median(bare)))
