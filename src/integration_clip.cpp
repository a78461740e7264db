#include "integration_clip.h"

#include <CDTUtils.h>
#include <predicates.h>

#include <algorithm>
#include <cmath>

CDT_ENSURE_PRECISE_MATH

namespace korvane
{

namespace
{

// Tiles stop splitting at this many ring vertices, or this deep.
const std::size_t tile_vertices = 24;
const int tile_depth = 64;

inline bool same(const Pt& a, const Pt& b)
{
    return a.x == b.x && a.y == b.y;
}

inline double orient(const Pt& a, const Pt& b, const Pt& c)
{
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

// Drops repeated vertices and the middle one of three on one vertical or
// horizontal line (the path along such a line integrates to the same
// whatever lies between its ends), so that a tile covered by the region
// keeps exactly its four corners.
void tidy(Polygon& p)
{
    auto removable = [](const Pt& a, const Pt& b, const Pt& c) {
        return same(a, b) || same(b, c) || (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y);
    };
    Polygon out;
    out.reserve(p.size());
    for(const Pt& q : p)
    {
        out.push_back(q);
        while(out.size() >= 3 && removable(out[out.size() - 3], out[out.size() - 2], out.back()))
            out.erase(out.end() - 2);
        if(out.size() == 2 && same(out[0], out[1]))
            out.pop_back();
    }
    bool changed = true;
    while(changed && out.size() >= 3)
    {
        changed = false;
        const std::size_t n = out.size();
        if(removable(out[n - 2], out[n - 1], out[0]))
        {
            out.pop_back();
            changed = true;
        }
        else if(removable(out[n - 1], out[0], out[1]))
        {
            out.erase(out.begin());
            changed = true;
        }
    }
    if(out.size() < 3)
        out.clear();
    p.swap(out);
}

// The part of p on one side of the vertical (axis 0) or horizontal (axis 1)
// line at c: below c when `low`, else above. Crossing points get the cut
// coordinate exactly.
void clip_axis(const Polygon& p, int axis, double c, bool low, Polygon& out)
{
    out.clear();
    const std::size_t n = p.size();
    auto coord = [axis](const Pt& q) { return axis == 0 ? q.x : q.y; };
    auto in = [&](const Pt& q) { return low ? coord(q) <= c : coord(q) >= c; };
    for(std::size_t i = 0; i < n; ++i)
    {
        const Pt& a = p[i];
        const Pt& b = p[(i + 1) % n];
        const bool ia = in(a), ib = in(b);
        if(ia)
            out.push_back(a);
        if(ia != ib && coord(a) != c && coord(b) != c)
        {
            // from the lower end, so that both neighbouring tiles get the same point
            const Pt& s = coord(a) < coord(b) ? a : b;
            const Pt& e = coord(a) < coord(b) ? b : a;
            const double t = (c - coord(s)) / (coord(e) - coord(s));
            if(axis == 0)
                out.push_back(Pt{c, s.y + t * (e.y - s.y)});
            else
                out.push_back(Pt{s.x + t * (e.x - s.x), c});
        }
    }
    tidy(out);
}

bool is_box(const Polygon& p, const Box& b)
{
    if(p.size() != 4)
        return false;
    const Pt corner[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    for(int s = 0; s < 4; ++s)
        if(same(p[0], corner[s]))
        {
            for(int k = 1; k < 4; ++k)
                if(!same(p[k], corner[(s + k) % 4]))
                    return false;
            return true;
        }
    return false;
}

inline bool overlaps(const Box& a, const Box& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// One side of the triangle: keeps the closed half-plane on its left. The
// side is evaluated from its lower-numbered end, so that the two triangles
// sharing it cut a ring at the same points.
void clip_side(const Polygon& in, const Tri& t, int k, Polygon& out)
{
    out.clear();
    const std::size_t n = in.size();
    if(!n)
        return;
    const int j = (k + 1) % 3;
    const bool forward = t.id[k] < t.id[j] || (t.id[k] == t.id[j] && k < j);
    const Pt& a = forward ? t.p[k] : t.p[j];
    const Pt& b = forward ? t.p[j] : t.p[k];
    const double sign = forward ? 1.0 : -1.0;
    double s_first = sign * orient(a, b, in[0]);
    double s_a = s_first;
    for(std::size_t i = 0; i < n; ++i)
    {
        const Pt& p = in[i];
        const Pt& q = in[(i + 1) % n];
        const double s_b = i + 1 < n ? sign * orient(a, b, q) : s_first;
        if(s_a >= 0)
            out.push_back(p);
        if((s_a > 0 && s_b < 0) || (s_a < 0 && s_b > 0))
        {
            const double u = s_a / (s_a - s_b);
            out.push_back(Pt{p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)});
        }
        s_a = s_b;
    }
}

} // namespace

// The sums run about the polygon's own first vertex: about a far origin the
// cross products of nearly parallel long vectors cancel, and a polygon small
// beside its distance from the origin would lose its area to rounding. The
// first moments are then moved to `o` (area times the offset).
void Moments::add(const Polygon& p, Pt o)
{
    const std::size_t n = p.size();
    if(n < 3)
        return;
    const Pt l = p[0];
    double a2 = 0, x6 = 0, y6 = 0;
    for(std::size_t i = 1; i + 1 < n; ++i)
    {
        const double x0 = p[i].x - l.x, y0 = p[i].y - l.y;
        const double x1 = p[i + 1].x - l.x, y1 = p[i + 1].y - l.y;
        const double c = x0 * y1 - x1 * y0;
        a2 += c;
        x6 += (x0 + x1) * c;
        y6 += (y0 + y1) * c;
    }
    const double a = a2 / 2;
    area += a;
    mx += x6 / 6 + a * (l.x - o.x);
    my += y6 / 6 + a * (l.y - o.y);
}

Tri make_tri(const Pt& a, const Pt& b, const Pt& c, int ia, int ib, int ic)
{
    Tri t;
    const double o = orient(a, b, c);
    if(o >= 0)
    {
        t.p = {a, b, c};
        t.id = {ia, ib, ic};
    }
    else
    {
        t.p = {a, c, b};
        t.id = {ia, ic, ib};
    }
    const double ux = t.p[1].x - t.p[0].x, uy = t.p[1].y - t.p[0].y;
    const double vx = t.p[2].x - t.p[0].x, vy = t.p[2].y - t.p[0].y;
    t.area = o == 0 ? 0 : std::max(0.0, (ux * vy - uy * vx) / 2);
    t.box = Box{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}),
                std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})};
    return t;
}

