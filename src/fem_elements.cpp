#include "fem_elements.h"

#include <algorithm>
#include <string>

namespace korvane
{

bool mesh_reads_in_bounds(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int n_nodes,
    int n_coords)
{
    const R_xlen_t nt = triangles.nrow();
    const int n = vertices.nrow();
    const int cols = std::min(n_nodes, triangles.ncol());
    const int* tri = triangles.begin();
    bool in_range = true;
    for(R_xlen_t t = 0; t < nt; ++t)
        for(int c = 0; c < cols; ++c)
        {
            const int v = tri[t + nt * c];
            if(v == NA_INTEGER || v < 1)
                stop_bad_vertex_number("triangles", t, v);
            in_range &= v <= n;
        }
    return in_range && triangles.ncol() >= n_nodes && vertices.ncol() >= n_coords;
}

RawMesh<3, 2> raw_mesh_or_stop(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int unit_exponent)
{
    if(unit_exponent == NA_INTEGER || unit_exponent < -max_unit_exponent ||
       unit_exponent > max_unit_exponent)
        Rcpp::stop("unit_exponent must be an integer in -" + std::to_string(max_unit_exponent) +
                   ".." + std::to_string(max_unit_exponent));
    if(triangles.nrow() > 0)
    {
        if(triangles.ncol() < 3)
            Rcpp::stop("triangles must have at least 3 columns, not " + std::to_string(triangles.ncol()));
        if(vertices.ncol() < 2)
            Rcpp::stop("vertices must have at least 2 columns, not " + std::to_string(vertices.ncol()));
        validate_vertex_numbers(triangles, 3, vertices.nrow(), "triangles");
    }
    return RawMesh<3, 2>(vertices, triangles, unit_exponent);
}

} // namespace korvane
