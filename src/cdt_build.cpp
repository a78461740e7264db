#include "cdt_build.h"

#include "r_access.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace korvane
{

namespace
{

// CDT's predicates and super-triangle overflow or underflow far from unit
// scale: coordinates near 1e154 crash it and a point set of extent 1e-100
// with constraint edges makes it loop for ever. Points whose largest
// magnitude lies outside [2^-64, 2^64] are therefore handed over multiplied
// by a power of two (exact), and the coordinates are put back afterwards.
// Returns the binary exponent to scale by (0: leave the points alone).
int scale_exponent(const PointList& points)
{
    double largest = 0;
    for(const CDT::V2d<double>& p : points)
    {
        if(!std::isfinite(p.x) || !std::isfinite(p.y))
            Rcpp::stop("a point with a NA, NaN or infinite coordinate cannot be triangulated");
        largest = std::max(largest, std::max(std::fabs(p.x), std::fabs(p.y)));
    }
    if(largest == 0)
        return 0;
    const int e = std::ilogb(largest);
    return (e < -64 || e > 64) ? -e : 0;
}

// Scaled copy; magnitudes that would fall below 2^-600 of the largest are
// flushed to zero so that no coordinate becomes subnormal.
PointList scaled_points(const PointList& points, int e)
{
    const double floor = std::ldexp(1.0, -600);
    PointList scaled;
    scaled.reserve(points.size());
    for(const CDT::V2d<double>& p : points)
    {
        double x = std::ldexp(p.x, e);
        double y = std::ldexp(p.y, e);
        if(std::fabs(x) < floor)
            x = 0;
        if(std::fabs(y) < floor)
            y = 0;
        scaled.push_back(CDT::V2d<double>(x, y));
    }
    return scaled;
}

} // namespace

void check_min_dist(double min_dist)
{
    // A negative distance makes CDT's edge insertion loop for ever.
    if(!(min_dist >= 0))
    {
        std::ostringstream value;
        value << min_dist;
        Rcpp::stop("min_dist must be a number >= 0, not " + value.str());
    }
}

PointList read_points(const Rcpp::NumericMatrix& points)
{
    const R_xlen_t n = points.nrow();
    PointList list;
    list.reserve(n);
    for(R_xlen_t i = 0; i < n; ++i)
        list.push_back(CDT::V2d<double>(
            at_checked(points, i), at_checked(points, i + n)));
    if(n > 0 && points.ncol() < 2)
        Rcpp::stop(
            "points must have 2 columns (x and y); it has " +
            std::to_string(points.ncol()));
    for(R_xlen_t i = 0; i < n; ++i)
        if(!std::isfinite(list[i].x) || !std::isfinite(list[i].y))
            Rcpp::stop(
                "points: row " + std::to_string(i + 1) +
                " has a coordinate that is NA, NaN or infinite");
    return list;
}

SegmentList read_segments(
    const Rcpp::Nullable<Rcpp::IntegerMatrix>& edges,
    int n_points)
{
    SegmentList list;
    if(edges.isNull())
        return list;
    const Rcpp::IntegerMatrix m(edges.get());
    const R_xlen_t n = m.nrow();
    std::vector<int> ends(2 * n);
    for(R_xlen_t l = 0; l < n; ++l)
    {
        ends[2 * l] = at_checked(m, l);
        ends[2 * l + 1] = at_checked(m, l + n);
    }
    if(n > 0 && m.ncol() < 2)
        Rcpp::stop(
            "edges must have 2 columns (vertex numbers); it has " +
            std::to_string(m.ncol()));
    list.reserve(n);
    for(R_xlen_t l = 0; l < n; ++l)
    {
        const int a = ends[2 * l];
        const int b = ends[2 * l + 1];
        if(a == NA_INTEGER || a < 1 || a > n_points)
            stop_bad_vertex_number("edges", l, a, n_points);
        if(b == NA_INTEGER || b < 1 || b > n_points)
            stop_bad_vertex_number("edges", l, b, n_points);
        list.push_back(CDT::Edge(
            static_cast<CDT::VertInd>(a - 1),
            static_cast<CDT::VertInd>(b - 1)));
    }
    return list;
}

void insert_and_finalize(
    CdtTriangulation& cdt,
    const PointList& points,
    const SegmentList& segments)
{
    const int e = scale_exponent(points);
    cdt.insertVertices(e == 0 ? points : scaled_points(points, e));
    if(segments.empty())
        cdt.eraseSuperTriangle();
    else
    {
        cdt.insertEdges(segments);
        cdt.eraseOuterTrianglesAndHoles();
    }
    if(e == 0)
        return;
    // Input points keep their indices; CDT's own vertices (crossings) follow.
    for(std::size_t i = 0; i < cdt.vertices.size(); ++i)
        cdt.vertices[i] = i < points.size()
            ? points[i]
            : CDT::V2d<double>(std::ldexp(cdt.vertices[i].x, -e),
                               std::ldexp(cdt.vertices[i].y, -e));
}

} // namespace korvane
