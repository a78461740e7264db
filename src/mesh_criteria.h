// The quality criteria of the mesher, written once: which bound a triangle
// fails and when a triangle below the angle bound is excused. Used by the
// refinement (mesh_refine.*) and by the report of what the mesh meets
// (mesh_result_quality.*).
#ifndef KORVANE_MESH_CRITERIA_H
#define KORVANE_MESH_CRITERIA_H

#include "mesh_triangles.h"

namespace korvane
{

struct RefineBounds
{
    double min_angle_deg;   // 0: no angle bound
    double max_area[2];     // per region; infinite: none
    double max_edge[2];     // per region; infinite: none
    double max_steiner;     // budget of added vertices
    double shortest_length; // no segment piece or triangle side is made shorter
};

// What a triangle fails: bit 0 angle, bit 1 area, bit 2 longest side.
enum
{
    FAILS_ANGLE = 1,
    FAILS_AREA = 2,
    FAILS_EDGE = 4
};

// A triangle's squared side lengths, side i = (v[i], v[i+1]).
struct Shape
{
    double len2[3];
    int shortest;
};

Shape shape_of(const RefineMesh& m, const MeshTri& t);

// cos of the smallest angle (opposite the shortest side).
double smallest_angle_cos(const Shape& s);

struct Judgement
{
    Shape shape;
    unsigned fails;     // FAILS_* bits
    bool angle_excused; // set only when fails has FAILS_ANGLE
    // What refinement has to fix: the failures, an excused angle left out.
    unsigned to_fix() const
    {
        return angle_excused ? fails & ~static_cast<unsigned>(FAILS_ANGLE) : fails;
    }
};

// The bounds in the form the tests need them, computed once.
struct Criteria
{
    bool angle;
    double cos_angle;   // cos of the angle bound
    double cos2;        // its square
    double area[2];
    double edge2[2];
    double floor2;      // squared size floor

    explicit Criteria(const RefineBounds& b);

    // A triangle below the angle bound is excused when its smallest angle
    // lies between two segments (an input corner sharper than the bound), its
    // shortest side joins two segment points on the same shell around a
    // shared corner, or its shortest side is below the size floor.
    Judgement judge(const RefineMesh& m, const MeshTri& t) const;
};

} // namespace korvane

#endif
