#include "cdt_build.h"

#include "r_access.h"

#include <cmath>
#include <string>

namespace korvane
{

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
    cdt.insertVertices(points);
    if(segments.empty())
    {
        cdt.eraseSuperTriangle();
        return;
    }
    cdt.insertEdges(segments);
    cdt.eraseOuterTrianglesAndHoles();
}

} // namespace korvane
