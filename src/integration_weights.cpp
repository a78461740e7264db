// Vertex weights w_i = integral of the hat function of vertex i over the
// part of each region (or line) inside the mesh, as triplets (region,
// vertex, weight): the planar routine for rings, the line routine for
// polylines, the sphere routine for rings of great-circle arcs.
#include "integration_clip.h"
#include "messages.h"
#include "r_access.h"
#include "routines.h"

#include <CDTUtils.h>
#include <predicates.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Turns regions into quadrature weights on a triangle mesh: each triangle a region touches
// receives three numbers, one per corner, that sum to the covered area or length. The polygon and
// sphere entry points check the R input, orient their rings so that holes count negative, and pass
// a coverage callback to a shared loop over regions and triangles. That loop asks the callback
// whether a triangle is outside, inside or partly covered, and converts moments into corner
// weights. The line entry point runs its own loop, clipping each segment to the triangles a grid
// proposes. In all three, input must be checked before it is used as an index, and triangle
// corners must run counterclockwise before anything is clipped against them.
CDT_ENSURE_PRECISE_MATH

namespace korvane
{

namespace
{

// Coverage beyond a triangle's area (or below zero) by more than this
// fraction of it means rings that overlap, not rounding.
const double overlap_fraction = 1e-6;

void check_finite(const Rcpp::NumericMatrix& m, int ncol, const char* arg)
{
    // The column count is checked first because callers index the matrix by hand as column-major
    // storage (row + column * nrow).
    if(m.ncol() != ncol)
        Rcpp::stop(std::string("`") + arg + "` must have " + std::to_string(ncol) + " columns.");
    // One flat pass over all columns; k % nrow recovers the row. With 4 rows and 2 columns, k = 5
    // is row 2 of the second column. With no rows the loop does not run, so the modulo never sees
    // 0. R's NA is a NaN and fails isfinite too.
    for(R_xlen_t k = 0; k < m.size(); ++k)
        if(!std::isfinite(m[k]))
            Rcpp::stop(std::string("`") + arg + "` has a missing or non-finite value in row " +
                       std::to_string(k % m.nrow() + 1) + ".");
}

// Piece k of a concatenated list: rows start[k] .. start[k + 1] - 1, each
// piece assigned to a group (region) 1..n_groups.
struct Pieces
{
    // `start` is 0-based and has one entry more than `group`; `group` stays 1-based as R gave it,
    // so users of it subtract 1.
    std::vector<int> start, group;

