// The one way a CDT triangulation is built from point and segment lists.
// Used by cpp_triangulate and, once per pass, by cpp_ruppert_refine.
#ifndef KORVANE_MESH_CDT_H
#define KORVANE_MESH_CDT_H

#include <Rcpp.h>

#include <CDT.h>

#include <cmath>
#include <string>
#include <vector>

namespace korvane
{

typedef CDT::Triangulation<double, CDT::LocatorKDTree<double, 32, 32, 32> >
    CdtTriangulation;
typedef std::vector<CDT::V2d<double> > PointList;
typedef std::vector<CDT::Edge> SegmentList;

// Points from the first two columns of `points` (column-major, checked reads).
// Stops when a coordinate is NA, NaN or infinite, or the matrix has fewer than
// two columns (after the reads of the missing column have warned).
PointList read_points(const Rcpp::NumericMatrix& points);

struct Box
{
    double xmin, xmax, ymin, ymax;
};

// The smallest box holding the points (empty: infinite bounds the wrong way round).
Box bounding_box(const PointList& points);

// Constraint edges from columns 1 and 2 (1-based vertex numbers) as 0-based
// CDT edges, smaller index first. NULL and a matrix without rows give an empty
// list. Stops for vertex numbers outside 1..n_points or NA, and for a matrix
// with fewer than two columns.
SegmentList read_segments(
    const Rcpp::Nullable<Rcpp::IntegerMatrix>& edges,
    int n_points);

// The rings and lines of a drawn region arrive as groups of segments.
enum GroupKind
{
    OUTER_RING = 1,
    HOLE_RING = 2,
    LINE = 3,
    EXTENSION_RING = 4,
    BARRIER_RING = 5, // a barrier polygon's outer ring
    BARRIER_HOLE = 6  // a barrier polygon's interior ring
};

struct Group
{
    int kind;
    std::string name;
};

struct GroupedSegment
{
    int a, b; // 0-based indices into the point list
    int group;
};

// Groups from their kinds (1 to 6) and names.
std::vector<Group> read_groups(const Rcpp::IntegerVector& kind, const Rcpp::CharacterVector& name);

// Segments (1-based vertex numbers, below n_points) and the group of each
// (1-based, below n_groups), as 0-based GroupedSegments.
std::vector<GroupedSegment> read_grouped_segments(
    const Rcpp::IntegerMatrix& segments,
    const Rcpp::IntegerVector& group,
    int n_points,
    int n_groups);

// Stops unless min_dist is a number >= 0 (NaN included). Needed wherever
// min_dist is used: a negative one makes CDT's edge insertion loop for ever.
void check_min_dist(double min_dist);

inline CdtTriangulation make_triangulation(double min_dist)
{
    return CdtTriangulation(
        CDT::VertexInsertionOrder::Auto,
        CDT::IntersectingConstraintEdges::TryResolve,
        min_dist);
}

// The frame in which CDT gets the points: caller's coordinates times a power
// of two (see mesh_cdt.cpp for why). Stops for a non-finite point and for a
// point set whose nonzero magnitudes span more than CDT can handle exactly.
struct CdtFrame
{
    int exponent; // CDT coordinate = caller's coordinate * 2^exponent
};
CdtFrame cdt_frame(const PointList& points);
// The same, but canonical: the multiplier always brings the extent of the
// points (the larger side of their bounding box) to [1, 2), short of the
// limits above. Inputs that differ by a power of two then reach CDT and
// everything computed after it as the same numbers, so their meshes are the
// same up to that power of two (CDT's super-triangle, for one, has a
// smallest size in absolute units).
CdtFrame unit_frame(const PointList& points);
PointList to_cdt(const PointList& points, const CdtFrame& f);

// x times 2^e, the same number std::ldexp gives, in one multiplication where
// 2^e is a normal double: the exact product is then rounded once, as ldexp
// rounds it (overflow and subnormal results included). Frames far out of
// that range fall back on ldexp.
class PowerOfTwo
{
public:
    explicit PowerOfTwo(int e) : e(e), factor(std::ldexp(1.0, e)), multiply(e >= -1022 && e <= 1023) {}
    double operator()(double x) const
    {
        return multiply ? x * factor : std::ldexp(x, e);
    }

private:
    int e;
    double factor;
    bool multiply;
};

// Inserts all points, then either the segments followed by
// eraseOuterTrianglesAndHoles, or (no segments) eraseSuperTriangle.
// Stops for a non-finite point, and for a point set whose nonzero coordinate
// magnitudes span more than about 2^400, which CDT cannot triangulate exactly.
// Works at any scale: far from unit scale, or with coordinates tiny beside the
// largest, the points are inserted multiplied by a power of two and
// cdt.vertices is put back in the caller's coordinates before it returns.
void insert_and_finalize(
    CdtTriangulation& cdt,
    const PointList& points,
    const SegmentList& segments);

// Inserts all points (in the frame above, with the same checks) and leaves
// the super-triangle in place: cdt.vertices are CDT's three super-triangle
// vertices (in the frame) followed by the points as given. Erasing the
// super-triangle renumbers every triangle through hash tables; a caller that
// only reads the triangles skips those that touch it (build_mesh_result).
void insert_points(CdtTriangulation& cdt, const PointList& points);

// A triangulation as eraseSuperTriangle leaves it: vertices numbered from the
// first input point, the triangles that do not touch the super-triangle in
// CDT's order, and their neighbours (noNeighbor across a dropped triangle).
struct Triangulated
{
    PointList vertices;
    CDT::TriangleVec triangles;
};

// Takes cdt's vertices and triangles out as Triangulated, in one pass with no
// hashing (CDT's erase renumbers through hash tables). cdt's fixedEdges and
// pieceToOriginals stay in CDT's numbering: vertex v of the result is
// v + CDT::nSuperTriVerts there.
Triangulated take_without_super_triangle(CdtTriangulation& cdt);

} // namespace korvane

#endif
