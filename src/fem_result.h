// The FEM result list, and how every assembly routine reads its elements
// out of the vertex and triangle matrices.
//
// Element reads. A routine first calls mesh_reads_in_bounds(), which stops on
// a vertex number below 1 or NA (an R error naming "triangles" and the row)
// and tells whether every read the elements will make falls inside the
// matrices. If so, RawMesh reads R's storage directly; otherwise CheckedMesh
// makes the same reads one by one through at_checked(). Each read at a linear
// position past the end of a matrix emits the out-of-bounds warning with that
// position and the matrix's length, and an element any of whose reads warned
// is skipped (after all its reads have been made, so there is one warning per
// read). Skipping, rather than going on with NA, keeps every index written
// into the triplets inside 0..n-1. A vertex number above the vertex count
// also makes its element skipped where the linear position of a read still
// falls inside the matrix (it would read another column); such a read does
// not warn, and an element skipped only for such reads, or for a midpoint
// node number above the vertex count (a row that is never read), gets one
// warning of its own that names the triangle row.
#ifndef KORVANE_FEM_RESULT_H
#define KORVANE_FEM_RESULT_H

#include "r_access.h"

#include <Rcpp.h>

#include <cstddef>
#include <vector>

namespace korvane
{

// The six triplet arrays of one mass matrix ("C_") and one stiffness matrix
// ("G_"), in the order the parallel worker holds them.
struct FemTriplets
{
    std::vector<int> c_i;
    std::vector<int> c_j;
    std::vector<int> g_i;
    std::vector<int> g_j;
    std::vector<double> c_x;
    std::vector<double> g_x;

    void push_mass(int i, int j, double v)
    {
        c_i.push_back(i);
        c_j.push_back(j);
        c_x.push_back(v);
    }

    void push_stiffness(int i, int j, double v)
    {
        g_i.push_back(i);
        g_j.push_back(j);
        g_x.push_back(v);
    }
};

// Writes triplets in place into the six vectors of a result list allocated
// with room for all of them.
struct TripletCursor
{
    int* c_i;
    int* c_j;
    double* c_x;
    int* g_i;
    int* g_j;
    double* g_x;

    void push_mass(int i, int j, double v)
    {
        *c_i++ = i;
        *c_j++ = j;
        *c_x++ = v;
    }

    void push_stiffness(int i, int j, double v)
    {
        *g_i++ = i;
        *g_j++ = j;
        *g_x++ = v;
    }
};

Rcpp::IntegerVector to_r_integer(const std::vector<int>& a);
Rcpp::NumericVector to_r_double(const std::vector<double>& a);

// "C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n": copies of the arrays, as they
// are (no sorting or merging), and n, the row count of the vertex matrix.
Rcpp::List build_fem_result(
    const std::vector<int>& c_i,
    const std::vector<int>& c_j,
    const std::vector<int>& g_i,
    const std::vector<int>& g_j,
    const std::vector<double>& c_x,
    const std::vector<double>& g_x,
    int n);

inline Rcpp::List build_fem_result(const FemTriplets& t, int n)
{
    return build_fem_result(t.c_i, t.c_j, t.g_i, t.g_j, t.c_x, t.g_x, n);
}

// A result list with room for m_c mass and m_g stiffness triplets, "n" set,
// and a cursor at the start of its vectors; trim_fem_result() then cuts the
// vectors to what the cursor filled.
Rcpp::List allocate_fem_result(R_xlen_t m_c, R_xlen_t m_g, int n, TripletCursor& cursor);
Rcpp::List trim_fem_result(Rcpp::List result, const TripletCursor& cursor);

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

// Reads straight from R's storage (or any column-major arrays). Only for input
// that mesh_reads_in_bounds() accepted, or checked as strictly elsewhere.
template <int NODES, int COORDS>
class RawMesh
{
public:
    RawMesh(const double* xyz, std::size_t n_vertices,
            const int* tri, std::size_t n_triangles)
        : xyz_(xyz), n_vertices_(n_vertices), tri_(tri), n_triangles_(n_triangles)
    {}

    RawMesh(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
        : RawMesh(vertices.begin(), vertices.nrow(), triangles.begin(), triangles.nrow())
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
            e.x[k] = xyz_[v];
            e.y[k] = xyz_[v + n_vertices_];
            if(COORDS == 3)
                e.z[k] = xyz_[v + 2 * n_vertices_];
        }
        return true;
    }

private:
    const double* xyz_;
    std::size_t n_vertices_;
    const int* tri_;
    std::size_t n_triangles_;
};

// Reads every element through at_checked(); see the top of this file.
template <int NODES, int COORDS>
class CheckedMesh
{
public:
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

// Runs append(element, out) for every triangle row that reads cleanly, with
// raw reads when mesh_reads_in_bounds() allows them, and builds the result.
template <int NODES, int COORDS, class Append>
Rcpp::List assemble_fem(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    Append append)
{
    FemTriplets out;
    Element e;
    const std::size_t nt = triangles.nrow();
    if(mesh_reads_in_bounds(vertices, triangles, NODES, COORDS))
    {
        const RawMesh<NODES, COORDS> mesh(vertices, triangles);
        for(std::size_t t = 0; t < nt; ++t)
            if(mesh.read(t, e))
                append(e, out);
    }
    else
    {
        const CheckedMesh<NODES, COORDS> mesh(vertices, triangles);
        for(std::size_t t = 0; t < nt; ++t)
            if(mesh.read(t, e))
                append(e, out);
    }
    return build_fem_result(out, vertices.nrow());
}

// Checks for the assembly routines that read raw storage on worker threads:
// every read must be known to be in range before any thread starts.
inline void check_threaded_input(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles)
{
    if(triangles.nrow() == 0)
        return;
    if(triangles.ncol() < 3)
        Rcpp::stop("triangles must have at least 3 columns, not " + std::to_string(triangles.ncol()));
    if(vertices.ncol() < 2)
        Rcpp::stop("vertices must have at least 2 columns, not " + std::to_string(vertices.ncol()));
    validate_vertex_numbers(triangles, 3, vertices.nrow(), "triangles");
}

} // namespace korvane

#endif