    Pieces(const Rcpp::IntegerVector& s, const Rcpp::IntegerVector& g, int n_rows, int n_groups,
           int min_size, const char* what)
    {
        // The length tests come first because the later ones read s[0] and the last element. No
        // pieces at all is accepted as starts {0} with 0 rows.
        if(s.size() != g.size() + 1 || s.size() < 1 || s[0] != 0 || s[s.size() - 1] != n_rows)
            Rcpp::stop(std::string("`") + what + "` starts must run from 0 to the number of rows, one more than the groups.");
        for(R_xlen_t k = 0; k < g.size(); ++k)
        {
            // The difference is taken in 64 bits so that far-apart starts cannot overflow int. A
            // positive min_size makes the starts strictly increasing, and as the first is 0 and
            // the last n_rows, every piece then lies within the rows.
            if(s[k + 1] == NA_INTEGER || static_cast<long long>(s[k + 1]) - s[k] < min_size)
                Rcpp::stop(std::string("`") + what + "` piece " + std::to_string(k + 1) +
                           " must have at least " + std::to_string(min_size) + " vertices.");
            if(g[k] == NA_INTEGER || g[k] < 1 || g[k] > n_groups)
                Rcpp::stop(std::string("`") + what + "` piece " + std::to_string(k + 1) +
                           " belongs to no region 1.." + std::to_string(n_groups) + ".");
        }
        start.assign(s.begin(), s.end());
        group.assign(g.begin(), g.end());
    }
    std::size_t size() const { return group.size(); }
};

std::string name_at(const Rcpp::CharacterVector& names, std::size_t k)
{
    // Falls back to the 1-based number when there are fewer names than pieces, so a message can
    // still point at the piece.
    return static_cast<R_xlen_t>(k) < names.size() ? std::string(names[k]) : std::to_string(k + 1);
}

std::vector<Tri> planar_triangles(const Rcpp::NumericMatrix& v, const Rcpp::IntegerMatrix& t)
{
    check_finite(v, 2, "vertices");
    if(t.ncol() != 3)
        Rcpp::stop("`triangles` must have 3 columns.");
    // Must run before the loop below, which uses the numbers as indices without a further check.
    validate_vertex_numbers(t, 3, v.nrow(), "triangles");
    const R_xlen_t n = v.nrow(), m = t.nrow();
    std::vector<Tri> tris(m);
    for(R_xlen_t k = 0; k < m; ++k)
    {
        // From here on vertices are 0-based; v[a] is the x column and v[a + n] the y column of
        // vertex a.
        const int a = t(k, 0) - 1, b = t(k, 1) - 1, c = t(k, 2) - 1;
        tris[k] = make_tri(Pt{v[a], v[a + n]}, Pt{v[b], v[b + n]}, Pt{v[c], v[c + n]}, a, b, c);
    }
    return tris;
}

struct Triplets
{
    // Parallel arrays, 0-based in both region and vertex. A (region, vertex) pair recurs once for
    // each triangle around the vertex that contributes, so a reader must sum duplicates.
    std::vector<int> i, j;
    std::vector<double> x;
    void add(int region, const Tri& t, const double w[3])
    {
        // Only positive weights are stored: a corner whose hat function is zero on the covered
        // part adds no entry, and a NaN would fail the test as well.
        for(int k = 0; k < 3; ++k)
            if(w[k] > 0)
            {
                i.push_back(region);
                j.push_back(t.id[k]);
                x.push_back(w[k]);
            }
    }
};

// Signed area of a closed polygon (shoelace about its first vertex).
double signed_area(const Polygon& p)
{
    Moments m;
    m.add(p, p[0]);
    return m.area;
}

// True when every vertex lies on the line through the first vertex and the
// first one apart from it (exactly).
bool on_one_line(const Polygon& p)
{
    // Leading copies of the first vertex are skipped because they define no direction. If all
    // vertices coincide, k reaches the size, the second loop does not run and the answer is true.
    std::size_t k = 1;
    while(k < p.size() && p[k].x == p[0].x && p[k].y == p[0].y)
        ++k;
    for(std::size_t j = k + 1; j < p.size(); ++j)
        if(predicates::orient2d(p[0].x, p[0].y, p[k].x, p[k].y, p[j].x, p[j].y) != 0)
            return false;
    return true;
}

// The triangles whose box meets b, in index order, to f: a scan of them all
// when b covers much of the mesh, else the grid's (built on first use)
// candidates, sorted. Both give the same triangles in the same order, so the
// weights (summed in that order) do not depend on which is taken.
class TrianglesInBox
{
public:
    // Keeps a reference to the triangles, so the vector must outlive this object and must not be
    // resized while it is in use.
    explicit TrianglesInBox(const std::vector<Tri>& tris) : tris_(tris)
    {
        // Starts inverted so that the first triangle sets all four sides. With no triangles it
        // stays inverted, the width is negative, and visit() takes the scan, which then finds
        // nothing.
        box_ = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for(const Tri& t : tris)
            box_ = Box{std::min(box_.x0, t.box.x0), std::min(box_.y0, t.box.y0),
                       std::max(box_.x1, t.box.x1), std::max(box_.y1, t.box.y1)};
    }
    template <class F> void visit(const Box& b, F f)
    {
        const double cut_w = std::max(0.0, std::min(b.x1, box_.x1) - std::max(b.x0, box_.x0));
        const double cut_h = std::max(0.0, std::min(b.y1, box_.y1) - std::max(b.y0, box_.y0));
        const double w = box_.x1 - box_.x0, h = box_.y1 - box_.y0;
        // Scans when the overlap is at least a quarter of the mesh box: on a 10 by 10 mesh an
        // overlap of 6 by 5 (30) scans, one of 4 by 5 (20) uses the grid. The negated comparisons
        // also send NaN and a mesh box without width or height to the scan.
        const bool most = !(cut_w * cut_h < 0.25 * w * h) || !(w > 0 && h > 0);
        if(most)
        {
            for(std::size_t k = 0; k < tris_.size(); ++k)
            {
                // Boxes that merely touch count as meeting, so a triangle sharing just an edge or
                // a point with b is still passed on for the exact decision.
                const Box& tb = tris_[k].box;
                if(!(tb.x1 < b.x0 || tb.x0 > b.x1 || tb.y1 < b.y0 || tb.y0 > b.y1))
                    f(static_cast<int>(k));
            }
            return;
        }
        if(!grid_)
            grid_.reset(new TriangleGrid(tris_));
        // The buffer is a member so its memory is reused between calls; f must therefore not call
        // visit() on the same object while it is being walked.
        found_.clear();
        grid_->visit(b, [&](int k) { found_.push_back(k); });
        std::sort(found_.begin(), found_.end());
        for(int k : found_)
            f(k);
    }

private:
    const std::vector<Tri>& tris_;
    Box box_;
    std::unique_ptr<TriangleGrid> grid_;
    std::vector<int> found_;
};

// Weights of every region over the triangles near it, in triangle order,
// from their coverage. With one region the weights are also summed per
// vertex (`weights`, in triplet order: what summing the triplets gives).
template <class CoverFn>
Rcpp::List region_weights(std::vector<Tri>& tris, int n_vertices, const std::vector<Box>& region_box,
                          const Rcpp::CharacterVector& region_name, CoverFn cover_of)
{
    TrianglesInBox near(tris);
    Triplets out;
    // Rcpp zero-fills these vectors, so the sums start at 0 and an empty region keeps 0 in
    // `inside`.
    Rcpp::NumericVector covered(tris.size());
    Rcpp::NumericVector inside(region_box.size());
    Rcpp::NumericVector triangle_area(tris.size());
    for(std::size_t k = 0; k < tris.size(); ++k)
        triangle_area[k] = tris[k].area;
    for(std::size_t r = 0; r < region_box.size(); ++r)
    {
        const Box& b = region_box[r];
        if(b.x0 > b.x1 || b.y0 > b.y1) // an empty region
            continue;
        near.visit(b, [&](int k) {
            const Tri& t = tris[k];
            Moments m;
            double w[3];
            // The callback's contract: return outside, inside or partial, and for partial fill m
            // with the covered area and first moments taken about t.p[0]. For the other two
            // results m is not read.
            const int how = cover_of(r, t, m);
            if(how == RegionTiling::outside)
                return;
            if(how == RegionTiling::inside)
            {
                m.area = t.area;
                // Each hat function integrates to a third of the area over a whole triangle, so an
                // area of 0.6 gives 0.2 per corner.
                w[0] = w[1] = w[2] = t.area / 3;
            }
            else
            {
                // With an area of 2 the covered part may run from -0.000002 to 2.000002. More
                // means rings of one region stacked on each other; less means a hole with no
                // polygon around it.
                if(m.area > t.area * (1 + overlap_fraction) || m.area < -t.area * overlap_fraction)
                    Rcpp::stop("`" + name_at(region_name, r) +
                               "` has rings that overlap (or a hole outside its polygon): triangle " +
                               std::to_string(k + 1) + " is covered " +
                               number(m.area / t.area) + " times.");
                barycentric_integrals(m, t, w);
                // The area is taken back from the weights, so that `covered` and `inside` add up
                // the same numbers.
                m.area = w[0] + w[1] + w[2];
            }
            // `covered` adds up over all regions, so where regions overlap each other it can
            // exceed the triangle's area; only overlap within one region is an error.
            covered[k] += m.area;
            inside[r] += w[0] + w[1] + w[2];
            out.add(static_cast<int>(r), t, w);
        });
    }
    Rcpp::List res = Rcpp::List::create(
        Rcpp::_["i"] = Rcpp::wrap(out.i), Rcpp::_["j"] = Rcpp::wrap(out.j),
        Rcpp::_["x"] = Rcpp::wrap(out.x), Rcpp::_["covered"] = covered,
        Rcpp::_["triangle_area"] = triangle_area, Rcpp::_["inside"] = inside);
    if(region_box.size() == 1)
    {
        Rcpp::NumericVector weights(n_vertices);
        for(std::size_t q = 0; q < out.x.size(); ++q)
            weights[out.j[q]] += out.x[q];
        res["weights"] = weights;
    }
    return res;
}

// 3-vectors for the sphere routine.
struct V3
{
    double x, y, z;
};
inline V3 sub(const V3& a, const V3& b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3& a, const V3& b)
{
    return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 scale(const V3& a, double s) { return V3{a.x * s, a.y * s, a.z * s}; }
// Divides by the length, so a must not be zero; callers rule that out beforehand.
inline V3 unit(const V3& a) { return scale(a, 1 / std::sqrt(dot(a, a))); }

// A ring of great-circle arcs (unit vectors, region on the left seen from
// outside) with the cap around it: centre m, cosine of its radius.
struct SphereRing
{
    // The cosine is the smallest dot product of a vertex with the centre, so a larger cap has a
    // smaller cosine, and a value above 0 means the cap is narrower than a hemisphere.
    std::vector<V3> p;
    V3 centre;
    double cos_radius;
};

// The part of the ring inside the cone of the triangle's directions
// (half-spaces through the centre), as chord points.
void clip_cone(const std::vector<V3>& in, const V3 corner[3], std::vector<V3>& out,
               std::vector<V3>& scratch)
{
    // Clips against one side plane at a time, alternating between the two buffers. Three passes
    // end in `scratch`, hence the copy at the end; `in` must be neither of the buffers.
    const std::vector<V3>* src = &in;
    std::vector<V3>* dst = &scratch;
    for(int k = 0; k < 3; ++k)
    {
        // Points into the cone only if the corners run counterclockwise seen from outside. The
        // caller swaps corners to ensure this; otherwise the wrong side would be kept.
        const V3 normal = cross(corner[k], corner[(k + 1) % 3]);
        dst->clear();
        const std::size_t n = src->size();
        for(std::size_t i = 0; i < n; ++i)
        {
            const V3& a = (*src)[i];
            const V3& b = (*src)[(i + 1) % n];
            const double sa = dot(normal, a), sb = dot(normal, b);
            // A point exactly on the plane is kept here, and the crossing test below needs
            // strictly opposite signs, so such a point is not added twice.
            if(sa >= 0)
                dst->push_back(a);
            if((sa > 0 && sb < 0) || (sa < 0 && sb > 0))
            {
                // Fraction of the way from a to b where the plane is met: sa = 0.3 and sb = -0.1
                // give 0.75. Cutting the chord instead of the arc is enough, since both lie in one
                // plane through the centre and only the direction of the point matters later.
                const double u = sa / (sa - sb);
                dst->push_back(V3{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)});
            }
        }
        src = dst;
        dst = (dst == &scratch) ? &out : &scratch;
    }
    if(src != &out)
        out = *src;
}

} // namespace

} // namespace korvane

