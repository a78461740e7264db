// Quadratic (P2) elements in the plane on straight-sided triangles. Local
// nodes 0-2 are the corners, 3-5 the midpoints of edges 0-1, 1-2 and 2-0; the
// midpoint rows of the vertex matrix are never read. Entries of magnitude
// 1e-20 or less are left out, which also drops NaN values.
#include "fem_assemble.h"
#include "routines.h"

#include <cmath>

using namespace korvane;

namespace
{

// 180 / area times the element mass matrix.
const double p2_mass_table[6][6] = {
    {6, -1, -1, 0, -4, 0},
    {-1, 6, -1, 0, 0, -4},
    {-1, -1, 6, -4, 0, 0},
    {0, 0, -4, 32, 16, 16},
    {-4, 0, 0, 16, 32, 16},
    {0, -4, 0, 16, 16, 32}};

// Barycentric coordinates of the three quadrature points, each weighing area/3.
const double p2_quadrature[3][3] = {
    {2.0 / 3.0, 1.0 / 6.0, 1.0 / 6.0},
    {1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0},
    {1.0 / 6.0, 1.0 / 6.0, 2.0 / 3.0}};

bool kept(double v)
{
    return std::abs(v) > 1e-20;
}

// Adds the stiffness integrand at barycentric point l to K, with weight w and
// the inverse-transpose Jacobian (ax, bx; ay, by).
void add_quadrature_point(const double* l, double ax, double bx, double ay, double by,
                          double w, double K[6][6])
{
    const double dxi[6] = {
        -(4 * l[0] - 1), 4 * l[1] - 1, 0, 4 * (l[0] - l[1]), 4 * l[2], -4 * l[2]};
    const double deta[6] = {
        -(4 * l[0] - 1), 0, 4 * l[2] - 1, -4 * l[1], 4 * l[1], 4 * (l[0] - l[2])};
    double gx[6];
    double gy[6];
    for(int k = 0; k < 6; ++k)
    {
        gx[k] = dxi[k] * ax + deta[k] * bx;
        gy[k] = dxi[k] * ay + deta[k] * by;
    }
    for(int j = 0; j < 6; ++j)
        for(int k = 0; k < 6; ++k)
            K[j][k] = K[j][k] + (gx[k] * gx[j] + gy[k] * gy[j]) * w;
}

template <class Out>
void append_quadratic_element(const Element& e, Out& out)
{
    const double* x = e.x;
    const double* y = e.y;
    const double D = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    const double area = 0.5 * std::abs(D);
    if(area < 1e-15)
        return;

    const double s = area / 180;
    for(int r = 0; r < 6; ++r)
        for(int c = 0; c < 6; ++c)
        {
            const double v = p2_mass_table[r][c] * s;
            if(kept(v))
                out.mass.push(e.node[r], e.node[c], v);
        }

    const double ax = (y[2] - y[0]) / D;
    const double bx = -(y[1] - y[0]) / D;
    const double ay = -(x[2] - x[0]) / D;
    const double by = (x[1] - x[0]) / D;
    const double w = area / 3;
    double K[6][6] = {};
    for(const double* l : p2_quadrature)
        add_quadrature_point(l, ax, bx, ay, by, w, K);
    for(int j = 0; j < 6; ++j)
        for(int k = 0; k < 6; ++k)
            if(kept(K[j][k]))
                out.stiffness.push(e.node[j], e.node[k], K[j][k]);
}

} // namespace

Rcpp::List cpp_fem_matrices_p2(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    return assemble_fem<6, 2>(vertices, triangles, 36, [](const Element& e, auto& out) {
        append_quadratic_element(e, out);
    });
}
