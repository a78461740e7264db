#include "projection_checks.h"
#include "projection_planar.h"
#include "projection_result.h"
#include "routines.h"

using namespace korvane;

// Each walk starts from the triangle of the previous location; a location
// that walk does not reach is walked to from its grid cell, then searched for
// exactly, and gets its nearest vertex only when no triangle takes it.
Rcpp::List cpp_projection_matrix(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    check_projection_arguments(locations, vertices, triangles, 2);
    const int nloc = locations.nrow();
    const TriLocator locator(vertices, triangles);
    PlanarLocator planar(locator, vertices);
    const double* loc = locations.begin();
    ProjectionTriplets triplets(nloc);
    int hint = 0;
    for(int i = 0; i < nloc; ++i)
    {
        const double x = loc[i];
        const double y = loc[i + static_cast<R_xlen_t>(nloc)];
        const int t = planar.locate(x, y, hint);
        triplets.add(i, planar.weights(t, x, y));
        if(t >= 0)
            hint = t;
    }
    return triplets.result(nloc, vertices.nrow());
}
