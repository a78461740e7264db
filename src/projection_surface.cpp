#include "projection_checks.h"
#include "projection_result.h"
#include "projection_surface_index.h"
#include "routines.h"

using namespace korvane;

Rcpp::List cpp_projection_matrix_3d(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    check_projection_arguments(locations, vertices, triangles, 3);
    const int nloc = locations.nrow();
    SurfaceProjection surface(vertices, triangles);
    const double* loc = locations.begin();
    ProjectionTriplets triplets(nloc);
    for(int i = 0; i < nloc; ++i)
        triplets.add(i, surface.weights(row_point(loc, nloc, i)));
    return triplets.result(nloc, vertices.nrow());
}
