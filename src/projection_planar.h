// Parts of the planar projection shared by cpp_projection_matrix and
// cpp_projection_csc: the weights a located triangle gives, the exact search
// for a triangle that takes a location the walk did not reach (the walk stops
// at the mesh's boundary, so it cannot cross a pinch vertex, a hole or a gap
// between parts), and the nearest vertex for locations no triangle takes
// (projection_weights.h).
#ifndef KORVANE_PROJECTION_PLANAR_H
#define KORVANE_PROJECTION_PLANAR_H

#include "projection_locator.h"
#include "projection_weights.h"

#include <memory>
#include <vector>

namespace korvane
{

// Barycentric tolerance of the walk and of the exact search.
const double barycentric_tolerance = -1e-8;

// The weights of triangle t at (x, y): barycentric coordinates with negative
// ones set to 0, divided by their sum. Corners whose weight is not above
// 1e-15 get none.
inline void triangle_weights(const TriLocator& locator, int t, double x, double y, LocationWeights& out)
{
    double l[3];
    locator.coordinates(t, x, y, l[0], l[1], l[2]);
    for(int k = 0; k < 3; ++k)
        if(!(l[k] > 0))
            l[k] = 0;
    const double s = l[0] + l[1] + l[2];
    out.count = 0;
    for(int k = 0; k < 3; ++k)
    {
        const double w = l[k] / s;
        if(w > 1e-15)
        {
            out.vertex[out.count] = locator.vertex(t, k) - 1;
            out.weight[out.count] = w;
            ++out.count;
        }
    }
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

// The triangle that takes (x, y): the walk from `start`, then the walk from
// the location's grid cell (unless that is where `start` came from), then the
// exact search (built on first use). -1 when no triangle takes it.
class PlanarLocator
{
public:
    // vertices: the matrix the locator was built from.
    PlanarLocator(const TriLocator& locator, const Rcpp::NumericMatrix& vertices)
        : locator_(locator), nearest_vertex_(vertices.begin(), vertices.nrow())
    {
    }

    int locate(double x, double y, int start);
    int locate_from_grid(double x, double y);

    // What (x, y) gets from triangle t, the result of locate(), or from its
    // nearest vertex when t is -1.
    LocationWeights weights(int t, double x, double y);

private:
    int search(double x, double y);

    const TriLocator& locator_;
    std::unique_ptr<TriangleSearch> search_;
    NearestVertex<2> nearest_vertex_;
};

} // namespace korvane

#endif
