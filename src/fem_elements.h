// How every assembly routine reads its elements out of the vertex and
// triangle matrices: raw reads where every read is known to be in range,
// checked reads otherwise, chosen once per call by with_mesh_reader().
//
// mesh_reads_in_bounds() stops on a vertex number below 1 or NA (an R error
// naming "triangles" and the row) and tells whether every read the elements
// will make falls inside the matrices. If so, RawMesh reads R's storage
// directly; otherwise CheckedMesh makes the same reads one by one through
// at_checked(). Each read at a linear position past the end of a matrix emits
// the out-of-bounds warning with that position and the matrix's length, and
// an element any of whose reads warned is skipped (after all its reads have
// been made, so there is one warning per read). Skipping, rather than going on
// with NA, keeps every index written into the triplets inside 0..n-1. A vertex
// number above the vertex count also makes its element skipped where the
// linear position of a read still falls inside the matrix (it would read
// another column); such a read does not warn, and an element skipped only for
// such reads, or for a midpoint node number above the vertex count (a row
// that is never read), gets one warning of its own that names the triangle row.
#ifndef KORVANE_FEM_ELEMENTS_H
#define KORVANE_FEM_ELEMENTS_H

#include "r_access.h"

#include <Rcpp.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace korvane
{

// One element as read from a triangle row: the 0-based indices of its nodes
// (columns 1 to 3 are the corners, 4 to 6 the midpoints of quadratic
// elements) and the coordinates of its three corners.
struct Element
{
    int node[6];
    double x[3];
    double y[3];
    double z[3];
};

// Stops on NA or a number below 1 among the first n_nodes columns of the
// triangle matrix (those it has). Returns true when the triangle matrix has
// n_nodes columns, the vertex matrix n_coords, and every vertex number is at
// most the vertex count: then no element read can fall outside the matrices.
bool mesh_reads_in_bounds(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int n_nodes,
    int n_coords);

// Reads straight from R's storage. Only for input that mesh_reads_in_bounds()
// accepted, or checked as strictly elsewhere (raw_mesh_or_stop()).
//
// With a unit exponent k (R/units.R), every coordinate is read divided by
// 2^k: multiplied by the double 2^-k, the product R forms for
// vertices * 2^-k, so the elements are bit for bit those of a unit-scaled
// copy of the vertex matrix, without making one. k = 0 reads the values as
// they are stored. |k| must be at most max_unit_exponent, so that 2^-k is a
// normal double.
constexpr int max_unit_exponent = 1022;

template <int NODES, int COORDS>
class RawMesh
{
public:
    // Every row is read whole: only degenerate elements are left out.
    static constexpr bool checked = false;

    RawMesh(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles,
            int unit_exponent = 0)
        : xyz_(vertices.begin()), n_vertices_(vertices.nrow()),
          tri_(triangles.begin()), n_triangles_(triangles.nrow()),
          scaled_(unit_exponent != 0), unit_(std::ldexp(1.0, -unit_exponent))
    {}

    std::size_t n_triangles() const { return n_triangles_; }

    // The 0-based node numbers of row t only.
    void read_nodes(std::size_t t, Element& e) const
    {
        for(int c = 0; c < NODES; ++c)
            e.node[c] = tri_[t + n_triangles_ * c] - 1;
    }

    bool read(std::size_t t, Element& e) const
    {
        read_nodes(t, e);
        for(int k = 0; k < 3; ++k)
        {
            const std::size_t v = static_cast<std::size_t>(e.node[k]);
            e.x[k] = coordinate(v);
            e.y[k] = coordinate(v + n_vertices_);
            if(COORDS == 3)
                e.z[k] = coordinate(v + 2 * n_vertices_);
        }
        return true;
    }

private:
    double coordinate(std::size_t pos) const
    {
        return scaled_ ? xyz_[pos] * unit_ : xyz_[pos];
    }

    const double* xyz_;
    std::size_t n_vertices_;
    const int* tri_;
    std::size_t n_triangles_;
    bool scaled_;
    double unit_; // 2^-k
};

// Reads every element through at_checked(); see the top of this file.
template <int NODES, int COORDS>
class CheckedMesh
{
public:
    // Rows whose reads fail are skipped, anywhere in the matrix.
    static constexpr bool checked = true;

    CheckedMesh(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
        : vertices_(vertices), triangles_(triangles),
          n_vertices_(vertices.nrow()), n_triangles_(triangles.nrow())
    {}

    std::size_t n_triangles() const { return n_triangles_; }

    bool read(std::size_t t, Element& e) const
    {
        bool ok = true;
        for(int c = 0; c < NODES; ++c)
        {
            const R_xlen_t pos = static_cast<R_xlen_t>(t) + n_triangles_ * c;
            const int k = at_checked(triangles_, pos);
            if(pos < Rf_xlength(triangles_))
                e.node[c] = k - 1;
            else
                ok = false;
        }
        if(!ok)
            return false;
        bool warned = false;
        for(int k = 0; k < 3; ++k)
        {
            ok &= coordinate(e.node[k], 0, e.x[k], warned);
            ok &= coordinate(e.node[k], 1, e.y[k], warned);
            if(COORDS == 3)
                ok &= coordinate(e.node[k], 2, e.z[k], warned);
        }
        for(int c = 3; c < NODES; ++c)
            ok &= e.node[c] < n_vertices_;
        if(!ok && !warned)
            warn_row_past_end(t, e);
        return ok;
    }

private:
    // Reads coordinate c of vertex index v. A linear position past the end
    // warns (warned is set); a row past the last one is never used, even
    // where its position falls inside the matrix. Returns whether the value
    // is usable.
    bool coordinate(int v, int c, double& value, bool& warned) const
    {
        const R_xlen_t pos = v + n_vertices_ * c;
        if(pos >= Rf_xlength(vertices_))
        {
            value = at_checked(vertices_, pos);
            warned = true;
            return false;
        }
        if(v >= n_vertices_)
            return false;
        value = vertices_[pos];
        return true;
    }

    void warn_row_past_end(std::size_t t, const Element& e) const
    {
        int number = 0;
        for(int c = 0; c < NODES && number == 0; ++c)
            if(e.node[c] >= n_vertices_)
                number = e.node[c] + 1;
        warn("triangles: row " + std::to_string(t + 1) + " holds vertex number " +
             std::to_string(number) + " but vertices has " + std::to_string(n_vertices_) +
             " rows; the triangle is skipped");
    }

    const Rcpp::NumericMatrix& vertices_;
    const Rcpp::IntegerMatrix& triangles_;
    R_xlen_t n_vertices_;
    R_xlen_t n_triangles_;
};

// Calls kernel(mesh) with a RawMesh when mesh_reads_in_bounds() allows it and
// the routine vouches for its other inputs (other_reads_in_bounds), else with
// a CheckedMesh.
template <int NODES, int COORDS, class Kernel>
Rcpp::List with_mesh_reader(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    Kernel kernel,
    bool other_reads_in_bounds = true)
{
    if(mesh_reads_in_bounds(vertices, triangles, NODES, COORDS) && other_reads_in_bounds)
        return kernel(RawMesh<NODES, COORDS>(vertices, triangles));
    return kernel(CheckedMesh<NODES, COORDS>(vertices, triangles));
}

// Raw reads of linear elements in the plane for routines that read on worker
// threads, where no read may warn: stops unless every read is known to be in
// range, and unless the unit exponent is an integer within
// +-max_unit_exponent (coordinates are then read divided by 2^unit_exponent).
RawMesh<3, 2> raw_mesh_or_stop(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int unit_exponent = 0);

// Calls f(element) for each row in [begin, end) that reads cleanly.
template <class Mesh, class F>
void for_each_element(const Mesh& mesh, std::size_t begin, std::size_t end, F f)
{
    Element e;
    for(std::size_t t = begin; t < end; ++t)
        if(mesh.read(t, e))
            f(e);
}

} // namespace korvane

#endif
