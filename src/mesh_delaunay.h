// The Delaunay triangulation of a point set alone (no segments): the points
// inserted one by one in a space-filling-curve order, each located by walking
// from the triangles the previous one made, its Bowyer-Watson cavity replaced
// by a fan. The convex hull is closed by "ghost" triangles that share one
// vertex at infinity, so the result covers exactly the hull, whatever the
// shape of the point set. Every decision is an exact orientation or in-circle
// test (CDT's predicates), or a comparison of coordinates.
#ifndef KORVANE_MESH_DELAUNAY_H
#define KORVANE_MESH_DELAUNAY_H

#include "mesh_cdt.h"

#include <vector>

namespace korvane
{

enum DelaunayStatus
{
    DELAUNAY_DONE,
    DELAUNAY_DUPLICATE, // two points at the same place: `first` and `second`
    DELAUNAY_COLLINEAR  // no three points span a triangle (and no two coincide)
};

struct DelaunayPoints
{
    DelaunayStatus status;
    // Three 0-based point indices per triangle, counter-clockwise.
    std::vector<int> corners;
    int first, second;
};

// The points must be finite, with coordinates at which the predicates are
// exact (the frames of mesh_cdt.h). The result depends only on the points'
// values and order.
DelaunayPoints delaunay_points(const PointList& points);

} // namespace korvane

#endif
