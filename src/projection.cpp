#include "projection_checks.h"
#include "projection_planar.h"
#include "projection_result.h"
#include "routines.h"
#include "tri_locator.h"

using namespace korvane;

// Each walk starts from the triangle of the previous location; a location
// that walk does not reach is walked to from its grid cell, then searched for
// exactly, and gets its nearest vertex only when no triangle takes it.
Rcpp::List cpp_projection_matrix(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    const int nloc = locations.nrow();
    const int nverts = vertices.nrow();
    check_locations(locations, 2);
    const TriLocator locator(vertices, triangles);
    PlanarLocator planar(locator);
    NearestVertex nearest_vertex(locator);

    const double* loc = locations.begin();
    std::vector<int> rows, columns;
    std::vector<double> weights;
    rows.reserve(nloc);
    columns.reserve(nloc);
    weights.reserve(nloc);
    int hint = 0;
    for(int i = 0; i < nloc; ++i)
    {
        const double x = loc[i];
        const double y = loc[i + static_cast<R_xlen_t>(nloc)];
        const int t = planar.locate(x, y, hint);
        if(t < 0)
        {
            rows.push_back(i);
            columns.push_back(nearest_vertex(x, y));
            weights.push_back(1.0);
            continue;
        }
        int vertex[3];
        double weight[3];
        const int m = triangle_weights(locator, t, x, y, vertex, weight);
        for(int k = 0; k < m; ++k)
        {
            rows.push_back(i);
            columns.push_back(vertex[k]);
            weights.push_back(weight[k]);
        }
        hint = t;
    }
    return build_projection_result(rows, columns, weights, nloc, nverts);
}
