#include "fem_linear.h"
#include "routines.h"

using namespace korvane;

Rcpp::List cpp_fem_matrices(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    const std::size_t nt = triangles.nrow();
    FemTriplets out;
    if(mesh_reads_in_bounds(vertices, triangles, 3, 2))
    {
        // Every read is in bounds, so no triangle is skipped for a bad read
        // and at most 9 entries per triangle are appended to each family.
        for(std::vector<int>* a : {&out.c_i, &out.c_j, &out.g_i, &out.g_j})
            a->reserve(9 * nt);
        out.c_x.reserve(9 * nt);
        out.g_x.reserve(9 * nt);
        assemble_linear(RawMesh<3, 2>(vertices, triangles), 0, nt, out);
    }
    else
        assemble_linear(CheckedMesh<3, 2>(vertices, triangles), 0, nt, out);
    return build_fem_result(out, vertices.nrow());
}