void clip_to_triangle(const Polygon& in, const Tri& t, Polygon& out, Polygon& scratch)
{
    clip_side(in, t, 0, scratch);
    clip_side(scratch, t, 1, out);
    clip_side(out, t, 2, scratch);
    out.swap(scratch);
}

void barycentric_integrals(const Moments& m, const Tri& t, double w[3])
{
    w[0] = w[1] = w[2] = 0;
    const double area = std::min(m.area, t.area);
    if(!(area > 0) || !(t.area > 0))
        return;
    const double gx = m.mx / m.area, gy = m.my / m.area;
    const double ux = t.p[1].x - t.p[0].x, uy = t.p[1].y - t.p[0].y;
    const double vx = t.p[2].x - t.p[0].x, vy = t.p[2].y - t.p[0].y;
    const double det = ux * vy - uy * vx;
    double l1 = (gx * vy - gy * vx) / det;
    double l2 = (ux * gy - uy * gx) / det;
    double l0 = 1 - l1 - l2;
    l0 = std::max(l0, 0.0);
    l1 = std::max(l1, 0.0);
    l2 = std::max(l2, 0.0);
    const double s = l0 + l1 + l2;
    w[0] = area * (l0 / s);
    w[1] = area * (l1 / s);
    w[2] = area * (l2 / s);
}

RegionTiling::RegionTiling(const std::vector<Polygon>& rings, double tile_size, const Box& focus,
                           std::size_t max_tiles)
    : tile_size_(tile_size), focus_(focus), max_tiles_(max_tiles)
{
    std::vector<Polygon> pieces;
    root_ = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for(const Polygon& r : rings)
    {
        Polygon p = r;
        tidy(p);
        if(p.empty())
            continue;
        for(const Pt& q : p)
        {
            root_.x0 = std::min(root_.x0, q.x);
            root_.y0 = std::min(root_.y0, q.y);
            root_.x1 = std::max(root_.x1, q.x);
            root_.y1 = std::max(root_.y1, q.y);
        }
        pieces.push_back(p);
    }
    if(pieces.empty())
        return;
    build(pieces, root_, 0);
}

int RegionTiling::build(std::vector<Polygon>& pieces, const Box& b, int depth)
{
    const int at = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{b, {-1, -1}, 0, 0, 0});
    std::size_t total = 0;
    for(const Polygon& p : pieces)
        total += p.size();
    if(pieces.empty())
        return at;
    if(pieces.size() == 1 && is_box(pieces[0], b))
    {
        nodes_[at].kind = 2;
        return at;
    }
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    const int axis = w >= h ? 0 : 1;
    const double c = axis == 0 ? b.x0 + w / 2 : b.y0 + h / 2;
    const bool splittable = axis == 0 ? (c > b.x0 && c < b.x1) : (c > b.y0 && c < b.y1);
    const bool large = std::max(w, h) > tile_size_ && tile_size_ > 0 && b.x0 <= focus_.x1 &&
                       focus_.x0 <= b.x1 && b.y0 <= focus_.y1 && focus_.y0 <= b.y1;
    if((total <= tile_vertices && !large) || depth >= tile_depth || !splittable ||
       nodes_.size() >= max_tiles_)
    {
        nodes_[at].kind = 1;
        nodes_[at].first = static_cast<int>(pieces_.size());
        for(Polygon& p : pieces)
            pieces_.push_back(std::move(p));
        nodes_[at].last = static_cast<int>(pieces_.size());
        return at;
    }
    Box lo = b, hi = b;
    if(axis == 0)
        lo.x1 = hi.x0 = c;
    else
        lo.y1 = hi.y0 = c;
    std::vector<Polygon> part;
    Polygon cut;
    for(const Polygon& p : pieces)
    {
        clip_axis(p, axis, c, true, cut);
        if(!cut.empty())
            part.push_back(cut);
    }
    std::vector<Polygon> other;
    for(const Polygon& p : pieces)
    {
        clip_axis(p, axis, c, false, cut);
        if(!cut.empty())
            other.push_back(cut);
    }
    pieces.clear();
    pieces.shrink_to_fit();
    const int left = build(part, lo, depth + 1);
    const int right = build(other, hi, depth + 1);
    nodes_[at].child[0] = left;
    nodes_[at].child[1] = right;
    nodes_[at].kind = -1;
    return at;
}

