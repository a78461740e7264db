// Planar projection matrix as compressed columns, with a flag per location
// telling whether it fell outside the mesh (no triangle takes it, so it got
// weight 1 on its nearest vertex).
//
// Every location is walked to from its own grid cell, never from another
// location's triangle, so the matrix is the same whatever the order of the
// locations. They are visited grouped by grid cell, so that consecutive walks
// touch nearby triangles, and write nearby columns, even when the locations
// come in random order.
#include "projection_checks.h"
#include "projection_planar.h"
#include "projection_result.h"
#include "routines.h"

#include <vector>

using namespace korvane;

namespace
{

// Location rows ordered by grid cell (a stable counting sort).
std::vector<int> cell_order(const TriLocator& locator, const double* loc, int nloc)
{
    const std::size_t cells = locator.cell_count();
    std::vector<int> cell(nloc);
    std::vector<int> next(cells + 1, 0);
    for(int i = 0; i < nloc; ++i)
    {
        cell[i] = locator.cell(loc[i], loc[i + static_cast<R_xlen_t>(nloc)]);
        ++next[cell[i] + 1];
    }
    for(std::size_t c = 0; c < cells; ++c)
        next[c + 1] += next[c];
    std::vector<int> order(nloc);
    for(int i = 0; i < nloc; ++i)
        order[next[cell[i]]++] = i;
    return order;
}

} // namespace

Rcpp::List cpp_projection_csc(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    check_projection_arguments(locations, vertices, triangles, 2);
    const int nloc = locations.nrow();
    const TriLocator locator(vertices, triangles);
    PlanarLocator planar(locator, vertices);
    const double* loc = locations.begin();
    const std::vector<int> visit = cell_order(locator, loc, nloc);
    std::vector<LocationWeights> weights(visit.size());
    for(std::size_t s = 0; s < visit.size(); ++s)
    {
        const double x = loc[visit[s]];
        const double y = loc[visit[s] + static_cast<R_xlen_t>(nloc)];
        weights[s] = planar.weights(planar.locate_from_grid(x, y), x, y);
    }
    return build_projection_columns(weights, visit, vertices.nrow());
}