using namespace korvane;

// Planar regions: rings are oriented and grouped by region, each region gets a tiling that answers
// the coverage question, and region_weights() does the summing. `region_area` is the area of the
// rings themselves, including what lies outside the mesh, so it can be compared with `inside`.
Rcpp::List cpp_integration_polygons(
    Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles, Rcpp::NumericMatrix rings,
    Rcpp::IntegerVector ring_start, Rcpp::IntegerVector ring_region, Rcpp::LogicalVector ring_hole,
    Rcpp::CharacterVector ring_name, Rcpp::CharacterVector region_name)
{
    std::vector<Tri> tris = planar_triangles(vertices, triangles);
    check_finite(rings, 2, "rings");
    const int n_regions = region_name.size();
    const Pieces pieces(ring_start, ring_region, rings.nrow(), n_regions, 3, "rings");
    if(static_cast<std::size_t>(ring_hole.size()) != pieces.size())
        Rcpp::stop("`ring_hole` must have one value per ring.");
    std::vector<std::vector<Polygon> > by_region(n_regions);
    Rcpp::NumericVector region_area(n_regions);
    const R_xlen_t nr = rings.nrow();
    for(std::size_t k = 0; k < pieces.size(); ++k)
    {
        Polygon p;
        for(int q = pieces.start[k]; q < pieces.start[k + 1]; ++q)
            p.push_back(Pt{rings[q], rings[q + nr]});
        // Refused before orienting, because a ring on one line has no interior and the sign of its
        // area would be rounding noise.
        if(on_one_line(p))
            Rcpp::stop("`" + name_at(ring_name, k) + "` has no area: its vertices lie on one line.");
        const double a = signed_area(p);
        const bool hole = ring_hole[k] == TRUE;
        // Polygons end up with positive area and holes with negative, whatever direction the input
        // had, so adding their moments subtracts the holes. An NA in ring_hole is not TRUE and
        // counts as a polygon.
        if((a < 0) != hole)
            std::reverse(p.begin(), p.end());
        region_area[pieces.group[k] - 1] += hole ? -std::fabs(a) : std::fabs(a);
        by_region[pieces.group[k] - 1].push_back(p);
    }
    // tiles over the mesh down to about twice the mean triangle size, and
    // no smaller than 2^-12 of the mesh's extent
    double size = 0;
    Box mesh_box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for(const Tri& t : tris)
    {
        // Sums the longer box side of each triangle. Sides 1 and 3 have mean 2, so the tile size
        // becomes 4; a mesh extent of 4096 would keep it from going below 1.
        size += std::max(t.box.x1 - t.box.x0, t.box.y1 - t.box.y0);
        mesh_box = Box{std::min(mesh_box.x0, t.box.x0), std::min(mesh_box.y0, t.box.y0),
                       std::max(mesh_box.x1, t.box.x1), std::max(mesh_box.y1, t.box.y1)};
    }
    size = tris.empty() ? 0 : 2 * size / tris.size();
    if(!tris.empty())
        size = std::max(size, std::ldexp(std::max(mesh_box.x1 - mesh_box.x0, mesh_box.y1 - mesh_box.y0), -12));
    if(!std::isfinite(size))
        size = 0;
    std::vector<RegionTiling> tiling;
    std::vector<Box> box;
    for(int r = 0; r < n_regions; ++r)
    {
        std::size_t n_vertices = 0;
        for(const Polygon& p : by_region[r])
            n_vertices += p.size();
        tiling.emplace_back(by_region[r], size, mesh_box, 64 * n_vertices + 16 * tris.size() + 4096);
        // The inverted box marks a region with nothing to cover, which region_weights() skips
        // before calling the callback.
        box.push_back(tiling.back().empty() ? Box{1, 1, 0, 0} : tiling.back().box());
    }
    Rcpp::List res = region_weights(tris, vertices.nrow(), box, region_name, [&](std::size_t r, const Tri& t, Moments& m) {
        return static_cast<int>(tiling[r].cover(t, m));
    });
    res["region_area"] = region_area;
    return res;
}

