// Which points a group of triangles can take at all.
//
// A triangle takes p only if p's projection onto its plane has barycentric
// coordinates of at least -1e-6, so p lies on a line through (nearly) the
// triangle along its normal. For a group of triangles inside a ball, with
// their normals (either sign) inside a cone around an axis, every such line
// leaves the ball's centre c within a known angle of the axis; a point seen
// from c farther off the axis than that is taken by none of them.
//
// The test must hold for the computed coordinates, not only for exact ones.
// Their rounding error is below a small multiple of
//     eps * kappa^2 * (longer side / shorter side) * (1 + |p - A| / shorter side)
// with kappa = d11 d22 / den, and the allowed overshoot -1e-6 is widened by
// 256 times that. Groups with badly conditioned triangles, and points so far
// away that the bound gets large, are never excluded.
#ifndef KORVANE_PROJECTION_NORMAL_CONE_H
#define KORVANE_PROJECTION_NORMAL_CONE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvane
{

typedef std::array<double, 3> Vec3;

inline double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// What the cone needs to know of one triangle with sides e1 and e2 from A.
struct TriangleShape
{
    Vec3 normal;         // unit normal
    double conditioning; // kappa^2 * (longer side / shorter side), at least 1
    double shortest;     // shorter of |e1| and |e2|
    double span;         // |e1| + |e2|
};

inline TriangleShape triangle_shape(const Vec3& e1, const Vec3& e2, double d11, double d22, double den)
{
    TriangleShape s;
    const Vec3 n = {{e1[1] * e2[2] - e1[2] * e2[1],
                     e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0]}};
    const double length = std::sqrt(dot(n, n));
    for(int k = 0; k < 3; ++k)
        s.normal[k] = n[k] / length;
    const double kappa = d11 * d22 / den;
    s.shortest = std::sqrt(std::min(d11, d22));
    s.conditioning = kappa * kappa * (std::sqrt(std::max(d11, d22)) / s.shortest);
    s.span = std::sqrt(d11) + std::sqrt(d22);
    return s;
}

class NormalCone
{
public:
    NormalCone() : usable_(false) {}

    // shapes[order[i]] for i in [begin, end): the group; lo, hi: a box that
    // holds all of its triangles.
    template <class Order>
    NormalCone(const TriangleShape* shapes, const Order& order, int begin, int end,
               const Vec3& lo, const Vec3& hi)
        : usable_(false)
    {
        const Vec3& first = shapes[order[begin]].normal;
        Vec3 sum = {{0, 0, 0}};
        conditioning_ = span_ = 0;
        shortest_ = std::numeric_limits<double>::infinity();
        for(int i = begin; i < end; ++i)
        {
            const TriangleShape& s = shapes[order[i]];
            if(!(s.conditioning <= max_conditioning) || !(s.shortest > 0))
                return;
            const double sign = dot(s.normal, first) < 0 ? -1.0 : 1.0;
            for(int k = 0; k < 3; ++k)
                sum[k] += sign * s.normal[k];
            conditioning_ = std::max(conditioning_, s.conditioning);
            shortest_ = std::min(shortest_, s.shortest);
            span_ = std::max(span_, s.span);
        }
        const double length = std::sqrt(dot(sum, sum));
        if(!(length > 0))
            return;
        double cos_angle = 1;
        for(int k = 0; k < 3; ++k)
            axis_[k] = sum[k] / length;
        for(int i = begin; i < end; ++i)
            cos_angle = std::min(cos_angle, std::fabs(dot(shapes[order[i]].normal, axis_)));
        // far more than the rounding of the normals and of these products
        cos_ = cos_angle - 1e-9;
        if(!(cos_ > 0))
            return;
        sin_ = std::sqrt(1 - cos_ * cos_);
        double r2 = 0;
        for(int k = 0; k < 3; ++k)
        {
            centre_[k] = 0.5 * lo[k] + 0.5 * hi[k];
            const double half = 0.5 * hi[k] - 0.5 * lo[k];
            r2 += half * half;
        }
        radius_ = std::sqrt(r2) * (1 + 1e-12);
        usable_ = std::isfinite(radius_);
    }

    // False only when no triangle of the group can take p.
    bool may_take(const Vec3& p) const
    {
        if(!usable_)
            return true;
        const Vec3 d = {{p[0] - centre_[0], p[1] - centre_[1], p[2] - centre_[2]}};
        const double dist = std::sqrt(dot(d, d));
        // how far below -1e-6 a computed coordinate can lie when the exact
        // one does not (with the constant taken very generously)
        const double slack = 1e-6 + 256 * eps * conditioning_ * (1 + (dist + radius_) / shortest_);
        if(!(slack <= 1e-3))
            return true;
        // the foot of p on a triangle's plane lies this near the ball
        const double reach = (radius_ + 3 * slack * span_) * (1 + 1e-9);
        if(!(dist > reach))
            return true;
        const double sin_spread = reach / dist;
        const double cos_spread = std::sqrt(1 - sin_spread * sin_spread);
        // cosine of the largest angle between the line from c to p and the
        // axis that a line through p along a triangle's normal allows
        const double bound = cos_ * cos_spread - sin_ * sin_spread;
        if(!(bound > 0))
            return true;
        return !(std::fabs(dot(d, axis_)) / dist < bound - 1e-9);
    }

private:
    static constexpr double eps = std::numeric_limits<double>::epsilon();
    static constexpr double max_conditioning = 1e8;

    bool usable_;
    Vec3 centre_, axis_;
    double radius_, cos_, sin_;
    double conditioning_, shortest_, span_;
};

} // namespace korvane

#endif
