# Refining an L-shaped domain with a square hole to about 5,000 Steiner
# points: how much the refinement costs beyond the CDT builds it makes (one
# per pass and a final one). Goal: total / CDT builds at most 1.3.
#
# Method. The routine's own source (src/mesh_ruppert.cpp) is compiled here a second
# time, with the same CDT headers and compiler flags, in one translation unit
# that renames its two build calls, make_triangulation and
# insert_and_finalize, to wrappers that
#   - add the CPU time of each call to a counter (in-run figure), and
#   - record what each build was given: its point count (the point list only
#     grows by appending, so each build's points are a prefix of the last
#     build's) and a copy of its segment list.
# Nothing else changes, and the instrumented result must be identical to the
# registered routine's. Four figures come out of one run of this script:
#   total     the registered routine, timed from R around .Call;
#   total'    the instrumented routine, timed around the call in C++;
#   in-run    the time inside the build calls of that instrumented run;
#   replayed  the same sequence of builds (same point and segment lists,
#             same order) made again on their own, each timed from
#             construction to destruction.
# All are CPU times of the process (everything runs on R's main thread), so
# other work on a shared machine disturbs them less than wall-clock times.
# The in-run figure leaves each triangulation's destruction on the
# refinement's side, so total / in-run errs towards the refinement looking
# slower; total / replayed counts the whole life of every triangulation.
suppressPackageStartupMessages({
  library(korvane)
  library(Rcpp)
})

src_dir <- normalizePath("src")
cdt_dir <- Sys.getenv("CDT_INCLUDE_DIR", file.path(getwd(), ".deps/cdt/include"))
Sys.setenv(PKG_CPPFLAGS = sprintf('-I"%s" -I"%s"', cdt_dir, src_dir))
sourceCpp(code = '
// [[Rcpp::plugins(cpp17)]]
#include <Rcpp.h>
#include <ctime>
#include "mesh_cdt.h"

namespace korvane
{
namespace bench
{
double in_builds = 0;
PointList points;                  // every point a build was given, in order
std::vector<std::size_t> n_points; // point count of each build
std::vector<SegmentList> segments; // segment list of each build

double since(std::clock_t t0)
{
    return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

struct AddTime
{
    std::clock_t t0;
    ~AddTime() { in_builds += since(t0); }
};
} // namespace bench

inline CdtTriangulation timed_make_triangulation(double min_dist)
{
    const bench::AddTime timer = {std::clock()};
    return make_triangulation(min_dist);
}

inline void timed_insert_and_finalize(
    CdtTriangulation& cdt,
    const PointList& points,
    const SegmentList& segments)
{
    for(std::size_t i = bench::points.size(); i < points.size(); ++i)
        bench::points.push_back(points[i]);
    bench::n_points.push_back(points.size());
    bench::segments.push_back(segments);
    const bench::AddTime timer = {std::clock()};
    insert_and_finalize(cdt, points, segments);
}
} // namespace korvane

#define make_triangulation timed_make_triangulation
#define insert_and_finalize timed_insert_and_finalize
#include "mesh_ruppert.cpp"
#undef make_triangulation
#undef insert_and_finalize
#include "mesh_cdt.cpp"
#include "mesh_result.cpp"

// [[Rcpp::export]]
Rcpp::List instrumented_refine(
    Rcpp::NumericMatrix points,
    Rcpp::Nullable<Rcpp::IntegerMatrix> edges,
    double min_angle,
    double max_area,
    int max_steiner,
    double min_dist)
{
    using namespace korvane;
    bench::in_builds = 0;
    bench::points.clear();
    bench::n_points.clear();
    bench::segments.clear();
    const std::clock_t t0 = std::clock();
    Rcpp::List mesh = cpp_ruppert_refine(
        points, edges, min_angle, max_area, max_steiner, min_dist);
    const double total = bench::since(t0);
    return Rcpp::List::create(
        Rcpp::_["mesh"] = mesh,
        Rcpp::_["total"] = total,
        Rcpp::_["in_builds"] = bench::in_builds,
        Rcpp::_["builds"] = static_cast<double>(bench::n_points.size()));
}

// [[Rcpp::export]]
double replay_builds(double min_dist)
{
    using namespace korvane;
    PointList current;
    double seconds = 0;
    for(std::size_t k = 0; k < bench::n_points.size(); ++k)
    {
        current.assign(
            bench::points.begin(), bench::points.begin() + bench::n_points[k]);
        const std::clock_t t0 = std::clock();
        {
            CdtTriangulation cdt = make_triangulation(min_dist);
            insert_and_finalize(cdt, current, bench::segments[k]);
        }
        seconds += bench::since(t0);
    }
    return seconds;
}
')

outer <- rbind(c(0, 0), c(2, 0), c(2, 1), c(1, 1), c(1, 2), c(0, 2))
hole <- rbind(c(0.3, 0.3), c(0.3, 0.7), c(0.7, 0.7), c(0.7, 0.3))
ring <- function(idx) cbind(idx, c(idx[-1], idx[1]))
points <- rbind(outer, hole)
edges <- rbind(ring(1:6), ring(7:10))
args <- list(points, edges, min_angle = 25, max_area = 0.00046,
             max_steiner = 100000L, min_dist = 0)

routine <- korvane:::`_korvane_cpp_ruppert_refine`
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]
total <- cpu(system.time(mesh <- do.call(.Call, c(list(routine), args))))
inst <- do.call(instrumented_refine, unname(args))
stopifnot(identical(inst$mesh, mesh))
replayed <- replay_builds(args$min_dist)

cat(sprintf("Steiner points: %d, vertices: %d, triangles: %d, CDT builds: %d\n",
            mesh$n_steiner, mesh$n_vertices, mesh$n_triangles, inst$builds))
cat(sprintf("registered routine, total:          %.2f s CPU\n", total))
cat(sprintf("instrumented run, total':           %.2f s CPU\n", inst$total))
cat(sprintf("  inside its CDT build calls:       %.2f s CPU\n", inst$in_builds))
cat(sprintf("replayed CDT builds, same lists:    %.2f s CPU\n", replayed))
cat(sprintf("ratio total' / in-run builds:       %.3f (same run; goal <= 1.3)\n",
            inst$total / inst$in_builds))
cat(sprintf("ratio total / replayed builds:      %.3f (goal <= 1.3)\n",
            total / replayed))