void RegionTiling::leaves(int node, const Box& b, std::vector<int>& out) const
{
    const Node& n = nodes_[node];
    if(!overlaps(n.box, b))
        return;
    if(n.kind >= 0)
    {
        out.push_back(node);
        return;
    }
    leaves(n.child[0], b, out);
    leaves(n.child[1], b, out);
}

RegionTiling::Cover RegionTiling::cover(const Tri& t, Moments& m) const
{
    if(nodes_.empty() || !(t.area > 0))
        return outside;
    thread_local std::vector<int> hit;
    hit.clear();
    leaves(0, t.box, hit);
    bool any_empty = t.box.x0 < root_.x0 || t.box.x1 > root_.x1 || t.box.y0 < root_.y0 ||
                     t.box.y1 > root_.y1;
    bool all_full = !hit.empty(), none = true;
    for(int k : hit)
    {
        const int kind = nodes_[k].kind;
        if(kind == 0)
            any_empty = true;
        if(kind != 2)
            all_full = false;
        if(kind != 0)
            none = false;
    }
    if(none)
        return outside;
    if(all_full && !any_empty)
        return inside;
    thread_local Polygon out, scratch, rect(4);
    for(int k : hit)
    {
        const Node& n = nodes_[k];
        if(n.kind == 2)
        {
            rect[0] = Pt{n.box.x0, n.box.y0};
            rect[1] = Pt{n.box.x1, n.box.y0};
            rect[2] = Pt{n.box.x1, n.box.y1};
            rect[3] = Pt{n.box.x0, n.box.y1};
            clip_to_triangle(rect, t, out, scratch);
            m.add(out, t.p[0]);
        }
        else if(n.kind == 1)
            for(int q = n.first; q < n.last; ++q)
            {
                clip_to_triangle(pieces_[q], t, out, scratch);
                m.add(out, t.p[0]);
            }
    }
    return partial;
}

TriangleGrid::TriangleGrid(const std::vector<Tri>& tris) : tris_(tris)
{
    box_ = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for(const Tri& t : tris)
    {
        box_.x0 = std::min(box_.x0, t.box.x0);
        box_.y0 = std::min(box_.y0, t.box.y0);
        box_.x1 = std::max(box_.x1, t.box.x1);
        box_.y1 = std::max(box_.y1, t.box.y1);
    }
    const double n = std::max<double>(1, tris.size());
    const double w = box_.x1 - box_.x0, h = box_.y1 - box_.y0;
    double nx = 1, ny = 1;
    if(w > 0 && h > 0)
    {
        nx = std::ceil(std::sqrt(n * w / h));
        ny = std::ceil(n / nx);
    }
    else if(w > 0)
        nx = n;
    else if(h > 0)
        ny = n;
    if(!(nx >= 1 && ny >= 1)) // extents beyond the doubles
        nx = ny = 1;
    nx_ = static_cast<int>(std::min(nx, 4096.0));
    ny_ = static_cast<int>(std::min(ny, 4096.0));
    sx_ = w > 0 ? nx_ / w : 0;
    sy_ = h > 0 ? ny_ / h : 0;
    start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
    auto cells = [&](const Tri& t, auto f) {
        for(int r = row(t.box.y0); r <= row(t.box.y1); ++r)
            for(int c = col(t.box.x0); c <= col(t.box.x1); ++c)
                f(r * nx_ + c);
    };
    for(const Tri& t : tris)
        cells(t, [&](int cell) { ++start_[cell + 1]; });
    for(std::size_t k = 1; k < start_.size(); ++k)
        start_[k] += start_[k - 1];
    items_.resize(start_.back());
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for(std::size_t k = 0; k < tris.size(); ++k)
        cells(tris[k], [&](int cell) { items_[fill[cell]++] = static_cast<int>(k); });
    stamp_.assign(tris.size(), 0);
}

int TriangleGrid::col(double x) const
{
    const double c = std::floor((x - box_.x0) * sx_);
    return static_cast<int>(std::max(0.0, std::min(c, nx_ - 1.0)));
}

int TriangleGrid::row(double y) const
{
    const double r = std::floor((y - box_.y0) * sy_);
    return static_cast<int>(std::max(0.0, std::min(r, ny_ - 1.0)));
}

} // namespace korvane

CDT_RESTORE_MATH_SETTINGS
