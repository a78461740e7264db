// Planar projection matrix as compressed columns, with a flag per location
// telling whether it fell outside the mesh (no triangle takes it, so it got
// weight 1 on its nearest vertex).
//
// Every location is walked to from its own grid cell, never from another
// location's triangle, so the matrix is the same whatever the order of the
// locations. They are visited grouped by grid cell, so that consecutive walks
// touch nearby triangles, and write nearby columns, even when the locations
// come in random order.
#include "fem_sparse.h"
#include "projection_checks.h"
#include "projection_planar.h"
#include "routines.h"
#include "tri_locator.h"

#include <vector>

using namespace korvane;

namespace
{

// Location rows ordered by grid cell (a stable counting sort).
std::vector<int> cell_order(const TriLocator& locator, const double* loc, int nloc)
{
    const std::size_t cells = static_cast<std::size_t>(locator.nx) * locator.ny;
    std::vector<int> cell(nloc);
    std::vector<int> next(cells + 1, 0);
    for(int i = 0; i < nloc; ++i)
    {
        const double x = loc[i];
        const double y = loc[i + static_cast<R_xlen_t>(nloc)];
        cell[i] = grid_cell((x - locator.xmin) / locator.cell_w, locator.nx) +
                  locator.nx * grid_cell((y - locator.ymin) / locator.cell_h, locator.ny);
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
    const int nloc = locations.nrow();
    const int nverts = vertices.nrow();
    check_locations(locations, 2);
    const TriLocator locator(vertices, triangles);
    PlanarLocator planar(locator);
    NearestVertex nearest_vertex(locator);
    const double* loc = locations.begin();

    // Up to three (vertex, weight) pairs per location, in visiting order;
    // vertex -1 for none. Filling the columns in that order too keeps the
    // writes near each other whatever the order of the locations; the few
    // rows of each column are sorted afterwards.
    const std::vector<int> visit = cell_order(locator, loc, nloc);
    std::vector<int> vertex(3 * static_cast<std::size_t>(nloc), -1);
    std::vector<double> weight(3 * static_cast<std::size_t>(nloc), 0.0);
    Rcpp::LogicalVector outside(nloc); // FALSE
    for(std::size_t s = 0; s < visit.size(); ++s)
    {
        const int i = visit[s];
        const double x = loc[i];
        const double y = loc[i + static_cast<R_xlen_t>(nloc)];
        int* v = &vertex[3 * s];
        double* w = &weight[3 * s];
        const int t = planar.locate_from_grid(x, y);
        if(t >= 0)
            triangle_weights(locator, t, x, y, v, w);
        else
        {
            v[0] = nearest_vertex(x, y);
            w[0] = 1.0;
            outside[i] = TRUE;
        }
    }

    Rcpp::IntegerVector p(nverts + 1);
    for(std::size_t q = 0; q < vertex.size(); ++q)
        if(vertex[q] >= 0)
            ++p[vertex[q] + 1];
    for(int j = 0; j < nverts; ++j)
        p[j + 1] += p[j];
    Rcpp::IntegerVector rows(Rcpp::no_init(p[nverts]));
    Rcpp::NumericVector values(Rcpp::no_init(p[nverts]));
    std::vector<int> next(p.begin(), p.end() - 1);
    for(std::size_t q = 0; q < vertex.size(); ++q)
        if(vertex[q] >= 0)
        {
            const int at = next[vertex[q]]++;
            rows[at] = visit[q / 3];
            values[at] = weight[q];
        }
    int* r = rows.begin();
    double* x = values.begin();
    for(int j = 0; j < nverts; ++j)
        for(int a = p[j] + 1; a < p[j + 1]; ++a) // insertion sort by row
        {
            const int row = r[a];
            const double value = x[a];
            int b = a;
            for(; b > p[j] && r[b - 1] > row; --b)
            {
                r[b] = r[b - 1];
                x[b] = x[b - 1];
            }
            r[b] = row;
            x[b] = value;
        }
    Rcpp::List out = csc_slots(p, rows, values);
    out["outside"] = outside;
    return out;
}
