// Triangle search for projecting points onto a triangulated surface in space,
// and the weights it gives a location (SurfaceProjection).
//
// SurfaceIndex::locate gives exactly what testing every triangle in index
// order would give: among the triangles that take the point (its orthogonal
// projection onto the triangle's plane has barycentric coordinates of at
// least -1e-6), the one whose clamped projection point q lies nearest, the
// lowest index among equal distances, and none unless that distance is below
// 1e30. The triangles sit in a bounding-volume hierarchy; a subtree is
// skipped only when none of its triangles can take the point (NormalCone),
// or when the squared gap from the point to its box is larger than the best
// distance so far (or equal to it, with no lower index inside). The boxes
// are widened by far more than the rounding error of q, which lies in its
// (clamped) triangle, so the gap, computed with the same operations as the
// distance, never exceeds the distance of any triangle inside.
#ifndef KORVANE_PROJECTION_SURFACE_INDEX_H
#define KORVANE_PROJECTION_SURFACE_INDEX_H

#include "projection_normal_cone.h"
#include "projection_point_tree.h"
#include "projection_weights.h"

#include <Rcpp.h>

#include <array>
#include <utility>
#include <vector>

namespace korvane
{

// (x, y, z) of row `index` of a column-major matrix with `nrow` rows and 3
// or more columns.
inline Vec3 row_point(const double* xyz, R_xlen_t nrow, int index)
{
    return Vec3{{xyz[index], xyz[index + nrow], xyz[index + 2 * nrow]}};
}

// One triangle with the quantities of its projection test that do not depend
// on the point; all computed in the order the test prescribes.
struct SurfaceTriangle
{
    Vec3 a, e1, e2;
    double d11, d12, d22, den;
    int id;
    int v[3];
};

// The point's weights and squared distance if the triangle takes it.
inline bool project_onto(const SurfaceTriangle& t, const Vec3& p, double w[3], double& d)
{
    const Vec3 pa = {{p[0] - t.a[0], p[1] - t.a[1], p[2] - t.a[2]}};
    const double d1 = t.e1[0] * pa[0] + t.e1[1] * pa[1] + t.e1[2] * pa[2];
    const double d2 = t.e2[0] * pa[0] + t.e2[1] * pa[1] + t.e2[2] * pa[2];
    double s = (t.d22 * d1 - t.d12 * d2) / t.den;
    double u = (t.d11 * d2 - t.d12 * d1) / t.den;
    double r = (1 - s) - u;
    if(!(r >= -1e-6 && s >= -1e-6 && u >= -1e-6))
        return false;
    if(!(r > 0))
        r = 0;
    if(!(s > 0))
        s = 0;
    if(!(u > 0))
        u = 0;
    const double sum = r + s + u;
    w[0] = r / sum;
    w[1] = s / sum;
    w[2] = u / sum;
    const Vec3 q = {{t.a[0] + w[1] * t.e1[0] + w[2] * t.e2[0],
                     t.a[1] + w[1] * t.e1[1] + w[2] * t.e2[1],
                     t.a[2] + w[1] * t.e1[2] + w[2] * t.e2[2]}};
    d = squared_distance<3>(p, q);
    return true;
}

struct SurfaceHit
{
    int tri = -1;        // 0-based triangle row, -1 if none takes the point
    double d = 1e30;     // squared distance to the projection point
    double w[3] = {0, 0, 0};
    int v[3] = {0, 0, 0}; // 0-based vertex indices of that triangle
};

class SurfaceIndex
{
public:
    // The matrices have passed check_projection_arguments (3 coordinates):
    // every vertex number lies in 1 .. nrow(vertices).
    SurfaceIndex(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles);

    // (squared gap to its box, node): the search's work list, which the
    // caller keeps so that its storage is reused from one point to the next
    typedef std::pair<double, int> QueuedNode;

    SurfaceHit locate(const Vec3& p, std::vector<QueuedNode>& queue) const;

private:
    struct Node
    {
        Vec3 lo, hi;
        int begin, end;
        int left, right;
        int min_id;
        NormalCone cone;
    };

    struct Boxes
    {
        std::vector<Vec3> lo, hi, mid;
        std::vector<TriangleShape> shapes;
    };

    int build(const Boxes& boxes, std::vector<int>& order, int begin, int end);
    static void consider(const SurfaceTriangle& t, const Vec3& p, SurfaceHit& hit);

    std::vector<SurfaceTriangle> tris_;   // in tree order
    std::vector<SurfaceTriangle> loose_;  // boxes that are not finite: always tested
    std::vector<Node> nodes_;
};

// What the surface routines give a location: the weights above 1e-15 of the
// triangle SurfaceIndex finds, or weight 1 on the nearest vertex in space
// when none takes it.
class SurfaceProjection
{
public:
    // The matrices have passed check_projection_arguments (3 coordinates)
    // and outlive this object.
    SurfaceProjection(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
        : index_(vertices, triangles), nearest_vertex_(vertices.begin(), vertices.nrow())
    {
    }

    LocationWeights weights(const Vec3& p)
    {
        LocationWeights w;
        const SurfaceHit hit = index_.locate(p, queue_);
        if(hit.tri < 0)
        {
            nearest_vertex_.fall_back(p, w);
            return w;
        }
        for(int k = 0; k < 3; ++k)
            if(hit.w[k] > 1e-15)
            {
                w.vertex[w.count] = hit.v[k];
                w.weight[w.count] = hit.w[k];
                ++w.count;
            }
        return w;
    }

private:
    SurfaceIndex index_;
    NearestVertex<3> nearest_vertex_;
    std::vector<SurfaceIndex::QueuedNode> queue_;
};

} // namespace korvane

#endif
