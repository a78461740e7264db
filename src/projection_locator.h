// Planar triangle locator: a neighbour table, a bucket grid of start
// triangles and a straight barycentric walk between neighbours.
#ifndef KORVANE_PROJECTION_LOCATOR_H
#define KORVANE_PROJECTION_LOCATOR_H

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
    // The matrices have passed check_projection_arguments (2 coordinates):
    // every vertex number lies in 1 .. nrow(vertices). They must outlive the
    // locator, which reads them in place.
    TriLocator(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles);

    // The neighbour table and the start grid, each built again from the
    // corners (the constructor builds both); public so that their cost can
    // be measured apart.
    void build_adjacency();
    void build_grid();

    int triangle_count() const { return n_tri_; }

    // 0-based triangle containing (px, py) within the barycentric tolerance
    // -1e-8, reached by walking from `start`; -1 if the walk leaves the mesh
    // or gives up after triangle_count() tests.
    int walk(double px, double py, int start) const;

    // The grid cell of (px, py), 0 .. cell_count() - 1, and the start
    // triangle stored there.
    int cell(double px, double py) const
    {
        return grid_cell((px - xmin_) / cell_w_, nx_) + nx_ * grid_cell((py - ymin_) / cell_h_, ny_);
    }
    int cell_count() const { return nx_ * ny_; }
    int grid_start(double px, double py) const { return grid_[cell(px, py)]; }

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
        return tri_[t + static_cast<R_xlen_t>(n_tri_) * k];
    }

    double x(int v) const { return xy_[v - 1]; }
    double y(int v) const { return xy_[v - 1 + static_cast<R_xlen_t>(n_vert_)]; }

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

    int n_tri_;
    int n_vert_;
    const double* xy_;
    const int* tri_;
    std::vector<Corners> corners_;
    std::vector<int> adj_; // 3 per triangle: the neighbour across side k, or -1
    double xmin_, ymin_, cell_w_, cell_h_;
    int nx_, ny_;
    std::vector<int> grid_; // start triangle per cell, column + nx_ * row
};

} // namespace korvane

#endif
