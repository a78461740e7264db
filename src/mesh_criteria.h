// The quality criteria of the mesher, written once: which bound a triangle
// fails and when a triangle below the angle bound is excused. Used by the
// refinement (mesh_refine.*) and by the report of what the mesh meets
// (mesh_result_quality.*).
#ifndef KORVANE_MESH_CRITERIA_H
#define KORVANE_MESH_CRITERIA_H

#include "mesh_thin_wedges.h"
#include "mesh_triangles.h"

#include <algorithm>

namespace korvane
{

struct RefineBounds
{
    double min_angle_deg;   // 0: no angle bound
    double max_area[2];     // per region; infinite: none
    double max_edge[2];     // per region; infinite: none
    double max_steiner;     // budget of added vertices
    double shortest_length; // no segment piece or triangle side is made shorter
    // On the sphere the points are stereographic images (times 2^exponent)
    // of points on the unit sphere; the bounds hold for the chords between
    // the points on the sphere, the side bound per barrier flag.
    bool sphere = false;
    double unscale2 = 1; // 2^(-2 exponent)
};

// What a triangle fails: bit 0 angle, bit 1 area, bit 2 longest side.
enum
{
    FAILS_ANGLE = 1,
    FAILS_AREA = 2,
    FAILS_EDGE = 4,
    ANGLE_EXCUSED = 8 // with FAILS_ANGLE in a packed judgement
};

// A triangle's squared side lengths, side i = (v[i], v[i+1]).
struct Shape
{
    double len2[3];
    int shortest;
};

// cos of the smallest angle (opposite the shortest side).
double smallest_angle_cos(const Shape& s);

struct Judgement
{
    Shape shape;
    double shortest_len2; // shape.len2[shape.shortest]
    unsigned fails;     // FAILS_* bits
    bool angle_excused; // set only when fails has FAILS_ANGLE
    // What refinement has to fix: the failures, an excused angle left out.
    unsigned to_fix() const
    {
        return angle_excused ? fails & ~static_cast<unsigned>(FAILS_ANGLE) : fails;
    }
    // The judgement in one byte: the fails bits, and ANGLE_EXCUSED.
    unsigned char packed() const
    {
        return static_cast<unsigned char>(fails | (angle_excused ? ANGLE_EXCUSED : 0));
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
    ThinWedges wedges;  // of the mesh's input segments
    bool sphere;
    double unscale2;

    Criteria(const RefineBounds& b, const RefineMesh& m);

    // A triangle below the angle bound is excused when its smallest angle
    // lies between two segments (an input corner sharper than the bound), its
    // shortest side joins two segment points on the same shell around a
    // shared corner or runs across a thin wedge (mesh_thin_wedges.h), or its
    // shortest side is below the size floor.
    Judgement judge(const RefineMesh& m, const MeshTri& t) const;

    // The same from the differences of t's corners p0 - p1 (ax, ay) and
    // p2 - p0 (cx, cy) and the squared side lengths l0, l1, l2, where the
    // caller has them already.
    Judgement judge(const RefineMesh& m, const MeshTri& t, double ax, double ay, double cx, double cy,
                    double l0, double l1, double l2) const;

    // Whether a triangle failing the angle bound is excused (see judge).
    bool angle_excused(const RefineMesh& m, const MeshTri& t, const Shape& s) const;

    // Whether y and z lie on two segments at the same distance from a corner
    // they share (the shells of mesh_refine.h).
    bool on_one_shell(const RefineMesh& m, int y, int z) const;
};

// Inline, and with the side lengths kept in locals rather than read back
// from an array: the refinement judges every triangle it makes.
inline Judgement Criteria::judge(const RefineMesh& m, const MeshTri& t) const
{
    const MeshPoint& p0 = m.points[t.v[0]];
    const MeshPoint& p1 = m.points[t.v[1]];
    const MeshPoint& p2 = m.points[t.v[2]];
    const double ax = p0.x - p1.x, ay = p0.y - p1.y;
    const double bx = p1.x - p2.x, by = p1.y - p2.y;
    const double cx = p2.x - p0.x, cy = p2.y - p0.y;
    return judge(m, t, ax, ay, cx, cy, ax * ax + ay * ay, bx * bx + by * by, cx * cx + cy * cy);
}

inline Judgement Criteria::judge(const RefineMesh& m, const MeshTri& t, double ax, double ay, double cx,
                                 double cy, double l0, double l1, double l2) const
{
    if(sphere)
    {
        // |a - b|^2 on the unit sphere is 4 |w_a - w_b|^2 / ((1 + |w_a|^2)(1 + |w_b|^2))
        // for the stereographic images w: the sides of the triangle on the sphere.
        const MeshPoint& p0 = m.points[t.v[0]];
        const MeshPoint& p1 = m.points[t.v[1]];
        const MeshPoint& p2 = m.points[t.v[2]];
        const double q0 = 1 + unscale2 * (p0.x * p0.x + p0.y * p0.y);
        const double q1 = 1 + unscale2 * (p1.x * p1.x + p1.y * p1.y);
        const double q2 = 1 + unscale2 * (p2.x * p2.x + p2.y * p2.y);
        l0 = 4 * l0 / (q0 * q1);
        l1 = 4 * l1 / (q1 * q2);
        l2 = 4 * l2 / (q2 * q0);
    }
    // the first of the shortest sides
    const int low01 = l1 < l0 ? 1 : 0;
    const double low = low01 ? l1 : l0;
    const int k = l2 < low ? 2 : low01;
    unsigned f = 0;
    if(angle)
    {
        // the shortest side and the two after it
        const double a2 = k == 2 ? l2 : low;
        const double b2 = k == 0 ? l1 : k == 1 ? l2 : l0;
        const double c2 = k == 0 ? l2 : k == 1 ? l0 : l1;
        const double num = b2 + c2 - a2;
        if(num > 0 && num * num > 4 * cos2 * b2 * c2)
            f |= FAILS_ANGLE;
    }
    // (p1 - p0) x (p2 - p0) from the differences: negating is exact, so this
    // is the same number
    const double twice_area = ay * cx - ax * cy;
    if(0.5 * twice_area > area[t.region])
        f |= FAILS_AREA;
    const double longest = std::max(l0, std::max(l1, l2));
    if(longest > edge2[sphere ? t.barrier : t.region])
        f |= FAILS_EDGE;
    Judgement j;
    j.shape.len2[0] = l0;
    j.shape.len2[1] = l1;
    j.shape.len2[2] = l2;
    j.shape.shortest = k;
    j.shortest_len2 = k == 2 ? l2 : low;
    j.fails = f;
    j.angle_excused = (f & FAILS_ANGLE) && angle_excused(m, t, j.shape);
    return j;
}

} // namespace korvane

#endif
