// Exact nearest-point search for the projection routines.
//
// PointTree answers "which point is nearest to q" with the same answer as the
// plain scan
//     best = infinity; id = -1;
//     for each point v in index order: d = sum over axes of ((q - p_v) s)^2;
//                                      if(d < best) { best = d; id = v; }
// ties included (the lowest index among equal distances) and with the same
// floating-point distance for every point. The scan runs with s = 1, and
// again with s = 2^-520 when every squared distance overflowed (q farther
// than about 1e154 from every point): scaling by a power of two keeps the
// order of the distances, so the nearest point is found at any distance.
// Subtrees are skipped only when the squared gap to their bounding box,
// computed with the same operations as the distance, is larger than the best
// distance: rounding is monotone, so that gap never exceeds the computed
// distance of any point in the box. Points with a coordinate that is not
// finite are left out; a query with a NaN or infinite coordinate finds
// nothing.
#ifndef KORVANE_PROJECTION_POINT_TREE_H
#define KORVANE_PROJECTION_POINT_TREE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace korvane
{

template <int D>
inline double squared_distance(const std::array<double, D>& a, const std::array<double, D>& b)
{
    double s = (a[0] - b[0]) * (a[0] - b[0]);
    for(int k = 1; k < D; ++k)
    {
        const double dk = a[k] - b[k];
        s += dk * dk;
    }
    return s;
}

// The squared distance with every difference first multiplied by `scale`.
template <int D>
inline double scaled_squared_distance(
    const std::array<double, D>& a, const std::array<double, D>& b, double scale)
{
    double s = 0;
    for(int k = 0; k < D; ++k)
    {
        const double dk = (a[k] - b[k]) * scale;
        s = k == 0 ? dk * dk : s + dk * dk;
    }
    return s;
}

// Squared distance from q to the box [lo, hi], computed with the operations
// of squared_distance, so never more than squared_distance(q, p) for any p in
// the box.
template <int D>
inline double squared_box_gap(
    const std::array<double, D>& q,
    const std::array<double, D>& lo,
    const std::array<double, D>& hi,
    double scale = 1)
{
    double s = 0;
    for(int k = 0; k < D; ++k)
    {
        double g = 0;
        if(q[k] < lo[k])
            g = lo[k] - q[k];
        else if(q[k] > hi[k])
            g = q[k] - hi[k];
        if(scale != 1)
            g *= scale;
        s = k == 0 ? g * g : s + g * g;
    }
    return s;
}

// The scan's rule: strictly nearer wins; an equal distance wins only for a
// lower index, and only once something was found.
inline bool nearer(double d, int id, double best, int best_id)
{
    return d < best || (d == best && best_id >= 0 && id < best_id);
}

// Whether a box whose contents lie at least `gap` away and have indices of
// at least `min_id` may hold something nearer by that rule. A NaN gap (a
// NaN query) never does.
inline bool may_hold_nearer(double gap, int min_id, double best, int best_id)
{
    return gap < best || (gap == best && min_id < best_id);
}

// The search trees of the projection routines keep their nodes in one
// vector, each node before its children: a node's place is taken before its
// children are built, and its contents are written there once they are.
// Returns that place; `node` starts as a leaf over [begin, end).
template <class Node>
int start_node(std::vector<Node>& nodes, Node& node, int begin, int end)
{
    nodes.push_back(Node());
    node.begin = begin;
    node.end = end;
    node.left = node.right = -1;
    return static_cast<int>(nodes.size()) - 1;
}

template <int D>
class PointTree
{
public:
    typedef std::array<double, D> Point;

    explicit PointTree(const std::vector<Point>& points)
    {
        items_.reserve(points.size());
        for(size_t i = 0; i < points.size(); ++i)
            if(is_finite(points[i]))
                items_.push_back(Item{points[i], static_cast<int>(i)});
        if(!items_.empty())
        {
            nodes_.reserve(2 * (items_.size() / leaf_size) + 1);
            build(0, static_cast<int>(items_.size()));
            index_positions();
        }
    }

    // Index of the nearest point, or -1 if there is none (no finite point,
    // or a query that is not finite). `guess` (or -1) is a likely answer; it
    // only speeds the search up.
    int nearest(const Point& q, int guess = -1) const
    {
        const int id = nearest_scaled(q, guess, 1);
        if(id >= 0 || !is_finite(q))
            return id;
        return nearest_scaled(q, guess, 0x1p-520);
    }

private:
    static const int leaf_size = 8;

    struct Item
    {
        Point p;
        int id;
    };

    struct Node
    {
        Point lo, hi;
        int begin, end;
        int left, right;
        int min_id;
    };

    int nearest_scaled(const Point& q, int guess, double scale) const
    {
        double best = std::numeric_limits<double>::infinity();
        int best_id = -1;
        if(guess >= 0 && guess < static_cast<int>(guess_pos_.size()) && guess_pos_[guess] >= 0)
        {
            const double d = distance(q, items_[guess_pos_[guess]].p, scale);
            if(nearer(d, guess, best, best_id))
            {
                best = d;
                best_id = guess;
            }
        }
        if(!nodes_.empty())
            search(0, squared_box_gap<D>(q, nodes_[0].lo, nodes_[0].hi, scale), q, scale, best,
                   best_id);
        return best_id;
    }

    static double distance(const Point& q, const Point& p, double scale)
    {
        return scale == 1 ? squared_distance<D>(q, p) : scaled_squared_distance<D>(q, p, scale);
    }

    static bool is_finite(const Point& p)
    {
        for(int k = 0; k < D; ++k)
            if(!std::isfinite(p[k]))
                return false;
        return true;
    }

    int build(int begin, int end)
    {
        Node node;
        const int self = start_node(nodes_, node, begin, end);
        node.lo = node.hi = items_[begin].p;
        node.min_id = items_[begin].id;
        for(int i = begin + 1; i < end; ++i)
        {
            node.min_id = std::min(node.min_id, items_[i].id);
            for(int k = 0; k < D; ++k)
            {
                node.lo[k] = std::min(node.lo[k], items_[i].p[k]);
                node.hi[k] = std::max(node.hi[k], items_[i].p[k]);
            }
        }
        if(end - begin > leaf_size)
        {
            int axis = 0;
            for(int k = 1; k < D; ++k)
                if(node.hi[k] - node.lo[k] > node.hi[axis] - node.lo[axis])
                    axis = k;
            const int mid = begin + (end - begin) / 2;
            std::nth_element(
                items_.begin() + begin, items_.begin() + mid, items_.begin() + end,
                [axis](const Item& a, const Item& b) { return a.p[axis] < b.p[axis]; });
            node.left = build(begin, mid);
            node.right = build(mid, end);
        }
        nodes_[self] = node;
        return self;
    }

    void index_positions()
    {
        int max_id = -1;
        for(size_t i = 0; i < items_.size(); ++i)
            max_id = std::max(max_id, items_[i].id);
        guess_pos_.assign(static_cast<size_t>(max_id) + 1, -1);
        for(size_t i = 0; i < items_.size(); ++i)
            guess_pos_[items_[i].id] = static_cast<int>(i);
    }

    // `gap`: squared_box_gap of node n, computed by the caller.
    void search(int n, double gap, const Point& q, double scale, double& best, int& best_id) const
    {
        const Node& node = nodes_[n];
        if(!may_hold_nearer(gap, node.min_id, best, best_id))
            return;
        if(node.left < 0)
        {
            for(int i = node.begin; i < node.end; ++i)
            {
                const double d = distance(q, items_[i].p, scale);
                if(nearer(d, items_[i].id, best, best_id))
                {
                    best = d;
                    best_id = items_[i].id;
                }
            }
            return;
        }
        const Node& l = nodes_[node.left];
        const Node& r = nodes_[node.right];
        const double gap_l = squared_box_gap<D>(q, l.lo, l.hi, scale);
        const double gap_r = squared_box_gap<D>(q, r.lo, r.hi, scale);
        if(gap_l <= gap_r)
        {
            search(node.left, gap_l, q, scale, best, best_id);
            search(node.right, gap_r, q, scale, best, best_id);
        }
        else
        {
            search(node.right, gap_r, q, scale, best, best_id);
            search(node.left, gap_l, q, scale, best, best_id);
        }
    }

    std::vector<Item> items_;
    std::vector<Node> nodes_;
    std::vector<int> guess_pos_;
};

} // namespace korvane

#endif
