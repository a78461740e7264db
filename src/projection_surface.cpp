// The two surface routines: the projection matrix as triplets, and as
// compressed columns with a flag per location telling whether it fell
// outside the mesh (no triangle takes it, so it got weight 1 on its nearest
// vertex). Both take every location's weights from one SurfaceProjection,
// so the two matrices hold the same entries.
#include "projection_checks.h"
#include "projection_result.h"
#include "projection_surface_index.h"
#include "routines.h"

#include <vector>

using namespace korvane;

namespace
{

// Checks the arguments, then hands the weights of each location, in row
// order, to take(row, weights).
template <class Take>
void project_rows(
    const Rcpp::NumericMatrix& locations,
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    Take take)
{
    check_projection_arguments(locations, vertices, triangles, 3);
    const int nloc = locations.nrow();
    SurfaceProjection surface(vertices, triangles);
    const double* loc = locations.begin();
    for(int i = 0; i < nloc; ++i)
        take(i, surface.weights(row_point(loc, nloc, i)));
}

} // namespace

Rcpp::List cpp_projection_matrix_3d(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    ProjectionTriplets triplets(locations.nrow());
    project_rows(locations, vertices, triangles,
                 [&triplets](int i, const LocationWeights& w) { triplets.add(i, w); });
    return triplets.result(locations.nrow(), vertices.nrow());
}

Rcpp::List cpp_projection_surface_csc(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    std::vector<int> rows;
    std::vector<LocationWeights> weights;
    rows.reserve(locations.nrow());
    weights.reserve(locations.nrow());
    project_rows(locations, vertices, triangles, [&rows, &weights](int i, const LocationWeights& w) {
        rows.push_back(i);
        weights.push_back(w);
    });
    return build_projection_columns(weights, rows, vertices.nrow());
}
