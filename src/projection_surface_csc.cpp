// Surface projection matrix as compressed columns, with a flag per location
// telling whether it fell outside the mesh (no triangle takes it, so it got
// weight 1 on its nearest vertex): the matrix of cpp_projection_matrix_3d,
// entry for entry.
#include "projection_checks.h"
#include "projection_result.h"
#include "projection_surface_index.h"
#include "routines.h"

#include <vector>

using namespace korvane;

Rcpp::List cpp_projection_surface_csc(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    check_projection_arguments(locations, vertices, triangles, 3);
    const int nloc = locations.nrow();
    SurfaceProjection surface(vertices, triangles);
    const double* loc = locations.begin();
    std::vector<int> rows(nloc);
    std::vector<LocationWeights> weights(nloc);
    for(int i = 0; i < nloc; ++i)
    {
        rows[i] = i;
        weights[i] = surface.weights(row_point(loc, nloc, i));
    }
    return build_projection_columns(weights, rows, vertices.nrow());
}
