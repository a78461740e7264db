// Plane geometry shared by the two quality meshers (mesh_ruppert.cpp and
// mesh_refine.*). Points are any type with members x and y.
#ifndef KORVANE_MESH_GEOMETRY_H
#define KORVANE_MESH_GEOMETRY_H

#include <CDT.h>

#include <cmath>

namespace korvane
{

struct Offset
{
    double x, y;
};

template <class P>
inline double dist2(const P& a, const P& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Exact sign of the turn a -> b -> c: positive counter-clockwise.
template <class P>
inline double orient(const P& a, const P& b, const P& c)
{
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

// The same value as orient(a, b, c), with the first, floating-point stage of
// CDT's orient2d done inline: when its error bound already proves the sign,
// orient2d would return this very determinant; otherwise orient2d is called.
// For the hot loops of the refinement, where nearly every call ends there.
// orient2d also returns the determinant at once when the two products differ
// in sign or one is zero; the bound test alone holds then too (|left + right|
// <= |left - right|, rounding is monotone and the factor is below 1), so one
// unpredictable branch does for three.
template <class P>
inline double orient_filtered(const P& a, const P& b, const P& c)
{
    const double acx = a.x - c.x, bcx = b.x - c.x;
    const double acy = a.y - c.y, bcy = b.y - c.y;
    const double left = acx * bcy, right = acy * bcx;
    const double det = left - right;
    if(std::fabs(det) >= predicates::Constants<double>::ccwerrboundA * std::fabs(left + right))
        return det;
    return orient(a, b, c);
}

// Whether d lies strictly inside the circle through a, b, c (counter-
// clockwise): CDT's incircle, its first floating-point stage done inline.
template <class P>
inline bool in_circle(const P& a, const P& b, const P& c, const P& d)
{
    const double adx = a.x - d.x, bdx = b.x - d.x, cdx = c.x - d.x;
    const double ady = a.y - d.y, bdy = b.y - d.y, cdy = c.y - d.y;
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    if(std::fabs(det) >= predicates::Constants<double>::iccerrboundA * permanent)
        return det > 0;
    return predicates::incircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y) > 0;
}

// p lies strictly inside the circle with diameter ab.
template <class P>
inline bool encroaches(const P& a, const P& b, const P& p)
{
    return (a.x - p.x) * (b.x - p.x) + (a.y - p.y) * (b.y - p.y) < 0;
}

// p lies strictly inside the circle with diameter ab and sees ab under an
// angle whose cosine c has c^2 >= lens_cos2 (c < 0): inside the diametral
// lens of ab for the apex angle acos(-sqrt(lens_cos2)); lens_cos2 = 0 gives
// the circle.
template <class P>
inline bool in_lens(const P& a, const P& b, const P& p, double lens_cos2)
{
    const double dot = (a.x - p.x) * (b.x - p.x) + (a.y - p.y) * (b.y - p.y);
    return dot < 0 && dot * dot >= lens_cos2 * dist2(a, p) * dist2(b, p);
}

// How far the off-centre lies from the middle of a triangle's shortest side,
// per the side's length, for the cosine c of the angle bound (below 1).
inline double offcentre_factor(double c)
{
    return 0.475 * std::sqrt((1 + c) / (1 - c));
}

// The circumcentre of a triangle (0, b, c), given d = twice its signed area.
inline Offset circumcentre(double bx, double by, double cx, double cy, double d)
{
    const double B = bx * bx + by * by, C = cx * cx + cy * cy;
    const Offset u = {(cy * B - by * C) / d, (bx * C - cx * B) / d};
    return u;
}

// The off-centre of side (0, e) on its left, at `factor` times the side's
// length from its middle.
inline Offset offcentre(double ex, double ey, double factor)
{
    const Offset o = {0.5 * ex - factor * ey, 0.5 * ey + factor * ex};
    return o;
}

// Whether the off-centre o replaces the circumcentre u (both from the same
// origin): it lies nearer.
inline bool nearer(const Offset& o, const Offset& u)
{
    return o.x * o.x + o.y * o.y < u.x * u.x + u.y * u.y;
}

} // namespace korvane

#endif