// Weights here are integrals over the flat mesh triangles, not over the curved surface: each ring
// is clipped to a triangle's cone, projected from the centre onto the triangle's plane and
// measured there. Neither the vertices nor the ring points need unit length, since rings are
// normalised and triangles carry their own plane.
Rcpp::List cpp_integration_sphere(
    Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles, Rcpp::NumericMatrix rings,
    Rcpp::IntegerVector ring_start, Rcpp::IntegerVector ring_region, Rcpp::LogicalVector ring_hole,
    Rcpp::CharacterVector ring_name, Rcpp::CharacterVector region_name)
{
    check_finite(vertices, 3, "vertices");
    if(triangles.ncol() != 3)
        Rcpp::stop("`triangles` must have 3 columns.");
    validate_vertex_numbers(triangles, 3, vertices.nrow(), "triangles");
    check_finite(rings, 3, "rings");
    const int n_regions = region_name.size();
    const Pieces pieces(ring_start, ring_region, rings.nrow(), n_regions, 3, "rings");
    if(static_cast<std::size_t>(ring_hole.size()) != pieces.size())
        Rcpp::stop("`ring_hole` must have one value per ring.");
    const R_xlen_t nr = rings.nrow(), nv = vertices.nrow();

    // Rings: unit vectors, inside an open hemisphere, oriented by kind.
    std::vector<std::vector<SphereRing> > by_region(n_regions);
    for(std::size_t k = 0; k < pieces.size(); ++k)
    {
        SphereRing ring;
        V3 sum{0, 0, 0};
        for(int q = pieces.start[k]; q < pieces.start[k + 1]; ++q)
        {
            const V3 p{rings[q], rings[q + nr], rings[q + 2 * nr]};
            if(!(dot(p, p) > 0))
                Rcpp::stop("`" + name_at(ring_name, k) + "` has a vertex at the centre of the sphere.");
            ring.p.push_back(unit(p));
            sum = V3{sum.x + ring.p.back().x, sum.y + ring.p.back().y, sum.z + ring.p.back().z};
        }
        const double len = std::sqrt(dot(sum, sum));
        ring.cos_radius = 1;
        if(len > 0)
        {
            // The normalised sum of the vertices serves as the cap's centre. It need not give the
            // smallest cap; the test below needs every vertex less than 90 degrees from it, which
            // also keeps the division by dot(p, centre) valid.
            ring.centre = scale(sum, 1 / len);
            for(const V3& p : ring.p)
                ring.cos_radius = std::min(ring.cos_radius, dot(p, ring.centre));
        }
        if(!(len > 0) || !(ring.cos_radius > 0))
            Rcpp::stop("`" + name_at(ring_name, k) +
                       "` does not lie within a hemisphere; split it into smaller polygons.");
        // orientation and size in the gnomonic projection about the centre
        const V3 e1 = unit(std::fabs(ring.centre.x) < 0.9 ? cross(ring.centre, V3{1, 0, 0})
                                                          : cross(ring.centre, V3{0, 1, 0}));
        const V3 e2 = cross(ring.centre, e1);
        Polygon flat;
        for(const V3& p : ring.p)
        {
            // This projection turns great-circle arcs into straight segments, so the planar line
            // and orientation tests apply. e1, e2 and the centre are right-handed, so positive
            // area means counterclockwise seen from outside.
            const V3 g = scale(p, 1 / dot(p, ring.centre));
            flat.push_back(Pt{dot(g, e1), dot(g, e2)});
        }
        if(on_one_line(flat))
            Rcpp::stop("`" + name_at(ring_name, k) + "` has no area: its vertices lie on one great circle.");
        const bool hole = ring_hole[k] == TRUE;
        if((signed_area(flat) < 0) != hole)
            std::reverse(ring.p.begin(), ring.p.end());
        by_region[pieces.group[k] - 1].push_back(ring);
    }

    // Triangles in the plane of each: corner 0 at the origin, corner 1 on
    // the first axis; the frame is kept to map clipped points into it.
    const R_xlen_t m = triangles.nrow();
    std::vector<Tri> tris(m);
    struct Frame
    {
        // a is corner 0, e1 and e2 span the triangle's plane, n is its outward unit normal and
        // `offset` the plane's distance from the centre. The corners serve the cone clipping, the
        // cap the quick rejection.
        V3 a, e1, e2, n, corner[3], centre;
        double offset, cos_radius;
    };
    std::vector<Frame> frames(m);
    for(R_xlen_t k = 0; k < m; ++k)
    {
        V3 c[3];
        int id[3];
        for(int j = 0; j < 3; ++j)
        {
            id[j] = triangles(k, j) - 1;
            c[j] = V3{vertices[id[j]], vertices[id[j] + nv], vertices[id[j] + 2 * nv]};
        }
        V3 n = cross(sub(c[1], c[0]), sub(c[2], c[0]));
        // Makes the normal point away from the centre. The vertex numbers are swapped along with
        // the corners, or the weights would go to the wrong vertices.
        if(dot(n, c[0]) < 0)
        {
            std::swap(c[1], c[2]);
            std::swap(id[1], id[2]);
            n = scale(n, -1);
        }
        Frame& f = frames[k];
        const double nn = std::sqrt(dot(n, n));
        const double side = std::sqrt(dot(sub(c[1], c[0]), sub(c[1], c[0])));
        // A triangle without area, or whose plane passes through the centre, cannot be projected
        // onto. A zero-area entry holds its place so that triangle numbers stay aligned, and its
        // frame stays unset; the callback below tests the area before reading the frame.
        if(!(nn > 0) || !(side > 0) || !(dot(n, c[0]) > 0))
        {
            tris[k] = make_tri(Pt{0, 0}, Pt{0, 0}, Pt{0, 0}, id[0], id[1], id[2]);
            tris[k].box = Box{1, 1, 0, 0};
            continue;
        }
        f.a = c[0];
        f.n = scale(n, 1 / nn);
        f.e1 = scale(sub(c[1], c[0]), 1 / side);
        f.e2 = cross(f.n, f.e1);
        f.offset = dot(f.n, c[0]);
        for(int j = 0; j < 3; ++j)
            f.corner[j] = c[j];
        // The sum cannot vanish here: each corner has the same positive component along n.
        f.centre = unit(V3{c[0].x + c[1].x + c[2].x, c[0].y + c[1].y + c[2].y, c[0].z + c[1].z + c[2].z});
        f.cos_radius = 1;
        for(int j = 0; j < 3; ++j)
            f.cos_radius = std::min(f.cos_radius, dot(unit(c[j]), f.centre));
        const V3 dc = sub(c[2], c[0]);
        tris[k] = make_tri(Pt{0, 0}, Pt{side, 0}, Pt{dot(dc, f.e1), dot(dc, f.e2)}, id[0], id[1], id[2]);
        tris[k].box = Box{0, 0, 0, 0}; // every triangle is a candidate of every region
    }
    std::vector<Box> box(n_regions, Box{-1, -1, 1, 1});
    std::vector<V3> cut, scratch;
    Polygon flat;
    Rcpp::List res = region_weights(tris, vertices.nrow(), box, region_name, [&](std::size_t r, const Tri& t, Moments& mom) {
        // Finds the frame from the triangle's position in `tris`. This works because
        // region_weights() passes references into that same vector; passing a copy would break it.
        const Frame& f = frames[&t - &tris[0]];
        if(!(t.area > 0))
            return static_cast<int>(RegionTiling::outside);
        bool any = false;
        for(const SphereRing& ring : by_region[r])
        {
            // skip rings whose cap misses the triangle's cap
            const double gap = std::acos(std::max(-1.0, std::min(1.0, dot(ring.centre, f.centre))));
            // Two caps can meet only if the angle between their centres is at most the sum of
            // their radii; the 1e-9 keeps rounding from rejecting caps that just touch.
            if(gap > std::acos(ring.cos_radius) + std::acos(f.cos_radius) + 1e-9)
                continue;
            clip_cone(ring.p, f.corner, cut, scratch);
            if(cut.size() < 3)
                continue;
            flat.clear();
            for(const V3& p : cut)
            {
                // Stretches p along its ray until it reaches the triangle's plane: with offset 0.9
                // and dot(n, p) = 0.6 the factor is 1.5. Clipping to the cone first keeps that dot
                // product positive.
                const V3 g = sub(scale(p, f.offset / dot(f.n, p)), f.a);
                flat.push_back(Pt{dot(g, f.e1), dot(g, f.e2)});
            }
            // Moments of all rings add up, holes with negative sign. The reference point is corner
            // 0, the origin of this frame, as region_weights() expects.
            mom.add(flat, Pt{0, 0});
            any = true;
        }
        // Full coverage is also reported as partial, so it goes through the moments and the
        // overlap check as well.
        return static_cast<int>(any ? RegionTiling::partial : RegionTiling::outside);
    });
    return res;
}

