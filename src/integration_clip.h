// Clipping of regions (rings with holes) and lines against mesh triangles,
// for exact integrals of piecewise-linear functions over the parts inside.
//
// A region is a set of rings oriented so that it lies on their left (outer
// rings counter-clockwise, holes clockwise): its indicator is the sum of the
// rings' winding numbers, so every integral over it is the sum of signed
// integrals over the rings. Each region is cut once into a tiling: its
// bounding box split in halves, recursively, with every ring clipped to each
// half, until a tile holds few ring vertices. A tile is then empty, full (the
// region covers it) or partial (it keeps its clipped rings). A triangle whose
// bounding box meets only full tiles lies inside, one that meets only empty
// tiles outside; only the rest are clipped, against the few tiles they meet.
// Inside/outside decisions against a triangle's sides use CDT's exact
// orientation predicate; no decision depends on fused multiply-adds.
#ifndef KORVANE_INTEGRATION_CLIP_H
#define KORVANE_INTEGRATION_CLIP_H

#include <array>
#include <vector>

namespace korvane
{

struct Pt
{
    double x, y;
};

typedef std::vector<Pt> Polygon;

struct Box
{
    double x0, y0, x1, y1;
};

// Signed area and first moments of polygons, about an origin.
struct Moments
{
    double area = 0, mx = 0, my = 0;
    void add(const Polygon& p, Pt origin);
};

// A triangle with its vertex numbers, counter-clockwise.
struct Tri
{
    std::array<Pt, 3> p;
    std::array<int, 3> id;
    double area;
    Box box;
};

// The triangle's corners in counter-clockwise order (area 0 for a
// degenerate or reversed-and-flat one).
Tri make_tri(const Pt& a, const Pt& b, const Pt& c, int ia, int ib, int ic);

// The part of `in` inside the closed triangle (Sutherland-Hodgman against
// its three sides; a non-convex polygon gives zero-area bridges along the
// sides, which integrate to nothing).
void clip_to_triangle(const Polygon& in, const Tri& t, Polygon& out, Polygon& scratch);

// w[k] = the integral over the covered part of the barycentric coordinate
// of corner k, from the part's area and moments about corner 0: the area
// (held to [0, area of t]) times the barycentric coordinates of the part's
// centroid (held to [0, 1], summing to 1), so no weight can be negative.
void barycentric_integrals(const Moments& m, const Tri& t, double w[3]);

class RegionTiling
{
public:
    enum Cover { outside = 0, partial = 1, inside = 2 };

    // Partial tiles that meet `focus` (the mesh's box) are split down to
    // `tile_size` (about a triangle's size; 0 for no such splitting), so
    // that most triangles meet only full or empty tiles.
    // At most `max_tiles` tiles are made (past it partial tiles stay whole),
    // so that no input, however degenerate, makes the tiling explode.
    RegionTiling(const std::vector<Polygon>& rings, double tile_size, const Box& focus,
                 std::size_t max_tiles);

    // How the region covers the triangle; for a partial cover the moments
    // (about the triangle's corner 0) of the covered part are added to m.
    Cover cover(const Tri& t, Moments& m) const;

    const Box& box() const { return root_; }
    bool empty() const { return nodes_.empty(); }

private:
    struct Node
    {
        Box box;
        int child[2];
        int kind; // 0 empty, 1 partial, 2 full
        int first, last; // its pieces (partial leaves)
    };
    Box root_;
    double tile_size_;
    Box focus_;
    std::size_t max_tiles_;
    std::vector<Node> nodes_;
    std::vector<Polygon> pieces_;

    int build(std::vector<Polygon>& pieces, const Box& b, int depth);
    void leaves(int node, const Box& b, std::vector<int>& out) const;
};

// A cell grid over the triangles' bounding boxes: the triangles whose box
// meets a given box, each once.
class TriangleGrid
{
public:
    TriangleGrid(const std::vector<Tri>& tris);
    // Calls f(t) for every triangle whose box meets b (closed boxes).
    template <class F> void visit(const Box& b, F f);

private:
    Box box_;
    int nx_, ny_;
    double sx_, sy_;
    std::vector<int> start_, items_;
    std::vector<int> stamp_;
    int round_ = 0;
    const std::vector<Tri>& tris_;
    int col(double x) const;
    int row(double y) const;
};

template <class F> void TriangleGrid::visit(const Box& b, F f)
{
    if(tris_.empty() || b.x1 < box_.x0 || b.x0 > box_.x1 || b.y1 < box_.y0 || b.y0 > box_.y1)
        return;
    if(++round_ == 0)
    {
        std::fill(stamp_.begin(), stamp_.end(), 0);
        round_ = 1;
    }
    const int c0 = col(b.x0), c1 = col(b.x1), r0 = row(b.y0), r1 = row(b.y1);
    for(int r = r0; r <= r1; ++r)
        for(int c = c0; c <= c1; ++c)
        {
            const int cell = r * nx_ + c;
            for(int q = start_[cell]; q < start_[cell + 1]; ++q)
            {
                const int t = items_[q];
                if(stamp_[t] == round_)
                    continue;
                stamp_[t] = round_;
                const Box& tb = tris_[t].box;
                if(tb.x1 < b.x0 || tb.x0 > b.x1 || tb.y1 < b.y0 || tb.y0 > b.y1)
                    continue;
                f(t);
            }
        }
}

} // namespace korvane

#endif
