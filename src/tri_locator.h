// Planar triangle locator: a neighbour table, a bucket grid of start
// triangles and a straight barycentric walk between neighbours.
#ifndef KORVANE_TRI_LOCATOR_H
#define KORVANE_TRI_LOCATOR_H

#include <Rcpp.h>

#include <cmath>
#include <vector>

namespace korvane
{

// Grid column (or row) for the quotient q = (coordinate - origin) / cell size:
// q truncated toward zero and clamped into 0 .. n - 1. The clamping happens
// in double, since converting NaN or an out-of-range double to int is
// undefined; NaN gives 0.
inline int grid_cell(double q, int n)
{
    if(!(q >= 1.0))
        return 0;
    if(q >= n - 1)
        return n - 1;
    return static_cast<int>(q);
}

class TriLocator
{
public:
    // Stops with an error naming the argument (and row) when the vertex
    // matrix has no rows or fewer than 2 columns, the triangle matrix has
    // rows but fewer than 3 columns, or a vertex number lies outside
    // 1 .. nrow(vertices). After that every read is inside the matrices.
    TriLocator(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles);

    void build_adjacency();
    void build_grid();

    // 0-based triangle containing (px, py) within the barycentric tolerance
    // -1e-8, reached by walking from `start`; -1 if the walk leaves the mesh
    // or gives up after n_tri tests.
    int walk(double px, double py, int start) const;

    // Start triangle stored in the grid cell of (px, py).
    int grid_start(double px, double py) const
    {
        const int c = grid_cell((px - xmin) / cell_w, nx);
        const int r = grid_cell((py - ymin) / cell_h, ny);
        return grid[c + nx * r];
    }

    // Barycentric coordinates of (px, py) in triangle t, or false when the
    // triangle is degenerate (|det| < 1e-15).
    bool coordinates(int t, double px, double py, double& lA, double& lB, double& lC) const
    {
        const Corners& k = corners_[t];
        const double xA = k.x[0], yA = k.y[0];
        const double xB = k.x[1], yB = k.y[1];
        const double xC = k.x[2], yC = k.y[2];
        const double det = (yA - yC) * (xC - xB) + (yB - yC) * (xA - xC);
        if(std::fabs(det) < 1e-15)
            return false;
        lA = ((yB - yC) * (px - xC) + (xC - xB) * (py - yC)) / det;
        lB = ((yC - yA) * (px - xC) + (xA - xC) * (py - yC)) / det;
        lC = (1 - lA) - lB;
        return true;
    }

    // Vertex number (1-based) in column k of triangle row t.
    int vertex(int t, int k) const
    {
        return tri_[t + static_cast<R_xlen_t>(n_tri) * k];
    }

    double x(int v) const { return xy_[v - 1]; }
    double y(int v) const { return xy_[v - 1 + static_cast<R_xlen_t>(n_vert)]; }

    int n_tri;
    int n_vert;
    Rcpp::NumericMatrix verts;
    Rcpp::IntegerMatrix tris;
    std::vector<int> adj;
    double xmin;
    double ymin;
    double cell_w;
    double cell_h;
    int nx;
    int ny;
    std::vector<int> grid;

private:
    // The corner coordinates of one triangle side by side, so that a walk
    // step reads one place in memory rather than six.
    struct Corners
    {
        double x[3];
        double y[3];
    };

    void fill_empty_cells(const std::vector<double>& cx, const std::vector<double>& cy,
                          const std::vector<int>& cell_of);

    const double* xy_;
    const int* tri_;
    std::vector<Corners> corners_;
};

} // namespace korvane

#endif