// Lengths instead of areas: each segment is cut to the triangles it crosses, and each piece is
// shared among the three corners. `region_length` counts whole segments and `inside` what falls in
// the mesh; a line given twice counts twice in both.
Rcpp::List cpp_integration_lines(
    Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles, Rcpp::NumericMatrix lines,
    Rcpp::IntegerVector line_start, Rcpp::IntegerVector line_region, Rcpp::CharacterVector region_name)
{
    std::vector<Tri> tris = planar_triangles(vertices, triangles);
    check_finite(lines, 2, "lines");
    const int n_regions = region_name.size();
    const Pieces pieces(line_start, line_region, lines.nrow(), n_regions, 2, "lines");

    // Sides that only one triangle has: a line along one counts there.
    std::unordered_map<std::uint64_t, int> side_count;
    // The same key for both directions of a side: (5, 2) and (2, 5) both put 2 in the high half
    // and 5 in the low half.
    auto key = [](int a, int b) {
        return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | static_cast<std::uint32_t>(std::max(a, b));
    };
    for(const Tri& t : tris)
        for(int k = 0; k < 3; ++k)
            ++side_count[key(t.id[k], t.id[(k + 1) % 3])];

    TriangleGrid grid(tris);
    Triplets out;
    Rcpp::NumericVector region_length(n_regions), inside(n_regions);
    const R_xlen_t nl = lines.nrow();
    for(std::size_t k = 0; k < pieces.size(); ++k)
    {
        const int r = pieces.group[k] - 1;
        for(int q = pieces.start[k]; q + 1 < pieces.start[k + 1]; ++q)
        {
            const Pt p{lines[q], lines[q + nl]};
            const Pt e{lines[q + 1], lines[q + 1 + nl]};
            const double len = std::hypot(e.x - p.x, e.y - p.y);
            region_length[r] += len;
            // A repeated point has no direction, and every side test on it would be ambiguous; it
            // adds no length either.
            if(!(len > 0))
                continue;
            const Box b{std::min(p.x, e.x), std::min(p.y, e.y), std::max(p.x, e.x), std::max(p.y, e.y)};
            grid.visit(b, [&](int ti) {
                const Tri& t = tris[ti];
                if(!(t.area > 0))
                    return;
                // The part of the segment still inside, as fractions of the way from p to e; each
                // side can only raise t0 or lower t1.
                double t0 = 0, t1 = 1;
                int along = -1;
                for(int s = 0; s < 3; ++s)
                {
                    const int j = (s + 1) % 3;
                    // The side is taken from its lower to its higher vertex number, so both
                    // triangles sharing it make the same orient2d call and differ just in sign.
                    // Their cuts u are then equal, and neighbouring pieces meet without gap or
                    // overlap.
                    const bool forward = t.id[s] < t.id[j];
                    const Pt& a = forward ? t.p[s] : t.p[j];
                    const Pt& c = forward ? t.p[j] : t.p[s];
                    const double sign = forward ? 1.0 : -1.0;
                    const double sp = sign * predicates::orient2d(a.x, a.y, c.x, c.y, p.x, p.y);
                    const double se = sign * predicates::orient2d(a.x, a.y, c.x, c.y, e.x, e.y);
                    if(sp < 0 && se < 0)
                        return;
                    // The segment runs along this side's line, which gives no cut; whether this
                    // triangle may count it is settled after the other sides have trimmed it.
                    if(sp == 0 && se == 0)
                    {
                        along = s;
                        continue;
                    }
                    if(sp >= 0 && se >= 0)
                        continue;
                    // With sp = -1 and se = 3, u is 0.25 and the segment enters there. If one end
                    // is on the side and the other outside, the interval shrinks to a point and is
                    // dropped below.
                    const double u = sp / (sp - se);
                    if(sp < 0)
                        t0 = std::max(t0, u);
                    else
                        t1 = std::min(t1, u);
                }
                if(!(t0 < t1))
                    return;
                if(along >= 0)
                {
                    // on a side: counted by the triangle on the line's left,
                    // or by the only triangle of a boundary side
                    const Pt& w = t.p[(along + 2) % 3];
                    // Of two triangles sharing the side, one has its third corner to the left of
                    // the direction of travel, so the piece is counted once. The third corner's
                    // hat function is zero along the side, so the weights do not depend on which
                    // triangle is chosen.
                    const bool left = predicates::orient2d(p.x, p.y, e.x, e.y, w.x, w.y) > 0;
                    if(!left && side_count[key(t.id[along], t.id[(along + 1) % 3])] > 1)
                        return;
                }
                // Hat functions are linear along the piece, so each integral is the length times
                // the value at the midpoint. For t0 = 0.25, t1 = 1 and len = 4, the piece is 3
                // long with its midpoint at 0.625.
                const double um = (t0 + t1) / 2;
                Moments mid; // a point mass: area = length, moments at the midpoint
                const double piece = (t1 - t0) * len;
                mid.area = piece;
                mid.mx = piece * (p.x + um * (e.x - p.x) - t.p[0].x);
                mid.my = piece * (p.y + um * (e.y - p.y) - t.p[0].y);
                // A copy, so that the changed area does not reach `tris`, which later segments
                // still read.
                Tri whole = t;
                whole.area = HUGE_VAL; // a length is not held to the triangle's area
                double wts[3];
                barycentric_integrals(mid, whole, wts);
                inside[r] += wts[0] + wts[1] + wts[2];
                out.add(r, t, wts);
            });
        }
    }
    return Rcpp::List::create(
        Rcpp::_["i"] = Rcpp::wrap(out.i), Rcpp::_["j"] = Rcpp::wrap(out.j),
        Rcpp::_["x"] = Rcpp::wrap(out.x), Rcpp::_["region_length"] = region_length,
        Rcpp::_["inside"] = inside);
}

// Pairs with CDT_ENSURE_PRECISE_MATH at the top; code that relies on exact orient2d signs belongs
// between the two.
CDT_RESTORE_MATH_SETTINGS
