// Quality refinement of a constrained Delaunay triangulation, in place.
//
// The mesh is one triangulation that grows by point insertion (Bowyer-Watson
// cavities bounded by constraint segments), never rebuilt. Bad triangles
// (smallest angle below the bound, area or longest side above the bound of
// their region) are taken worst first; each gets an off-centre or its
// circumcentre, unless that point would encroach on a segment, in which case
// the segment is split instead (at its midpoint, or on a power-of-two shell
// around an input corner so that splits near sharp corners stay bounded).
// All orientation and in-circle decisions use CDT's exact predicates.
#ifndef KORVANE_MESH_REFINE_H
#define KORVANE_MESH_REFINE_H

#include <cstdint>
#include <vector>

namespace korvane
{

struct MeshPoint
{
    double x, y;
};

// Triangle t: corners v counter-clockwise; nbr[i] is the triangle across side
// (v[i], v[i+1 mod 3]) or -1 outside the region; bit i of seg marks that side
// as a constraint segment (every side on the region's boundary is one).
struct MeshTri
{
    int v[3];
    int nbr[3];
    unsigned char seg;
    unsigned char region; // 0 inside the region, 1 in the outer extension
    unsigned char barrier; // 1 inside a barrier polygon; new triangles keep their cavity's
    bool alive;
};

// A segment piece between two input vertices (or crossing points), and the
// group (ring or line) it came from.
struct InputSegment
{
    int a, b;
    int group;
};

struct RefineBounds
{
    double min_angle_deg;   // 0: no angle bound
    double max_area[2];     // per region; infinite: none
    double max_edge[2];     // per region; infinite: none
    double max_steiner;     // budget of added vertices
    double shortest_length; // no segment piece or triangle side is made shorter
};

struct RefineMesh
{
    std::vector<MeshPoint> points;
    std::vector<MeshTri> tris;
    // Vertices [0, n_input) are input vertices or crossing points.
    int n_input;
    std::vector<InputSegment> segments;
    // For a vertex added on a segment: the index in `segments` of the piece
    // it lies on; -1 for other vertices.
    std::vector<int> on_segment;
    // Input points that lay off a segment by less than the size floor and
    // were put on it (the region's boundary runs through them).
    int n_put_on_segment;
    // Per triangle slot: refinement left this bad triangle as it is, since
    // every point that would improve it lies within the size floor of
    // another vertex or splits a segment below it, or cannot be placed
    // (not finite, not found, on a vertex, or its cavity not star-shaped).
    std::vector<char> left_alone;
};

struct RefineOutcome
{
    long long n_steiner;
    bool budget_ran_out;
};

// Refines `mesh` in place until every triangle meets `bounds`, is excused
// (see triangle_excused) or is left alone, or the budget runs out. Checks for a user
// interrupt now and then.
RefineOutcome refine_mesh(RefineMesh& mesh, const RefineBounds& bounds);

// What a finished triangle fails: bit 0 angle, bit 1 area, bit 2 longest side.
enum
{
    FAILS_ANGLE = 1,
    FAILS_AREA = 2,
    FAILS_EDGE = 4
};
unsigned triangle_failures(const RefineMesh& mesh, const RefineBounds& bounds, int t);

// True when a triangle below the angle bound is left alone on purpose: its
// smallest angle lies between two segments (an input corner sharper than the
// bound), its shortest side joins two segment points on the same shell
// around a shared corner, or its shortest side is below the size floor.
bool triangle_excused(const RefineMesh& mesh, const RefineBounds& bounds, int t);

} // namespace korvane

#endif
