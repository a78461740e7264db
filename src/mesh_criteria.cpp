#include "mesh_criteria.h"
#include "exact_trig.h"
#include "mesh_geometry.h"

#include <algorithm>
#include <cmath>

namespace korvane
{

double smallest_angle_cos(const Shape& s)
{
    const int j = s.shortest;
    const double a2 = s.len2[j], b2 = s.len2[next3(j)], c2 = s.len2[prev3(j)];
    const double den = 2 * std::sqrt(b2 * c2);
    return den > 0 ? (b2 + c2 - a2) / den : 1;
}

Criteria::Criteria(const RefineBounds& b, const RefineMesh& m) : wedges(m)
{
    angle = b.min_angle_deg > 0;
    cos_angle = exact_trig::cos_radians(b.min_angle_deg * M_PI / 180);
    cos2 = cos_angle * cos_angle;
    for(int r = 0; r < 2; ++r)
    {
        area[r] = b.max_area[r];
        edge2[r] = b.max_edge[r] * b.max_edge[r];
    }
    floor2 = b.shortest_length * b.shortest_length;
    sphere = b.sphere;
    unscale2 = b.unscale2;
}

bool Criteria::angle_excused(const RefineMesh& m, const MeshTri& t, const Shape& s) const
{
    const int j = s.shortest;
    if(s.len2[j] < floor2)
        return true;
    // The smallest angle, at the corner opposite side j, lies between the
    // sides next3(j) and prev3(j).
    if((t.seg >> next3(j) & 1) && (t.seg >> prev3(j) & 1))
        return true;
    const int y = t.v[j], z = t.v[next3(j)];
    return on_one_shell(m, y, z) || wedges.across(m, y, z);
}

bool Criteria::on_one_shell(const RefineMesh& m, int y, int z) const
{
    const int sy = m.on_segment[y], sz = m.on_segment[z];
    if(sy < 0 || sz < 0 || sy == sz)
        return false;
    const InputSegment& a = m.segments[sy];
    const InputSegment& b = m.segments[sz];
    int corner = -1;
    if(a.a == b.a || a.a == b.b)
        corner = a.a;
    else if(a.b == b.a || a.b == b.b)
        corner = a.b;
    if(corner < 0)
        return false;
    const double d1 = dist2(m.points[y], m.points[corner]);
    const double d2 = dist2(m.points[z], m.points[corner]);
    return d1 > 0.999 * d2 && d1 < 1.001 * d2;
}

} // namespace korvane
