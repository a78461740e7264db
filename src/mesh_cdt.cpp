#include "mesh_cdt.h"

#include "messages.h"
#include "r_access.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace korvane
{

// CDT's predicates (orientation, in-circle) are exact only while no product
// they form overflows or underflows; products go up to the fourth degree in
// the coordinates. Every coordinate, difference and product they handle is a
// whole multiple of q, q^2, ... q^4, where q = 2^(e - 52) and 2^e is the
// smallest nonzero coordinate magnitude. While q^4 is at least 2^-1074, the
// smallest double step, nothing is lost to underflow: that holds for
// e >= -216. Past it CDT gives wrong triangulations (a jittered grid at 2^-260
// beside points at 1 already does), reports duplicates where there are none
// (random points at 2^-700 beside points at 1) or, as the robustness suite
// found, loops for ever; points near 1e154 overflow and crash it. So CDT gets
// the points multiplied by a power of two (exact) that brings every nonzero
// magnitude into [2^-200, 2^200], a margin on both sides. The multiplier is 1
// where that holds already and the largest magnitude lies in [2^-64, 2^64];
// otherwise it brings the largest magnitude to [1, 2), or higher where the
// smallest would fall below 2^-200. A set whose nonzero magnitudes span
// more than 2^400 has no such multiplier and is refused: moving its smallest
// coordinates to 0 would change the input silently.
namespace
{

const int exact_low = -200;
const int exact_high = 200;

double largest_magnitude(const CDT::V2d<double>& p)
{
    return std::max(std::fabs(p.x), std::fabs(p.y));
}

// The smaller nonzero coordinate magnitude of p; 0 at the origin.
double smallest_magnitude(const CDT::V2d<double>& p)
{
    const double x = std::fabs(p.x);
    const double y = std::fabs(p.y);
    return x == 0 ? y : y == 0 ? x : std::min(x, y);
}

} // namespace

namespace
{

struct Magnitudes
{
    int e_large, e_small; // ilogb of the largest and the smallest nonzero magnitude
    bool zero;            // every coordinate is 0
};

Magnitudes magnitudes(const PointList& points)
{
    std::size_t i_large = 0;
    std::size_t i_small = 0;
    double large = 0;
    double small = 0;
    for(std::size_t i = 0; i < points.size(); ++i)
    {
        const CDT::V2d<double>& p = points[i];
        if(!std::isfinite(p.x) || !std::isfinite(p.y))
            Rcpp::stop("a point with a NA, NaN or infinite coordinate cannot be triangulated");
        const double l = largest_magnitude(p);
        const double s = smallest_magnitude(p);
        if(l > large)
        {
            large = l;
            i_large = i;
        }
        if(s > 0 && (small == 0 || s < small))
        {
            small = s;
            i_small = i;
        }
    }
    Magnitudes m = {0, 0, large == 0};
    if(m.zero)
        return m;
    m.e_large = std::ilogb(large);
    m.e_small = std::ilogb(small);
    if(m.e_large - m.e_small > exact_high - exact_low)
        Rcpp::stop(
            "points: row " + std::to_string(i_small + 1) + " has a coordinate of magnitude " +
            number(small) + ", too small beside the magnitude " +
            number(large) + " in row " + std::to_string(i_large + 1) +
            ": for an exact triangulation nonzero coordinate magnitudes may differ by a"
            " factor of at most about 2^" + std::to_string(exact_high - exact_low) + " (1e120)");
    return m;
}

} // namespace

Box bounding_box(const PointList& points)
{
    Box b = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    for(const CDT::V2d<double>& p : points)
    {
        b.xmin = std::min(b.xmin, p.x);
        b.xmax = std::max(b.xmax, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

namespace
{

// The one rule for the multiplier's exponent: `wanted`, moved as little as
// needed to keep every nonzero magnitude within [2^exact_low, 2^exact_high]
// (magnitudes() has refused the sets for which no exponent does).
int exact_exponent(const Magnitudes& m, int wanted)
{
    if(m.e_small + wanted < exact_low)
        return exact_low - m.e_small;
    if(m.e_large + wanted > exact_high)
        return exact_high - m.e_large;
    return wanted;
}

} // namespace

CdtFrame unit_frame(const PointList& points)
{
    const Magnitudes m = magnitudes(points);
    if(m.zero)
        return CdtFrame{0};
    const Box b = bounding_box(points);
    const double extent = std::max(b.xmax - b.xmin, b.ymax - b.ymin);
    return CdtFrame{exact_exponent(m, extent > 0 && std::isfinite(extent) ? -std::ilogb(extent) : -m.e_large)};
}

CdtFrame cdt_frame(const PointList& points)
{
    const Magnitudes m = magnitudes(points);
    // points already within the limits, at a moderate scale, are left as given
    if(m.zero || (m.e_large >= -64 && m.e_large <= 64 && m.e_small >= exact_low))
        return CdtFrame{0};
    return CdtFrame{exact_exponent(m, -m.e_large)};
}

PointList to_cdt(const PointList& points, const CdtFrame& f)
{
    const PowerOfTwo scale(f.exponent);
    PointList out;
    out.reserve(points.size());
    for(const CDT::V2d<double>& p : points)
        out.push_back(CDT::V2d<double>(scale(p.x), scale(p.y)));
    return out;
}

std::vector<Group> read_groups(const Rcpp::IntegerVector& kind, const Rcpp::CharacterVector& name)
{
    if(kind.size() != name.size())
        Rcpp::stop("group_kind and group_name must have the same length");
    std::vector<Group> groups(kind.size());
    for(R_xlen_t g = 0; g < kind.size(); ++g)
    {
        if(kind[g] == NA_INTEGER || kind[g] < OUTER_RING || kind[g] > BARRIER_HOLE)
            Rcpp::stop("group_kind: value " + std::to_string(g + 1) + " must be 1 to 6");
        groups[g].kind = kind[g];
        groups[g].name = Rcpp::as<std::string>(name[g]);
    }
    return groups;
}

std::vector<GroupedSegment> read_grouped_segments(
    const Rcpp::IntegerMatrix& segments,
    const Rcpp::IntegerVector& group,
    int n_points,
    int n_groups)
{
    const R_xlen_t m = segments.nrow();
    if(m > 0 && segments.ncol() != 2)
        Rcpp::stop("segments must have 2 columns (vertex numbers); it has " +
                   std::to_string(segments.ncol()));
    if(group.size() != m)
        Rcpp::stop("segment_group must have one value per segment (" + std::to_string(m) +
                   "); it has " + std::to_string(group.size()));
    validate_vertex_numbers(segments, 2, n_points, "segments");
    std::vector<GroupedSegment> out(m);
    for(R_xlen_t l = 0; l < m; ++l)
    {
        const int g = group[l];
        if(g == NA_INTEGER || g < 1 || g > n_groups)
            Rcpp::stop("segment_group: value " + std::to_string(l + 1) + " must lie in 1.." +
                       std::to_string(n_groups));
        out[l].a = segments[l] - 1;
        out[l].b = segments[l + m] - 1;
        out[l].group = g - 1;
    }
    return out;
}

void check_min_dist(double min_dist)
{
    // A negative distance makes CDT's edge insertion loop for ever.
    if(!(min_dist >= 0))
        Rcpp::stop("min_dist must be a number >= 0, not " + number(min_dist));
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
    cdt.insertVertices(frame.exponent != 0 ? to_cdt(points, frame) : points);
    if(segments.empty())
        cdt.eraseSuperTriangle();
    else
    {
        cdt.insertEdges(segments);
        cdt.eraseOuterTrianglesAndHoles();
    }
    if(frame.exponent == 0)
        return;
    // Input points keep their indices; CDT's own vertices (crossings) follow.
    const PowerOfTwo back(-frame.exponent);
    for(std::size_t i = 0; i < cdt.vertices.size(); ++i)
        cdt.vertices[i] = i < points.size()
            ? points[i]
            : CDT::V2d<double>(back(cdt.vertices[i].x), back(cdt.vertices[i].y));
}

void insert_points(CdtTriangulation& cdt, const PointList& points)
{
    const CdtFrame frame = cdt_frame(points);
    cdt.insertVertices(frame.exponent != 0 ? to_cdt(points, frame) : points);
    if(frame.exponent != 0)
        std::copy(points.begin(), points.end(), cdt.vertices.begin() + CDT::nSuperTriVerts);
}

Triangulated take_without_super_triangle(CdtTriangulation& cdt)
{
    Triangulated out;
    out.vertices.swap(cdt.vertices);
    out.vertices.erase(out.vertices.begin(), out.vertices.begin() + CDT::nSuperTriVerts);
    CDT::TriangleVec& tris = out.triangles;
    tris.swap(cdt.triangles);
    std::vector<CDT::TriInd> index(tris.size(), CDT::noNeighbor);
    std::size_t n = 0;
    for(std::size_t t = 0; t < tris.size(); ++t)
        if(!CDT::touchesSuperTriangle(tris[t]))
        {
            index[t] = static_cast<CDT::TriInd>(n);
            tris[n++] = tris[t];
        }
    tris.resize(n);
    for(CDT::Triangle& t : tris)
        for(int i = 0; i < 3; ++i)
        {
            t.vertices[i] -= CDT::nSuperTriVerts;
            if(t.neighbors[i] != CDT::noNeighbor)
                t.neighbors[i] = index[t.neighbors[i]];
        }
    return out;
}

} // namespace korvane
