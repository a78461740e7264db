#include "fem_linear.h"
#include "routines.h"

using namespace korvane;

Rcpp::List cpp_fem_matrices(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    const std::size_t nt = triangles.nrow();
    if(!mesh_reads_in_bounds(vertices, triangles, 3, 2))
    {
        FemTriplets out;
        assemble_linear(CheckedMesh<3, 2>(vertices, triangles), 0, nt, out);
        return build_fem_result(out, vertices.nrow());
    }
    // No read can fail, so each triangle adds at most nine triplets to each
    // family: write them straight into the result, and trim it if degenerate
    // triangles were left out.
    TripletCursor cursor;
    Rcpp::List result = allocate_fem_result(9 * nt, 9 * nt, vertices.nrow(), cursor);
    assemble_linear(RawMesh<3, 2>(vertices, triangles), 0, nt, cursor);
    return trim_fem_result(result, cursor);
}
