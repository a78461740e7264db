// What a projection routine gives one location, in the plane and on a
// surface alike: up to three (vertex, weight) pairs from the triangle that
// takes it, or weight 1 on its nearest vertex when no triangle does.
#ifndef KORVANE_PROJECTION_WEIGHTS_H
#define KORVANE_PROJECTION_WEIGHTS_H

#include "projection_point_tree.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace korvane
{

struct LocationWeights
{
    int count = 0;
    int vertex[3] = {0, 0, 0}; // 0-based
    double weight[3] = {0, 0, 0};
    bool outside = false;      // no triangle took the location
};

// The fallback for locations that no triangle takes: the nearest vertex,
// the lowest index among equal distances, and vertex 0 when there is none
// (a location that is not finite). The search tree is built on first use,
// so inputs that no location leaves never pay for it.
template <int D>
class NearestVertex
{
public:
    typedef typename PointTree<D>::Point Point;

    // coords: a column-major matrix of n rows whose first D columns are the
    // vertices' coordinates; it must outlive this object.
    NearestVertex(const double* coords, int n) : coords_(coords), n_(n), last_(-1) {}

    void fall_back(const Point& q, LocationWeights& out)
    {
        if(!tree_)
        {
            std::vector<Point> points(n_ > 0 ? n_ : 0);
            for(int v = 0; v < n_; ++v)
                for(int k = 0; k < D; ++k)
                    points[v][k] = coords_[v + static_cast<std::size_t>(n_) * k];
            tree_.reset(new PointTree<D>(points));
        }
        const int v = tree_->nearest(q, last_);
        if(v >= 0)
            last_ = v;
        out.count = 1;
        out.vertex[0] = v >= 0 ? v : 0;
        out.weight[0] = 1.0;
        out.outside = true;
    }

private:
    const double* coords_;
    int n_;
    std::unique_ptr<PointTree<D> > tree_;
    int last_;
};

} // namespace korvane

#endif
