#include "cdt_build.h"

#include "r_access.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace korvane
{

// CDT's exact predicates hold only while no product of coordinate
// differences overflows or underflows. Far from unit scale they do: points
// near 1e154 crash CDT, a point set of extent 1e-100 with constraint edges
// makes it loop for ever, and so does a point set whose coordinates span more
// than about 1e70 (a cluster at 1e-90 beside a point at 1). So CDT gets the
// points multiplied by a power of two (exact) that brings the largest
// magnitude near 1 when it lies outside [2^-64, 2^64], with every coordinate
// below 2^-128 of the largest magnitude set to 0: points that close to the
// origin, relative to the set, become one point and CDT reports a duplicate.
CdtFrame cdt_frame(const PointList& points)
{
    double largest = 0;
    for(const CDT::V2d<double>& p : points)
    {
        if(!std::isfinite(p.x) || !std::isfinite(p.y))
            Rcpp::stop("a point with a NA, NaN or infinite coordinate cannot be triangulated");
        largest = std::max(largest, std::max(std::fabs(p.x), std::fabs(p.y)));
    }
    CdtFrame f = {0, 0, false};
    if(largest == 0)
        return f;
    const int e = std::ilogb(largest);
    f.exponent = (e < -64 || e > 64) ? -e : 0;
    f.floor = std::ldexp(1.0, e - 128);
    f.changes_points = f.exponent != 0;
    for(const CDT::V2d<double>& p : points)
        if((p.x != 0 && std::fabs(p.x) < f.floor) || (p.y != 0 && std::fabs(p.y) < f.floor))
            f.changes_points = true;
    return f;
}

double to_cdt(double c, const CdtFrame& f)
{
    return std::fabs(c) < f.floor ? 0 : std::ldexp(c, f.exponent);
}

PointList to_cdt(const PointList& points, const CdtFrame& f)
{
    PointList out;
    out.reserve(points.size());
    for(const CDT::V2d<double>& p : points)
        out.push_back(CDT::V2d<double>(to_cdt(p.x, f), to_cdt(p.y, f)));
    return out;
}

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
    const CdtFrame frame = cdt_frame(points);
    cdt.insertVertices(frame.changes_points ? to_cdt(points, frame) : points);
    if(segments.empty())
        cdt.eraseSuperTriangle();
    else
    {
        cdt.insertEdges(segments);
        cdt.eraseOuterTrianglesAndHoles();
    }
    if(!frame.changes_points)
        return;
    // Input points keep their indices; CDT's own vertices (crossings) follow.
    const int e = frame.exponent;
    for(std::size_t i = 0; i < cdt.vertices.size(); ++i)
        cdt.vertices[i] = i < points.size()
            ? points[i]
            : CDT::V2d<double>(std::ldexp(cdt.vertices[i].x, -e),
                               std::ldexp(cdt.vertices[i].y, -e));
}

} // namespace korvane
