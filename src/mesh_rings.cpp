#include "mesh_rings.h"

#include <algorithm>
#include <cmath>

namespace korvane
{

namespace
{

const std::size_t min_indexed_sides = 64;
const std::size_t sides_per_slab = 4;
const std::size_t max_entries_per_side = 4;

// Monotone in y for y >= ring.ymin (rounded subtraction, product and
// truncation all are), so a side whose height range holds y is listed
// under slab_of(y).
std::size_t slab_of(const Ring& ring, double y, std::size_t n_slabs)
{
    const double f = (y - ring.ymin) * ring.slab_scale;
    return f < static_cast<double>(n_slabs) ? static_cast<std::size_t>(f) : n_slabs - 1;
}

// Whether the side from a to b crosses the ray from s to the right; y is
// compared half-open, so a ray through a vertex counts it once.
bool crosses(const CDT::V2d<double>& a, const CDT::V2d<double>& b, const CDT::V2d<double>& s)
{
    if((a.y > s.y) == (b.y > s.y))
        return false;
    const double o = predicates::orient2d(a.x, a.y, b.x, b.y, s.x, s.y);
    return b.y > a.y ? o > 0 : o < 0;
}

} // namespace

void index_ring(Ring& ring, const PointList& pts)
{
    ring.slab_start.clear();
    ring.slab_sides.clear();
    const std::size_t n = ring.sides.size();
    if(n < min_indexed_sides || !(ring.ymax > ring.ymin))
        return;
    for(std::size_t n_slabs = n / sides_per_slab; n_slabs >= 2; n_slabs /= 2)
    {
        ring.slab_scale = static_cast<double>(n_slabs) / (ring.ymax - ring.ymin);
        if(!std::isfinite(ring.slab_scale))
            return;
        // counted before anything is listed, so that a ring of many tall
        // sides costs a pass per halving, not sides times slabs
        std::size_t entries = 0;
        for(const std::pair<int, int>& side : ring.sides)
        {
            const double ya = pts[side.first].y, yb = pts[side.second].y;
            entries += slab_of(ring, std::max(ya, yb), n_slabs) -
                       slab_of(ring, std::min(ya, yb), n_slabs) + 1;
        }
        if(entries > max_entries_per_side * n)
            continue; // long sides: fewer, taller slabs
        std::vector<int> start(n_slabs + 1, 0);
        for(const std::pair<int, int>& side : ring.sides)
        {
            const double ya = pts[side.first].y, yb = pts[side.second].y;
            const std::size_t hi = slab_of(ring, std::max(ya, yb), n_slabs);
            for(std::size_t k = slab_of(ring, std::min(ya, yb), n_slabs); k <= hi; ++k)
                ++start[k + 1];
        }
        for(std::size_t k = 0; k < n_slabs; ++k)
            start[k + 1] += start[k];
        ring.slab_sides.resize(entries);
        std::vector<int> fill(start.begin(), start.end() - 1);
        for(std::size_t i = 0; i < n; ++i)
        {
            const double ya = pts[ring.sides[i].first].y, yb = pts[ring.sides[i].second].y;
            const std::size_t lo = slab_of(ring, std::min(ya, yb), n_slabs);
            const std::size_t hi = slab_of(ring, std::max(ya, yb), n_slabs);
            for(std::size_t k = lo; k <= hi; ++k)
                ring.slab_sides[fill[k]++] = static_cast<int>(i);
        }
        ring.slab_start.swap(start);
        return;
    }
}

bool inside_ring(const Ring& ring, const PointList& pts, const CDT::V2d<double>& s)
{
    if(s.x < ring.xmin || s.x > ring.xmax || s.y < ring.ymin || s.y > ring.ymax)
        return false;
    bool inside = false;
    if(ring.slab_start.empty())
    {
        for(const std::pair<int, int>& side : ring.sides)
            if(crosses(pts[side.first], pts[side.second], s))
                inside = !inside;
        return inside;
    }
    const std::size_t k = slab_of(ring, s.y, ring.slab_start.size() - 1);
    for(int j = ring.slab_start[k]; j < ring.slab_start[k + 1]; ++j)
    {
        const std::pair<int, int>& side = ring.sides[ring.slab_sides[j]];
        if(crosses(pts[side.first], pts[side.second], s))
            inside = !inside;
    }
    return inside;
}

} // namespace korvane
