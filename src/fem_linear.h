// The linear element in the plane, shared by the serial, parallel, weighted
// and column routines so that their values agree bit for bit, and the
// anisotropic stiffness kernel beside it.
//
// For the hat functions of one triangle: the consistent mass matrix (area/6 on
// the diagonal, area/12 off it) and the stiffness matrix
// (X[i] X[j] + Y[i] Y[j]) / (4 area), where X and Y are the coordinate
// differences across the edge opposite each local vertex.
#ifndef KORVANE_FEM_LINEAR_H
#define KORVANE_FEM_LINEAR_H

#include "fem_elements.h"

#include <cmath>

namespace korvane
{

// Consistent mass entry of hats i and j on a triangle of the given area.
inline double hat_mass(double area, int i, int j)
{
    return i == j ? area / 6.0 : area / 12.0;
}

struct LinearElement
{
    double area;
    double d; // 4 * area
    double dx[3];
    double dy[3];

    double mass(int i, int j) const { return hat_mass(area, i, j); }

    // Four area^2 times the dot product of the gradients of hats i and j.
    double gradient_product(int i, int j) const { return dx[i] * dx[j] + dy[i] * dy[j]; }

    double stiffness(int i, int j) const { return gradient_product(i, j) / d; }
};

// The stiffness entry of the anisotropic operator div(H grad), H symmetric
// and given as h = (h11, h12, h22): grad phi_i' H grad phi_j times the area.
// A hat's gradient is the edge opposite it turned by a right angle over
// 2 area, and turning both sides of H by a right angle gives its adjugate, so
// the entry is (h22 dx_i dx_j - h12 (dx_i dy_j + dy_i dx_j) + h11 dy_i dy_j)
// / (4 area). Written so that H = I gives LinearElement::stiffness bit for
// bit: 1 * a is a, a - 0 is a, and the two squares are added as there.
inline double anisotropic_stiffness(const LinearElement& le, const double* h, int i, int j)
{
    const double along_x = (h[2] * le.dx[i]) * le.dx[j] - h[1] * (le.dx[i] * le.dy[j] + le.dy[i] * le.dx[j]);
    return (along_x + (h[0] * le.dy[i]) * le.dy[j]) / le.d;
}

// Area below 1e-15 leaves the triangle out (false). A NaN area passes.
inline bool make_linear_element(const Element& e, LinearElement& le)
{
    const double* x = e.x;
    const double* y = e.y;
    le.area = 0.5 * std::abs((y[2] - y[0]) * (x[1] - x[0]) - (x[2] - x[0]) * (y[1] - y[0]));
    if(le.area < 1e-15)
        return false;
    le.d = 4 * le.area;
    le.dx[0] = x[2] - x[1];
    le.dx[1] = x[0] - x[2];
    le.dx[2] = x[1] - x[0];
    le.dy[0] = y[2] - y[1];
    le.dy[1] = y[0] - y[2];
    le.dy[2] = y[1] - y[0];
    return true;
}

// Nine mass triplets, then nine stiffness triplets, local row outer and local
// column inner, unless the element is degenerate. Out is a MassAndStiffness of
// either triplet policy or of writers.
template <class Out>
inline void append_linear_element(const Element& e, Out& out)
{
    LinearElement le;
    if(!make_linear_element(e, le))
        return;
    for(int i = 0; i < 3; ++i)
        for(int j = 0; j < 3; ++j)
            out.mass.push(e.node[i], e.node[j], le.mass(i, j));
    for(int i = 0; i < 3; ++i)
        for(int j = 0; j < 3; ++j)
            out.stiffness.push(e.node[i], e.node[j], le.stiffness(i, j));
}

} // namespace korvane

#endif
