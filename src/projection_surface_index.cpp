#include "projection_surface_index.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace korvane
{

namespace
{

const int leaf_size = 4;
// groups up to this size get a normal cone; larger ones are too curved
const int cone_size = 256;

bool is_finite(const Vec3& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

} // namespace

SurfaceIndex::SurfaceIndex(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
{
    const R_xlen_t nverts = vertices.nrow();
    const R_xlen_t ntri = triangles.nrow();
    const double* xyz = vertices.begin();
    const int* tri = triangles.begin();
    Boxes boxes;
    for(R_xlen_t i = 0; i < ntri; ++i)
    {
        SurfaceTriangle t;
        t.id = static_cast<int>(i);
        for(int k = 0; k < 3; ++k)
            t.v[k] = tri[i + ntri * k] - 1;
        const Vec3 A = row_point(xyz, nverts, t.v[0]);
        const Vec3 B = row_point(xyz, nverts, t.v[1]);
        const Vec3 C = row_point(xyz, nverts, t.v[2]);
        t.a = A;
        for(int k = 0; k < 3; ++k)
        {
            t.e1[k] = B[k] - A[k];
            t.e2[k] = C[k] - A[k];
        }
        t.d11 = t.e1[0] * t.e1[0] + t.e1[1] * t.e1[1] + t.e1[2] * t.e1[2];
        t.d12 = t.e1[0] * t.e2[0] + t.e1[1] * t.e2[1] + t.e1[2] * t.e2[2];
        t.d22 = t.e2[0] * t.e2[0] + t.e2[1] * t.e2[1] + t.e2[2] * t.e2[2];
        t.den = t.d11 * t.d22 - t.d12 * t.d12;
        // degenerate (|den| < 1e-30) or NaN: the test never takes it
        if(!(std::fabs(t.den) >= 1e-30))
            continue;
        if(!is_finite(A) || !is_finite(B) || !is_finite(C))
        {
            loose_.push_back(t);
            continue;
        }
        Vec3 l = A, h = A;
        double size = 0;
        for(int k = 0; k < 3; ++k)
        {
            l[k] = std::min(std::min(A[k], B[k]), C[k]);
            h[k] = std::max(std::max(A[k], B[k]), C[k]);
            size = std::max(size, std::max(std::fabs(l[k]), std::fabs(h[k])));
        }
        // q = A + s' e1 + u' e2 strays from the triangle by a few units of
        // rounding of its coordinates at most; widen by far more than that.
        const double margin = 1e-12 * size;
        for(int k = 0; k < 3; ++k)
        {
            l[k] -= margin;
            h[k] += margin;
        }
        tris_.push_back(t);
        boxes.shapes.push_back(triangle_shape(t.e1, t.e2, t.d11, t.d22, t.den));
        boxes.lo.push_back(l);
        boxes.hi.push_back(h);
        boxes.mid.push_back(Vec3{{0.5 * l[0] + 0.5 * h[0], 0.5 * l[1] + 0.5 * h[1], 0.5 * l[2] + 0.5 * h[2]}});
    }
    if(tris_.empty())
        return;
    std::vector<int> order(tris_.size());
    for(size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    nodes_.reserve(2 * (tris_.size() / leaf_size) + 1);
    build(boxes, order, 0, static_cast<int>(order.size()));
    std::vector<SurfaceTriangle> sorted(tris_.size());
    for(size_t i = 0; i < order.size(); ++i)
        sorted[i] = tris_[order[i]];
    tris_.swap(sorted);
}

// Builds the subtree over order[begin, end) (positions in tris_, lo, hi and
// mid) and returns its node; order is rearranged so that every node covers a
// contiguous range of it.
int SurfaceIndex::build(const Boxes& boxes, std::vector<int>& order, int begin, int end)
{
    Node node;
    const int self = start_node(nodes_, node, begin, end);
    node.lo = boxes.lo[order[begin]];
    node.hi = boxes.hi[order[begin]];
    node.min_id = tris_[order[begin]].id;
    Vec3 mid_lo = boxes.mid[order[begin]], mid_hi = mid_lo;
    for(int i = begin + 1; i < end; ++i)
    {
        const int j = order[i];
        node.min_id = std::min(node.min_id, tris_[j].id);
        for(int k = 0; k < 3; ++k)
        {
            node.lo[k] = std::min(node.lo[k], boxes.lo[j][k]);
            node.hi[k] = std::max(node.hi[k], boxes.hi[j][k]);
            mid_lo[k] = std::min(mid_lo[k], boxes.mid[j][k]);
            mid_hi[k] = std::max(mid_hi[k], boxes.mid[j][k]);
        }
    }
    if(end - begin <= cone_size)
        node.cone = NormalCone(boxes.shapes.data(), order, begin, end, node.lo, node.hi);
    if(end - begin > leaf_size)
    {
        int axis = 0;
        for(int k = 1; k < 3; ++k)
            if(mid_hi[k] - mid_lo[k] > mid_hi[axis] - mid_lo[axis])
                axis = k;
        const int half = begin + (end - begin) / 2;
        const std::vector<Vec3>& mid = boxes.mid;
        std::nth_element(
            order.begin() + begin, order.begin() + half, order.begin() + end,
            [&mid, axis](int a, int b) { return mid[a][axis] < mid[b][axis]; });
        node.left = build(boxes, order, begin, half);
        node.right = build(boxes, order, half, end);
    }
    nodes_[self] = node;
    return self;
}

void SurfaceIndex::consider(const SurfaceTriangle& t, const Vec3& p, SurfaceHit& hit)
{
    double w[3], d;
    if(!project_onto(t, p, w, d) || !nearer(d, t.id, hit.d, hit.tri))
        return;
    hit.tri = t.id;
    hit.d = d;
    for(int k = 0; k < 3; ++k)
    {
        hit.w[k] = w[k];
        hit.v[k] = t.v[k];
    }
}

// Nodes are opened nearest box first, so that the first triangles tested
// are those around p and the best distance drops at once; a depth-first
// order would search whole subtrees while nothing has taken p yet.
SurfaceHit SurfaceIndex::locate(const Vec3& p, std::vector<QueuedNode>& queue) const
{
    SurfaceHit hit;
    for(size_t i = 0; i < loose_.size(); ++i)
        consider(loose_[i], p, hit);
    if(nodes_.empty())
        return hit;
    const std::greater<QueuedNode> later;
    queue.clear();
    queue.push_back(QueuedNode(squared_box_gap<3>(p, nodes_[0].lo, nodes_[0].hi), 0));
    while(!queue.empty())
    {
        std::pop_heap(queue.begin(), queue.end(), later);
        const double gap = queue.back().first;
        const Node& node = nodes_[queue.back().second];
        queue.pop_back();
        // every node still queued is at least this far away
        if(!(gap <= hit.d))
            break;
        if(!may_hold_nearer(gap, node.min_id, hit.d, hit.tri))
            continue;
        if(node.left < 0)
        {
            for(int i = node.begin; i < node.end; ++i)
                consider(tris_[i], p, hit);
            continue;
        }
        for(const int child : {node.left, node.right})
        {
            const Node& c = nodes_[child];
            const double child_gap = squared_box_gap<3>(p, c.lo, c.hi);
            if(may_hold_nearer(child_gap, c.min_id, hit.d, hit.tri) && c.cone.may_take(p))
            {
                queue.push_back(QueuedNode(child_gap, child));
                std::push_heap(queue.begin(), queue.end(), later);
            }
        }
    }
    return hit;
}

} // namespace korvane
