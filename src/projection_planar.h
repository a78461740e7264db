// Parts of the planar projection shared by cpp_projection_matrix and
// cpp_projection_csc: the weights a located triangle gives, the exact search
// for a triangle that takes a location the walk did not reach (the walk stops
// at the mesh's boundary, so it cannot cross a pinch vertex, a hole or a gap
// between parts), and the nearest vertex for locations no triangle takes.
#ifndef KORVANE_PROJECTION_PLANAR_H
#define KORVANE_PROJECTION_PLANAR_H

#include "projection_point_tree.h"
#include "tri_locator.h"

#include <memory>
#include <vector>

namespace korvane
{

// Barycentric tolerance of the walk and of the exact search.
const double barycentric_tolerance = -1e-8;

// The weights of triangle t at (x, y): barycentric coordinates with negative
// ones set to 0, divided by their sum. Corners whose weight is not above
// 1e-15 get none; returns how many corners got one (in vertex[] and weight[]).
inline int triangle_weights(const TriLocator& locator, int t, double x, double y,
                            int* vertex, double* weight)
{
    double l[3];
    locator.coordinates(t, x, y, l[0], l[1], l[2]);
    for(int k = 0; k < 3; ++k)
        if(!(l[k] > 0))
            l[k] = 0;
    const double s = l[0] + l[1] + l[2];
    int m = 0;
    for(int k = 0; k < 3; ++k)
    {
        const double w = l[k] / s;
        if(w > 1e-15)
        {
            vertex[m] = locator.vertex(t, k) - 1;
            weight[m] = w;
            ++m;
        }
    }
    return m;
}

// Every triangle whose barycentric coordinates at a location are all at least
// barycentric_tolerance, found through a tree of triangle bounding boxes
// (widened so that the tolerance fits inside them). Of those, the one whose
// smallest coordinate is largest wins, the lowest row among equals.
class TriangleSearch
{
public:
    explicit TriangleSearch(const TriLocator& locator);

    // 0-based triangle, or -1 when none takes (x, y).
    int containing(double x, double y) const;

private:
    struct Node
    {
        double lo[2], hi[2];
        int begin, end;
        int left, right;
    };

    int build(std::vector<double>& mid, int begin, int end);

    const TriLocator& locator_;
    std::vector<int> order_; // triangle rows, leaves hold contiguous runs
    std::vector<double> lo_x_, lo_y_, hi_x_, hi_y_; // by position in order_
    std::vector<Node> nodes_;
};

// Nearest vertex (0-based), the lowest index among equal distances, and 0
// when there is none (a location that is not finite). The search tree is
// built on first use, so inputs that no location leaves never pay for it.
class NearestVertex
{
public:
    explicit NearestVertex(const TriLocator& locator) : locator_(locator), last_(-1) {}

    int operator()(double x, double y);

private:
    const TriLocator& locator_;
    std::unique_ptr<PointTree<2> > tree_;
    int last_;
};

// The triangle that takes (x, y): the walk from `start`, then the walk from
// the location's grid cell (unless that is where `start` came from), then the
// exact search (built on first use). -1 when no triangle takes it.
class PlanarLocator
{
public:
    explicit PlanarLocator(const TriLocator& locator) : locator_(locator) {}

    int locate(double x, double y, int start);
    int locate_from_grid(double x, double y);

private:
    int search(double x, double y);

    const TriLocator& locator_;
    std::unique_ptr<TriangleSearch> search_;
};

} // namespace korvane

#endif
