#include "tri_locator.h"

#include "projection_checks.h"
#include "projection_point_tree.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace korvane
{

TriLocator::TriLocator(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
    : n_tri(triangles.nrow()),
      n_vert(vertices.nrow()),
      verts(vertices),
      tris(triangles),
      xmin(0),
      ymin(0),
      cell_w(0),
      cell_h(0),
      nx(1),
      ny(1),
      xy_(vertices.begin()),
      tri_(triangles.begin())
{
    check_mesh(vertices, triangles, 2);
    build_adjacency();
    build_grid();
}

void TriLocator::build_adjacency()
{
    adj.assign(n_tri > 0 ? 3 * static_cast<size_t>(n_tri) : 0, -1);
    // edge key -> (triangle, slot) of the side still waiting for a partner
    std::unordered_map<std::int64_t, std::pair<int, int> > open;
    open.reserve(n_tri > 0 ? static_cast<size_t>(n_tri) : 0);
    const std::int64_t stride = static_cast<std::int64_t>(n_vert) + 1;
    for(int t = 0; t < n_tri; ++t)
        for(int k = 0; k < 3; ++k)
        {
            const int a = vertex(t, k);
            const int b = vertex(t, (k + 1) % 3);
            const std::int64_t key = std::min(a, b) * stride + std::max(a, b);
            const auto it = open.find(key);
            if(it == open.end())
            {
                open.emplace(key, std::make_pair(t, k));
                continue;
            }
            const int t2 = it->second.first;
            const int k2 = it->second.second;
            adj[3 * static_cast<size_t>(t) + k] = t2;
            adj[3 * static_cast<size_t>(t2) + k2] = t;
            open.erase(it);
        }
}

void TriLocator::build_grid()
{
    double lo_x = xy_[0], hi_x = xy_[0];
    double lo_y = xy_[n_vert], hi_y = xy_[n_vert];
    for(int v = 1; v < n_vert; ++v)
    {
        const double vx = xy_[v], vy = xy_[v + static_cast<R_xlen_t>(n_vert)];
        if(vx < lo_x)
            lo_x = vx;
        if(vx > hi_x)
            hi_x = vx;
        if(vy < lo_y)
            lo_y = vy;
        if(vy > hi_y)
            hi_y = vy;
    }
    xmin = lo_x - 1e-10;
    ymin = lo_y - 1e-10;

    int g = static_cast<int>(std::sqrt(static_cast<double>(n_tri)));
    if(g >= 1000)
        g = 1000;
    else if(g <= 1)
        g = 1;
    nx = ny = g;
    cell_w = ((hi_x + 1e-10) - xmin) / g;
    cell_h = ((hi_y + 1e-10) - ymin) / g;
    grid.assign(static_cast<size_t>(g) * g, 0);

    std::vector<double> cx(n_tri > 0 ? n_tri : 0), cy(cx.size());
    for(int t = 0; t < n_tri; ++t)
    {
        const int a = vertex(t, 0), b = vertex(t, 1), c = vertex(t, 2);
        cx[t] = (x(a) + x(b) + x(c)) / 3;
        cy[t] = (y(a) + y(b) + y(c)) / 3;
        const int col = grid_cell((cx[t] - xmin) / cell_w, nx);
        const int row = grid_cell((cy[t] - ymin) / cell_h, ny);
        grid[col + static_cast<size_t>(nx) * row] = t;
    }
    if(n_tri >= 2)
        fill_empty_cells(cx, cy);
}

// Every cell still holding 0 gets the triangle whose centroid lies nearest
// to the cell centre, the lowest index among equal distances; it keeps 0
// when no centroid is nearer than 1e30. A cell that the first pass gave
// triangle 0 is searched again, just like an empty one.
void TriLocator::fill_empty_cells(const std::vector<double>& cx, const std::vector<double>& cy)
{
    std::vector<PointTree<2>::Point> centroids(cx.size());
    for(size_t t = 0; t < cx.size(); ++t)
        centroids[t] = PointTree<2>::Point{{cx[t], cy[t]}};
    const PointTree<2> tree(centroids);
    int last = -1;
    for(int r = 0; r < ny; ++r)
        for(int c = 0; c < nx; ++c)
        {
            int& cell = grid[c + static_cast<size_t>(nx) * r];
            if(cell != 0)
                continue;
            const PointTree<2>::Point centre{{(c + 0.5) * cell_w + xmin, (r + 0.5) * cell_h + ymin}};
            const int t = tree.nearest(centre, last);
            if(t >= 0)
            {
                cell = t;
                last = t;
            }
        }
}

int TriLocator::walk(double px, double py, int start) const
{
    if(n_tri <= 0 || start < 0 || start >= n_tri)
        return -1;
    int t = start;
    for(int step = 0; step < n_tri; ++step)
    {
        double lA, lB, lC;
        int slot = 1;
        if(coordinates(t, px, py, lA, lB, lC))
        {
            if(lA >= -1e-8 && lB >= -1e-8 && lC >= -1e-8)
                return t;
            // cross the edge opposite the most negative coordinate,
            // ties going to A before B before C
            const double m = lB < lA ? lB : lA;
            if(lC < m)
                slot = 0;
            else if(lA <= lB)
                slot = 1;
            else
                slot = 2;
        }
        t = adj[3 * static_cast<size_t>(t) + slot];
        if(t < 0)
            return -1;
    }
    return -1;
}

} // namespace korvane
