/*
 * Maps a planar location to a triangle and then to vertex weights. Walks between neighbouring
 * triangles come first because they need no extra structure; when they fail, a tree of widened
 * triangle boxes is searched. That tree is built by the first search and kept in search_ for later
 * ones. The triangle number then goes to weights, where -1 selects the nearest vertex instead.
 */
#include "projection_planar.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane
{

namespace
{

// A node over 9 positions is split into 4 and 5, so the leaves of a split node hold 4 to 8
// triangles.
const int search_leaf_size = 8;

} // namespace

// Skipped triangles leave no gap, so a position in order_ is not a triangle row: if only row 2 is
// skipped, row 3 sits at position 2. The locator is held by reference and must outlive the search.
TriangleSearch::TriangleSearch(const TriLocator& locator) : locator_(locator)
{
    // Box centres, x at 2 * p and y at 2 * p + 1 for position p; needed only while building.
    std::vector<double> mid;
    for(int t = 0; t < locator.triangle_count(); ++t)
    {
        double x[3], y[3];
        bool finite = true;
        double size = 0;
        for(int k = 0; k < 3; ++k)
        {
            x[k] = locator.x(locator.vertex(t, k));
            y[k] = locator.y(locator.vertex(t, k));
            finite = finite && std::isfinite(x[k]) && std::isfinite(y[k]);
            size = std::max(size, std::max(std::fabs(x[k]), std::fabs(y[k])));
        }
        double l[3];
        // degenerate triangles take no location
        if(!finite || !locator.coordinates(t, x[0], y[0], l[0], l[1], l[2]))
            continue;
        const double lx = std::min(std::min(x[0], x[1]), x[2]);
        const double hx = std::max(std::max(x[0], x[1]), x[2]);
        const double ly = std::min(std::min(y[0], y[1]), y[2]);
        const double hy = std::max(std::max(y[0], y[1]), y[2]);
        // A location whose coordinates are all at least -1e-8 lies within
        // 1e-8 heights of the triangle, and every height is below the box's
        // width plus height; rounding adds a few units of the coordinates.
        const double margin = -4 * barycentric_tolerance * ((hx - lx) + (hy - ly)) + 1e-14 * size;
        order_.push_back(t);
        lo_x_.push_back(lx - margin);
        hi_x_.push_back(hx + margin);
        lo_y_.push_back(ly - margin);
        hi_y_.push_back(hy + margin);
        mid.push_back(0.5 * (lx + hx));
        mid.push_back(0.5 * (ly + hy));
    }
    if(!order_.empty())
    {
        // Only an estimate: 20 triangles reserve 5 places, but splitting into 10 and 10 and then
        // into fives makes 7 nodes, so the vector can still grow during build.
        nodes_.reserve(2 * (order_.size() / search_leaf_size) + 1);
        build(mid, 0, static_cast<int>(order_.size()));
    }
}

// Builds the node over positions [begin, end), splitting at the median of
// the box centres along the longer side.
int TriangleSearch::build(std::vector<double>& mid, int begin, int end)
{
    Node node;
    // The root takes place 0, where containing starts.
    const int self = start_node(nodes_, node, begin, end);
    node.lo[0] = lo_x_[begin];
    node.hi[0] = hi_x_[begin];
    node.lo[1] = lo_y_[begin];
    node.hi[1] = hi_y_[begin];
    for(int p = begin + 1; p < end; ++p)
    {
        node.lo[0] = std::min(node.lo[0], lo_x_[p]);
        node.hi[0] = std::max(node.hi[0], hi_x_[p]);
        node.lo[1] = std::min(node.lo[1], lo_y_[p]);
        node.hi[1] = std::max(node.hi[1], hi_y_[p]);
    }
    if(end - begin > search_leaf_size)
    {
        const int axis = node.hi[1] - node.lo[1] > node.hi[0] - node.lo[0] ? 1 : 0;
        const int half = begin + (end - begin) / 2;
        // sort positions [begin, end) by centre along axis, moving every
        // per-position array with them
        std::vector<int> idx(end - begin);
        for(int p = begin; p < end; ++p)
            idx[p - begin] = p;
        // Only partitions around the median, which is all the split needs. It permutes idx, so mid
        // stays still while the comparison reads it.
        std::nth_element(idx.begin(), idx.begin() + (half - begin), idx.end(),
                         [&mid, axis](int a, int b) { return mid[2 * a + axis] < mid[2 * b + axis]; });
        std::vector<int> o(idx.size());
        std::vector<double> a(idx.size()), b(idx.size()), c(idx.size()), d(idx.size()),
            mx(idx.size()), my(idx.size());
        // Gathered into copies first, since writing in place would overwrite entries still to be
        // read.
        for(std::size_t q = 0; q < idx.size(); ++q)
        {
            const int p = idx[q];
            o[q] = order_[p];
            a[q] = lo_x_[p];
            b[q] = hi_x_[p];
            c[q] = lo_y_[p];
            d[q] = hi_y_[p];
            mx[q] = mid[2 * p];
            my[q] = mid[2 * p + 1];
        }
        for(std::size_t q = 0; q < idx.size(); ++q)
        {
            const int p = begin + static_cast<int>(q);
            order_[p] = o[q];
            lo_x_[p] = a[q];
            hi_x_[p] = b[q];
            lo_y_[p] = c[q];
            hi_y_[p] = d[q];
            mid[2 * p] = mx[q];
            mid[2 * p + 1] = my[q];
        }
        // Each child reorders positions only within its own range, so this node's box and range
        // stay valid.
        node.left = build(mid, begin, half);
        node.right = build(mid, half, end);
    }
    // Stored by index after the recursion, because adding the children may have moved the vector's
    // storage.
    nodes_[self] = node;
    return self;
}

int TriangleSearch::containing(double x, double y) const
{
    int best = -1;
    double best_min = -std::numeric_limits<double>::infinity();
    if(nodes_.empty())
        return best;
    // Each level adds at most one net entry, and halving an int-sized range takes about 30 levels,
    // so 128 is ample.
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while(top > 0)
    {
        const Node& node = nodes_[stack[--top]];
        // Negated so that a NaN coordinate fails the test and the result is -1.
        if(!(x >= node.lo[0] && x <= node.hi[0] && y >= node.lo[1] && y <= node.hi[1]))
            continue;
        if(node.left >= 0)
        {
            stack[top++] = node.left;
            stack[top++] = node.right;
            continue;
        }
        for(int p = node.begin; p < node.end; ++p)
        {
            if(!(x >= lo_x_[p] && x <= hi_x_[p] && y >= lo_y_[p] && y <= hi_y_[p]))
                continue;
            const int t = order_[p];
            double l[3];
            if(!locator_.coordinates(t, x, y, l[0], l[1], l[2]))
                continue;
            // all three tested, as in the walk: a NaN must not pass
            if(!(l[0] >= barycentric_tolerance && l[1] >= barycentric_tolerance &&
                 l[2] >= barycentric_tolerance))
                continue;
            const double m = std::min(std::min(l[0], l[1]), l[2]);
            // The row tie-break makes the answer independent of visiting order: on an edge shared
            // by rows 3 and 7, both with smallest coordinate 0, row 3 wins.
            if(m > best_min || (m == best_min && t < best))
            {
                best_min = m;
                best = t;
            }
        }
    }
    return best;
}

int PlanarLocator::search(double x, double y)
{
    if(!search_)
        search_.reset(new TriangleSearch(locator_));
    return search_->containing(x, y);
}

int PlanarLocator::locate(double x, double y, int start)
{
    int t = locator_.walk(x, y, start);
    if(t < 0)
    {
        const int from_grid = locator_.grid_start(x, y);
        // A second walk from the same triangle would only repeat the failure.
        if(from_grid != start)
            t = locator_.walk(x, y, from_grid);
    }
    return t >= 0 ? t : search(x, y);
}

int PlanarLocator::locate_from_grid(double x, double y)
{
    const int t = locator_.walk(x, y, locator_.grid_start(x, y));
    return t >= 0 ? t : search(x, y);
}

LocationWeights PlanarLocator::weights(int t, double x, double y)
{
    LocationWeights w;
    // triangle_weights does not check for a degenerate triangle, so t must come from locating this
    // same point. Coordinates (-5e-9, 0.4, 0.600000005) give weights to two corners only.
    if(t >= 0)
        triangle_weights(locator_, t, x, y, w);
    else
        nearest_vertex_.fall_back(PointTree<2>::Point{{x, y}}, w);
    return w;
}

} // namespace korvane
