// Ruppert-style quality refinement on top of CDT.
//
// Every pass builds a fresh triangulation from the point and segment lists,
// exactly as cpp_triangulate does, examines it, changes the lists and
// discards it; which triangle gets refined therefore follows CDT's triangle
// order. The lists only grow by appending (a split segment is overwritten by
// its first piece), so point indices never change.
#include "exact_trig.h"
#include "mesh_cdt.h"
#include "mesh_geometry.h"
#include "mesh_result.h"
#include "routines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace korvane
{
namespace
{

typedef CDT::V2d<double> Point;

const double pi = 3.141592653589793;
const int rejection_limit = 201;
const std::size_t no_point = std::numeric_limits<std::size_t>::max();

struct Settings
{
    double min_angle;
    double max_area;
    int max_steiner;
    double min_dist;
    double theta;       // min_angle in radians
    double offcenter_t; // off-center offset per unit of the shortest side
    double d2;          // squared proximity radius
};

// Per-segment facts that stay true while the segment and the points exist:
// points are never moved or removed and a segment only changes by a split,
// which resets its entry.
struct SegmentState
{
    bool encroached;     // some vertex below `checked` (not an end) encroaches
    bool unsplittable;   // its midpoint's first too-close point is an end
    std::size_t checked; // points already tested against it
};

struct Refinement
{
    PointList points;
    SegmentList segments;
    SegmentList boundary; // the input segments, the polygon of the inside test
    std::vector<SegmentState> state;
    int n_steiner;
};

enum PassOutcome
{
    pass_finished, // no triangles or no bad triangle: the loop ends
    pass_success,
    pass_rejected
};

Settings make_settings(
    double min_angle,
    double max_area,
    int max_steiner,
    double min_dist)
{
    Settings s;
    s.min_angle = min_angle;
    s.max_area = max_area;
    s.max_steiner = max_steiner;
    s.min_dist = min_dist;
    s.theta = (pi * min_angle) / 180;
    const double c = korvane::exact_trig::cos_radians(s.theta);
    s.offcenter_t = c >= 1 ? 0 : offcentre_factor(c);
    s.d2 = min_dist * min_dist;
    return s;
}

// Within the proximity radius. A point at the very place of another is
// always too close: CDT refuses duplicate vertices, so with a radius of 0
// appending it would only make the next build fail.
inline bool too_close(const Point& p, const Point& q, double d2)
{
    return dist2(p, q) < d2 || (p.x - q.x == 0 && p.y - q.y == 0);
}

std::size_t first_too_close(const PointList& points, const Point& p, double d2)
{
    for(std::size_t i = 0; i < points.size(); ++i)
        if(too_close(p, points[i], d2))
            return i;
    return no_point;
}

const SegmentState fresh_segment = {false, false, 0};

// Midpoint split of segment s. Returns whether the segment list changed.
bool split_segment(Refinement& r, std::size_t s, const Settings& settings)
{
    if(r.state[s].unsplittable)
        return false;
    const CDT::VertInd a = r.segments[s].v1();
    const CDT::VertInd b = r.segments[s].v2();
    const Point& pa = r.points[a];
    const Point& pb = r.points[b];
    const Point mid((pa.x + pb.x) * 0.5, (pa.y + pb.y) * 0.5);
    const std::size_t e = first_too_close(r.points, mid, settings.d2);
    CDT::VertInd at;
    if(e == no_point)
    {
        at = static_cast<CDT::VertInd>(r.points.size());
        r.points.push_back(mid);
        ++r.n_steiner;
    }
    else if(e == a || e == b)
    {
        // Points are only appended, so e stays the first too-close point.
        r.state[s].unsplittable = true;
        return false;
    }
    else
        at = static_cast<CDT::VertInd>(e);
    r.segments[s] = CDT::Edge(a, at);
    r.state[s] = fresh_segment;
    r.segments.push_back(CDT::Edge(at, b));
    r.state.push_back(fresh_segment);
    return true;
}

// Tests each segment not yet known to be encroached against the points
// added since it was last looked at.
void update_encroachment(Refinement& r)
{
    const std::size_t n_points = r.points.size();
    for(std::size_t s = 0; s < r.segments.size(); ++s)
    {
        SegmentState& state = r.state[s];
        if(state.encroached || state.checked == n_points)
            continue;
        const CDT::VertInd a = r.segments[s].v1();
        const CDT::VertInd b = r.segments[s].v2();
        const Point& pa = r.points[a];
        const Point& pb = r.points[b];
        for(std::size_t v = state.checked; v < n_points && !state.encroached; ++v)
            state.encroached = v != a && v != b && encroaches(pa, pb, r.points[v]);
        state.checked = n_points;
    }
}

// Splits the first segment encroached by a vertex that can be split.
bool split_first_encroached(Refinement& r, const Settings& settings)
{
    update_encroachment(r);
    const std::size_t n_segments = r.segments.size();
    for(std::size_t s = 0; s < n_segments; ++s)
        if(r.state[s].encroached && split_segment(r, s, settings))
            return true;
    return false;
}

inline double length(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

inline double clamp_cosine(double c)
{
    return c < -1 ? -1 : (c > 1 ? 1 : c);
}

// A cosine bound below which no smallest angle can come out under `limit`.
// Between the two, arccos falls by at least 1e-6 - 2e-8 (its worst slope sits
// at +-1, where a rounding error of cos moves it by at most 2e-8), far more
// than any rounding error of acos, so skipping is exact. No bound (-2) where
// limit + 1e-6 reaches pi.
double cosine_bound(double limit)
{
    const double eta = 1e-6;
    return limit + eta < pi ? std::cos(limit + eta) : -2;
}

// The bad triangle with the smallest angle; ties go to the earlier triangle.
// Returns CDT::noNeighbor when there is none. The arccosines, the costly part,
// are only taken where the cosines allow an angle below the current limit.
CDT::TriInd worst_bad_triangle(const CdtTriangulation& cdt, const Settings& settings)
{
    const bool angle_on = settings.min_angle > 0;
    const bool area_on = settings.max_area > 0;
    double best = pi;
    double bound_best = cosine_bound(best);
    double bound_both = cosine_bound(std::min(settings.theta, best));
    CDT::TriInd chosen = CDT::noNeighbor;
    const std::vector<Point>& v = cdt.vertices;
    for(std::size_t t = 0; t < cdt.triangles.size(); ++t)
    {
        const CDT::VerticesArr3& tv = cdt.triangles[t].vertices;
        const Point& p0 = v[tv[0]];
        const Point& p1 = v[tv[1]];
        const Point& p2 = v[tv[2]];
        const double e01 = length(p1.x - p0.x, p1.y - p0.y);
        const double e12 = length(p2.x - p1.x, p2.y - p1.y);
        const double e20 = length(p0.x - p2.x, p0.y - p2.y);
        if(e01 < 1e-15 || e12 < 1e-15 || e20 < 1e-15)
            continue;
        const double area = 0.5 * std::abs((p2.y - p0.y) * (p1.x - p0.x) -
                                           (p2.x - p0.x) * (p1.y - p0.y));
        const bool area_bad = area_on && area > settings.max_area;
        if(!area_bad && !angle_on)
            continue;
        const double limit = area_bad ? best : std::min(settings.theta, best);
        if(!(limit > 0))
            continue; // arccosines are never negative
        const double bound = area_bad ? bound_best : bound_both;
        const double c2 = clamp_cosine(
            (e12 * e12 + e20 * e20 - e01 * e01) / (2 * e12 * e20));
        const double c0 = clamp_cosine(
            (e20 * e20 + e01 * e01 - e12 * e12) / (2 * e01 * e20));
        const double c1 = clamp_cosine(
            (e01 * e01 + e12 * e12 - e20 * e20) / (2 * e01 * e12));
        if(c2 < bound && c0 < bound && c1 < bound)
            continue;
        const double m =
            std::min(std::min(std::acos(c2), std::acos(c0)), std::acos(c1));
        const bool bad = (angle_on && m < settings.theta) || area_bad;
        if(bad && m < best)
        {
            best = m;
            chosen = static_cast<CDT::TriInd>(t);
            bound_best = cosine_bound(best);
            bound_both = cosine_bound(std::min(settings.theta, best));
        }
    }
    return chosen;
}

Point centroid(const Point& p0, const Point& p1, const Point& p2)
{
    return Point((p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3);
}

// The circumcenter, or the off-center on the bisector of the shortest side
// when that lies closer to the side's reference corner.
Point place_point(
    const Point& p0,
    const Point& p1,
    const Point& p2,
    double t)
{
    const double bx = p1.x - p0.x;
    const double by = p1.y - p0.y;
    const double cx = p2.x - p0.x;
    const double cy = p2.y - p0.y;
    const double d = 2 * (bx * cy - by * cx);
    if(std::abs(d) < 1e-30)
        return centroid(p0, p1, p2);
    Offset u = circumcentre(bx, by, cx, cy, d);
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    const double l12 = (p1.x - p2.x) * (p1.x - p2.x) +
                       (p1.y - p2.y) * (p1.y - p2.y);
    if(b2 <= c2 && b2 <= l12)
    {
        const Offset q = offcentre(bx, by, t);
        if(nearer(q, u))
            u = q;
    }
    else if(c2 <= l12)
    {
        // side p0 -> p2 has the triangle on its right
        const Offset q = offcentre(cx, cy, -t);
        if(nearer(q, u))
            u = q;
    }
    else
    {
        const Offset q = offcentre(p2.x - p1.x, p2.y - p1.y, t);
        const Offset from_p1 = {u.x - bx, u.y - by};
        if(nearer(q, from_p1))
            u = Offset{bx + q.x, by + q.y};
    }
    return Point(p0.x + u.x, p0.y + u.y);
}

// Crossing parity of a ray towards +x against the boundary segments.
bool inside(const Refinement& r, const Point& q)
{
    bool odd = false;
    for(std::size_t i = 0; i < r.boundary.size(); ++i)
    {
        const Point& a = r.points[r.boundary[i].v1()];
        const Point& b = r.points[r.boundary[i].v2()];
        if(((a.y <= q.y && q.y < b.y) || (b.y <= q.y && q.y < a.y)) &&
           a.x + (q.y - a.y) / (b.y - a.y) * (b.x - a.x) > q.x)
            odd = !odd;
    }
    return odd;
}

// Moves an outside point toward the centroid c by bisection. Returns false
// when the point would have to come within 1% of the way from c.
bool pull_back(const Refinement& r, const Point& c, Point& p)
{
    double lo = 0;
    double hi = 1;
    for(int i = 0; i < 20; ++i)
    {
        const double g = (lo + hi) / 2;
        const Point q(c.x + g * (p.x - c.x), c.y + g * (p.y - c.y));
        if(inside(r, q))
            lo = g;
        else
            hi = g;
    }
    if(!(lo > 0.01))
        return false;
    p = Point(c.x + lo * (p.x - c.x), c.y + lo * (p.y - c.y));
    return true;
}

// The quality phase's protection of the constraint segments: splits the
// segments that p encroaches, or keeps p inside the boundary polygon.
// Returns pass_finished when p may go on to the proximity test.
PassOutcome protect_segments(
    Refinement& r,
    const Settings& settings,
    const Point& c,
    Point& p)
{
    std::vector<std::size_t> hit;
    for(std::size_t s = 0; s < r.segments.size(); ++s)
        if(encroaches(r.points[r.segments[s].v1()], r.points[r.segments[s].v2()], p))
            hit.push_back(s);
    if(!hit.empty())
    {
        bool changed = false;
        for(std::size_t i = 0; i < hit.size() && r.n_steiner < settings.max_steiner;
            ++i)
            changed = split_segment(r, hit[i], settings) || changed;
        return changed ? pass_success : pass_rejected;
    }
    if(!inside(r, p) && !pull_back(r, c, p))
        return pass_rejected;
    return pass_finished;
}

void copy_new_vertices(const CdtTriangulation& cdt, PointList& points)
{
    for(std::size_t i = points.size(); i < cdt.vertices.size(); ++i)
        points.push_back(cdt.vertices[i]);
}

PassOutcome run_pass(Refinement& r, const Settings& settings, bool& copied_vertices)
{
    CdtTriangulation cdt = make_triangulation(settings.min_dist);
    insert_and_finalize(cdt, r.points, r.segments);
    if(cdt.triangles.empty())
        return pass_finished;
    const std::size_t n_before = r.points.size();
    copy_new_vertices(cdt, r.points);
    copied_vertices = r.points.size() > n_before;
    if(!r.boundary.empty() && split_first_encroached(r, settings))
        return pass_success;

    const CDT::TriInd worst = worst_bad_triangle(cdt, settings);
    if(worst == CDT::noNeighbor)
        return pass_finished;
    const CDT::VerticesArr3& tv = cdt.triangles[worst].vertices;
    const Point p0 = cdt.vertices[tv[0]];
    const Point p1 = cdt.vertices[tv[1]];
    const Point p2 = cdt.vertices[tv[2]];
    Point p = place_point(p0, p1, p2, settings.offcenter_t);
    if(!r.boundary.empty())
    {
        const PassOutcome o = protect_segments(r, settings, centroid(p0, p1, p2), p);
        if(o != pass_finished)
            return o;
    }
    if(first_too_close(r.points, p, settings.d2) != no_point)
        return pass_rejected;
    r.points.push_back(p);
    ++r.n_steiner;
    return pass_success;
}

void refine(Refinement& r, const Settings& settings)
{
    const std::int64_t pass_limit = 3 * static_cast<std::int64_t>(settings.max_steiner);
    std::int64_t passes = 0;
    int rejections = 0;
    while(r.n_steiner < settings.max_steiner)
    {
        Rcpp::checkUserInterrupt();
        bool copied_vertices = false;
        const PassOutcome outcome = run_pass(r, settings, copied_vertices);
        if(outcome == pass_finished || ++passes == pass_limit)
            break;
        if(outcome == pass_success)
        {
            rejections = 0;
            continue;
        }
        // A rejected pass that took no new vertex from CDT left both lists
        // as they were, so every pass up to the limits would repeat it.
        if(++rejections == rejection_limit || !copied_vertices)
            break;
    }
}

} // namespace
} // namespace korvane

Rcpp::List cpp_ruppert_refine(
    Rcpp::NumericMatrix points,
    Rcpp::Nullable<Rcpp::IntegerMatrix> edges,
    double min_angle,
    double max_area,
    int max_steiner,
    double min_dist)
{
    using namespace korvane;
    const int n = points.nrow();
    if(n < 3)
        Rcpp::stop("Need at least 3 points for triangulation");

    const Settings settings = make_settings(min_angle, max_area, max_steiner, min_dist);
    Refinement r;
    r.points = read_points(points);
    r.segments = read_segments(edges, n);
    // CDT reads min_dist only while it inserts constraint edges; the
    // refinement's own radius is its square.
    if(!r.segments.empty())
        check_min_dist(min_dist);
    r.boundary = r.segments;
    r.state.assign(r.segments.size(), fresh_segment);
    r.n_steiner = 0;
    if(max_steiner >= 1)
        refine(r, settings);

    CdtTriangulation cdt = make_triangulation(min_dist);
    insert_and_finalize(cdt, r.points, r.segments);
    Rcpp::List result = build_mesh_result(cdt);
    result["n_input_points"] = n;
    result["n_steiner"] = r.n_steiner;
    return result;
}
