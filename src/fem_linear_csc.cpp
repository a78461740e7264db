// Linear elements in the plane assembled straight into compressed columns,
// without triplets. The vertex-to-triangle incidence gives each column its
// rows; then the triangles, in ascending order, add their entries in the
// order of the triplets of cpp_fem_matrices() (triangle, then local row, then
// local column), so every entry is bit-identical to summing those triplets.
// Threads own ranges of columns and only add to their own, so they take no
// locks and give the same result. The isotropic and the anisotropic routine
// share this code and differ only in their stiffness kernel (fem_linear.h).
#include "fem_linear.h"
#include "sparse_columns.h"
#include "parallel_ranges.h"
#include "routines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

using namespace korvane;

namespace
{

// The triangles (kept ones only) at each vertex, ascending.
struct Incidence
{
    std::vector<int> start; // n + 1
    std::vector<int> triangles;
};

// Distinct corners of row t, so that a triangle repeating a vertex (kept only
// when its area is NaN) is listed once at it.
int distinct_corners(const Element& e, int* out)
{
    int m = 0;
    for(int k = 0; k < 3; ++k)
        if(std::find(out, out + m, e.node[k]) == out + m)
            out[m++] = e.node[k];
    return m;
}

Incidence incidence(const RawMesh<3, 2>& mesh, const std::vector<unsigned char>& kept, int n)
{
    Incidence inc;
    inc.start.assign(static_cast<std::size_t>(n) + 1, 0);
    Element e;
    int corners[3];
    double total = 0;
    for(std::size_t t = 0; t < kept.size(); ++t)
        if(kept[t])
        {
            mesh.read_nodes(t, e);
            const int m = distinct_corners(e, corners);
            for(int k = 0; k < m; ++k)
                ++inc.start[corners[k] + 1];
            total += m;
        }
    if(total > INT_MAX)
        Rcpp::stop("the mesh has too many triangles for one sparse matrix");
    for(int v = 0; v < n; ++v)
        inc.start[v + 1] += inc.start[v];
    inc.triangles.resize(inc.start[n]);
    std::vector<int> next(inc.start.begin(), inc.start.end() - 1);
    for(std::size_t t = 0; t < kept.size(); ++t)
        if(kept[t])
        {
            mesh.read_nodes(t, e);
            const int m = distinct_corners(e, corners);
            for(int k = 0; k < m; ++k)
                inc.triangles[next[corners[k]]++] = static_cast<int>(t);
        }
    return inc;
}

bool in_range(int v, int lo, int hi)
{
    return v >= lo && v < hi;
}

// The rows of column j: the distinct corners of its triangles, ascending.
int column_rows(const RawMesh<3, 2>& mesh, const Incidence& inc, int j, std::vector<int>& rows)
{
    rows.clear();
    Element e;
    for(int q = inc.start[j]; q < inc.start[j + 1]; ++q)
    {
        mesh.read_nodes(inc.triangles[q], e);
        rows.insert(rows.end(), e.node, e.node + 3);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return static_cast<int>(rows.size());
}

// The mesh is assembled in units of 2^unit_exponent (R/units.R): the element
// reader divides each coordinate by it as it reads it (exactly, as R's
// vertices * 2^-unit_exponent would, so no scaled copy of the vertices is
// made and the degenerate-area threshold is relative to the mesh), and the
// mass values are multiplied back by 2^(2 unit_exponent) (exactly, short of
// overflow) before c0 and g2 are derived; stiffness values do not depend on
// the unit. c1 and g1 share their columns and rows.
//
// stiffness(le, t, li, lj) is the kernel: the stiffness entry of local hats
// li and lj on the element le of triangle row t. kept receives which rows
// were assembled (not degenerate).
template <class Stiffness>
Rcpp::List linear_columns(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int unit_exponent,
    bool parallel,
    std::vector<unsigned char>& kept,
    Stiffness stiffness)
{
    const RawMesh<3, 2> mesh = raw_mesh_or_stop(vertices, triangles, unit_exponent);
    const int area_exponent = 2 * unit_exponent;
    const int n = vertices.nrow();
    const std::size_t nt = mesh.n_triangles();

    kept.assign(nt, 0);
    for_ranges(nt, parallel, [&](std::size_t begin, std::size_t end) {
        Element e;
        LinearElement le;
        for(std::size_t t = begin; t < end; ++t)
            kept[t] = mesh.read(t, e) && make_linear_element(e, le);
    });
    Incidence inc = incidence(mesh, kept, n);

    Rcpp::IntegerVector p(n + 1);
    int* col_start = p.begin();
    for_ranges(n, parallel, [&](std::size_t begin, std::size_t end) {
        std::vector<int> rows;
        for(std::size_t j = begin; j < end; ++j)
            col_start[j + 1] = column_rows(mesh, inc, static_cast<int>(j), rows);
    });

    double total = 0;
    for(int j = 0; j < n; ++j)
    {
        total += col_start[j + 1];
        if(total > INT_MAX)
            Rcpp::stop("the mass matrix would hold more entries than a sparse matrix can");
        col_start[j + 1] = static_cast<int>(total);
    }
    const int nnz = n > 0 ? col_start[n] : 0;
    Rcpp::IntegerVector i(Rcpp::no_init(nnz));
    Rcpp::NumericVector c1(Rcpp::no_init(nnz));
    Rcpp::NumericVector g1(Rcpp::no_init(nnz));
    int* row_of = i.begin();
    double* mass = c1.begin();
    double* stiffness_x = g1.begin();
    for_ranges(n, parallel, [&](std::size_t begin, std::size_t end) {
        std::vector<int> rows;
        for(std::size_t j = begin; j < end; ++j)
        {
            const int first = col_start[j];
            const int m = column_rows(mesh, inc, static_cast<int>(j), rows);
            std::copy(rows.begin(), rows.end(), row_of + first);
            // -0 is the identity of addition, as in the sum of triplets
            std::fill(mass + first, mass + first + m, -0.0);
            std::fill(stiffness_x + first, stiffness_x + first + m, -0.0);
        }
    });
    Incidence().start.swap(inc.start);
    Incidence().triangles.swap(inc.triangles);

    // Values: the triangles in ascending order, each adding its entries to
    // the columns of the piece that owns them, so that every entry sums in
    // triplet order; each triangle is computed once per piece that owns one
    // of its corners.
    const std::size_t pieces = parallel ? worker_count() : 1;
    for_ranges(pieces, parallel, [&](std::size_t piece_begin, std::size_t piece_end) {
        const int lo = static_cast<int>(static_cast<double>(n) * piece_begin / pieces);
        const int hi = static_cast<int>(static_cast<double>(n) * piece_end / pieces);
        Element e;
        LinearElement le{}; // {}: set for every kept triangle, which not every compiler sees
        for(std::size_t t = 0; t < nt; ++t)
        {
            if(!kept[t])
                continue;
            mesh.read_nodes(t, e);
            if(!(in_range(e.node[0], lo, hi) || in_range(e.node[1], lo, hi) ||
                 in_range(e.node[2], lo, hi)))
                continue;
            mesh.read(t, e);
            make_linear_element(e, le);
            for(int li = 0; li < 3; ++li)
                for(int lj = 0; lj < 3; ++lj)
                {
                    const int j = e.node[lj];
                    if(!in_range(j, lo, hi))
                        continue;
                    const int* rows = row_of + col_start[j];
                    const int slot = col_start[j] + static_cast<int>(
                        std::lower_bound(rows, static_cast<const int*>(row_of + col_start[j + 1]), e.node[li]) - rows);
                    mass[slot] += le.mass(li, lj);
                    stiffness_x[slot] += stiffness(le, t, li, lj);
                }
        }
        if(area_exponent != 0)
            for(int q = col_start[lo]; q < col_start[hi]; ++q)
                mass[q] = std::ldexp(mass[q], area_exponent);
    }, 1);

    const CscView c1_view{n, n, col_start, row_of, mass};
    const CscView g1_view{n, n, col_start, row_of, stiffness_x};
    const Rcpp::List derived = second_order(c1_view, g1_view, true, parallel);
    return Rcpp::List::create(Rcpp::_["c0"] = derived["c0"],
                              Rcpp::_["c1"] = csc_slots(p, i, c1),
                              Rcpp::_["g1"] = csc_slots(p, i, g1),
                              Rcpp::_["g2"] = derived["g2"]);
}

} // namespace

Rcpp::List cpp_fem_matrices_csc(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    int unit_exponent,
    bool parallel)
{
    std::vector<unsigned char> kept;
    return linear_columns(vertices, triangles, unit_exponent, parallel, kept,
                          [](const LinearElement& le, std::size_t, int i, int j) { return le.stiffness(i, j); });
}

// The same columns with the stiffness of div(H grad): anisotropy has the
// columns h11, h12, h22 and one row, for every triangle, or one row per
// triangle row. The result also tells which rows were assembled ("kept").
Rcpp::List cpp_fem_matrices_anisotropic_csc(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    int unit_exponent,
    bool parallel,
    Rcpp::NumericMatrix anisotropy)
{
    const R_xlen_t rows = anisotropy.nrow();
    if(anisotropy.ncol() != 3 || !(rows == 1 || rows == triangles.nrow()))
        Rcpp::stop("anisotropy must be a matrix of 3 columns and 1 or " + std::to_string(triangles.nrow()) +
                   " rows, not " + std::to_string(rows) + " x " + std::to_string(anisotropy.ncol()));
    const double* h11 = anisotropy.begin();
    const double* h12 = h11 + rows;
    const double* h22 = h12 + rows;
    const std::size_t step = rows == 1 ? 0 : 1;
    std::vector<unsigned char> kept;
    Rcpp::List res = linear_columns(
        vertices, triangles, unit_exponent, parallel, kept,
        [=](const LinearElement& le, std::size_t t, int i, int j) {
            const std::size_t r = step * t;
            const double h[3] = {h11[r], h12[r], h22[r]};
            return anisotropic_stiffness(le, h, i, j);
        });
    Rcpp::LogicalVector assembled(kept.begin(), kept.end());
    return Rcpp::List::create(Rcpp::_["c0"] = res["c0"], Rcpp::_["c1"] = res["c1"],
                              Rcpp::_["g1"] = res["g1"], Rcpp::_["g2"] = res["g2"],
                              Rcpp::_["kept"] = assembled);
}
