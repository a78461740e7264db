// Linear elements on triangulated surfaces in space. Gradients go through the
// metric (first fundamental form) of each triangle, so values do not change
// when the surface is rotated or moved.
#include "fem_assemble.h"
#include "fem_linear.h"
#include "routines.h"

#include <cmath>

using namespace korvane;

namespace
{

// Reference gradients (d/dxi, d/deta) of the three hats, position p0 + xi e1 + eta e2.
const double ref_dxi[3] = {-1, 1, 0};
const double ref_deta[3] = {-1, 0, 1};

template <class Out>
void append_surface_element(const Element& e, Out& out)
{
    const double e1x = e.x[1] - e.x[0], e1y = e.y[1] - e.y[0], e1z = e.z[1] - e.z[0];
    const double e2x = e.x[2] - e.x[0], e2y = e.y[2] - e.y[0], e2z = e.z[2] - e.z[0];
    const double cx = e1y * e2z - e1z * e2y;
    const double cy = e1z * e2x - e1x * e2z;
    const double cz = e1x * e2y - e1y * e2x;
    const double area = std::sqrt(cz * cz + (cx * cx + cy * cy)) * 0.5;
    if(area < 1e-15)
        return;

    for(int i = 0; i < 3; ++i)
        for(int j = 0; j < 3; ++j)
            out.mass.push(e.node[i], e.node[j], hat_mass(area, i, j));

    const double g11 = (e1x * e1x + e1y * e1y) + e1z * e1z;
    const double g12 = (e1x * e2x + e1y * e2y) + e1z * e2z;
    const double g22 = (e2x * e2x + e2y * e2y) + e2z * e2z;
    const double det = g11 * g22 - g12 * g12;
    // A long thin triangle can lose det to cancellation: keep its mass only.
    if(det < 1e-30)
        return;
    const double a = g22 / det;
    const double b = -g12 / det;
    const double c = g11 / det;
    const double s = std::sqrt(det);
    for(int i = 0; i < 3; ++i)
    {
        const double P = b * ref_deta[i] + a * ref_dxi[i];
        const double Q = c * ref_deta[i] + b * ref_dxi[i];
        for(int j = 0; j < 3; ++j)
            out.stiffness.push(e.node[i], e.node[j], (ref_dxi[j] * P + ref_deta[j] * Q) * s * 0.5);
    }
}

} // namespace

Rcpp::List cpp_fem_matrices_3d(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    return assemble_fem<3, 3>(vertices, triangles, 9, [](const Element& e, auto& out) {
        append_surface_element(e, out);
    });
}
