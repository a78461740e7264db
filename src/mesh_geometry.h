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

// A point's offset from a query point c (the point minus c) and its squared
// length. Computed once per point for a query, it serves every test below
// that takes offsets, with the very numbers the point form computes.
struct Lifted
{
    double x, y, lift;
};

template <class P>
inline Lifted lifted(const P& a, const P& c)
{
    const double dx = a.x - c.x, dy = a.y - c.y;
    const Lifted l = {dx, dy, dx * dx + dy * dy};
    return l;
}

// The same value as orient(a, b, c), with the first, floating-point stage of
// CDT's orient2d done inline: when its error bound already proves the sign,
// orient2d would return this very determinant; otherwise orient2d is called.
// For the hot loops of the refinement, where nearly every call ends there.
// orient2d also returns the determinant at once when the two products differ
// in sign or one is zero; the bound test alone holds then too (|left + right|
// <= |left - right|, rounding is monotone and the factor is below 1), so one
// unpredictable branch does for three. A and B are a and b lifted from c.
template <class P>
inline double orient_filtered(const Lifted& A, const Lifted& B, const P& a, const P& b, const P& c)
{
    const double left = A.x * B.y, right = A.y * B.x;
    const double det = left - right;
    if(std::fabs(det) >= predicates::Constants<double>::ccwerrboundA * std::fabs(left + right))
        return det;
    return orient(a, b, c);
}

template <class P>
inline double orient_filtered(const P& a, const P& b, const P& c)
{
    return orient_filtered(lifted(a, c), lifted(b, c), a, b, c);
}

// Whether d lies strictly inside the circle through a, b, c (counter-
// clockwise): CDT's incircle, its first floating-point stage done inline.
// A, B, C are a, b, c lifted from d. The answer is the exact predicate's, so
// the same for any rotation of (a, b, c).
template <class P>
inline bool in_circle(const Lifted& A, const Lifted& B, const Lifted& C, const P& a, const P& b, const P& c,
                      const P& d)
{
    const double bdxcdy = B.x * C.y, cdxbdy = C.x * B.y;
    const double cdxady = C.x * A.y, adxcdy = A.x * C.y;
    const double adxbdy = A.x * B.y, bdxady = B.x * A.y;
    const double det = A.lift * (bdxcdy - cdxbdy) + B.lift * (cdxady - adxcdy) + C.lift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * A.lift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * B.lift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * C.lift;
    if(std::fabs(det) >= predicates::Constants<double>::iccerrboundA * permanent)
        return det > 0;
    return predicates::incircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y) > 0;
}

template <class P>
inline bool in_circle(const P& a, const P& b, const P& c, const P& d)
{
    return in_circle(lifted(a, d), lifted(b, d), lifted(c, d), a, b, c, d);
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
// the circle. A and B are a and b lifted from p.
inline bool in_lens(const Lifted& A, const Lifted& B, double lens_cos2)
{
    const double dot = A.x * B.x + A.y * B.y;
    return dot < 0 && dot * dot >= lens_cos2 * A.lift * B.lift;
}

template <class P>
inline bool in_lens(const P& a, const P& b, const P& p, double lens_cos2)
{
    return in_lens(lifted(a, p), lifted(b, p), lens_cos2);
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
