// The one way a CDT triangulation is built from point and segment lists.
// Used by cpp_triangulate and, once per pass, by cpp_ruppert_refine.
#ifndef KORVANE_CDT_BUILD_H
#define KORVANE_CDT_BUILD_H

#include <Rcpp.h>

#include <CDT.h>

#include <vector>

namespace korvane
{

typedef CDT::Triangulation<double, CDT::LocatorKDTree<double, 32, 32, 32> >
    CdtTriangulation;
typedef std::vector<CDT::V2d<double> > PointList;
typedef std::vector<CDT::Edge> SegmentList;

// Points from the first two columns of `points` (column-major, checked reads).
// Stops when a coordinate is NA, NaN or infinite, or the matrix has fewer than
// two columns (after the reads of the missing column have warned).
PointList read_points(const Rcpp::NumericMatrix& points);

// Constraint edges from columns 1 and 2 (1-based vertex numbers) as 0-based
// CDT edges, smaller index first. NULL and a matrix without rows give an empty
// list. Stops for vertex numbers outside 1..n_points or NA, and for a matrix
// with fewer than two columns.
SegmentList read_segments(
    const Rcpp::Nullable<Rcpp::IntegerMatrix>& edges,
    int n_points);

// Stops unless min_dist is a number >= 0 (NaN included).
void check_min_dist(double min_dist);

inline CdtTriangulation make_triangulation(double min_dist)
{
    return CdtTriangulation(
        CDT::VertexInsertionOrder::Auto,
        CDT::IntersectingConstraintEdges::TryResolve,
        min_dist);
}

// The frame in which CDT gets the points: caller's coordinates times a power
// of two chosen from the largest magnitude (see cdt_build.cpp for why).
struct CdtFrame
{
    int exponent; // CDT coordinate = caller's coordinate * 2^exponent
    double floor; // caller's magnitudes below this become 0
    bool changes_points;
};
CdtFrame cdt_frame(const PointList& points);
double to_cdt(double c, const CdtFrame& f);
PointList to_cdt(const PointList& points, const CdtFrame& f);

// Inserts all points, then either the segments followed by
// eraseOuterTrianglesAndHoles, or (no segments) eraseSuperTriangle.
// Stops for a non-finite point. Works at any scale: far from unit scale the
// points are inserted rescaled and cdt.vertices is put back in the caller's
// coordinates before it returns.
void insert_and_finalize(
    CdtTriangulation& cdt,
    const PointList& points,
    const SegmentList& segments);

} // namespace korvane

#endif
