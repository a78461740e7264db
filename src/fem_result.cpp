#include "fem_result.h"

#include <algorithm>

namespace korvane
{

Rcpp::IntegerVector to_r_integer(const std::vector<int>& a)
{
    Rcpp::IntegerVector out(Rcpp::no_init(static_cast<R_xlen_t>(a.size())));
    std::copy(a.begin(), a.end(), out.begin());
    return out;
}

Rcpp::NumericVector to_r_double(const std::vector<double>& a)
{
    Rcpp::NumericVector out(Rcpp::no_init(static_cast<R_xlen_t>(a.size())));
    std::copy(a.begin(), a.end(), out.begin());
    return out;
}

Rcpp::List build_fem_result(
    const std::vector<int>& c_i,
    const std::vector<int>& c_j,
    const std::vector<int>& g_i,
    const std::vector<int>& g_j,
    const std::vector<double>& c_x,
    const std::vector<double>& g_x,
    int n)
{
    Rcpp::List out(7);
    out[0] = to_r_integer(c_i);
    out[1] = to_r_integer(c_j);
    out[2] = to_r_double(c_x);
    out[3] = to_r_integer(g_i);
    out[4] = to_r_integer(g_j);
    out[5] = to_r_double(g_x);
    out[6] = Rcpp::IntegerVector::create(n);
    out.attr("names") = Rcpp::CharacterVector::create("C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n");
    return out;
}

bool mesh_reads_in_bounds(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int n_nodes,
    int n_coords)
{
    const R_xlen_t nt = triangles.nrow();
    const int n = vertices.nrow();
    const int cols = std::min(n_nodes, triangles.ncol());
    const int* tri = triangles.begin();
    bool in_range = true;
    for(R_xlen_t t = 0; t < nt; ++t)
        for(int c = 0; c < cols; ++c)
        {
            const int v = tri[t + nt * c];
            if(v == NA_INTEGER || v < 1)
                stop_bad_vertex_number("triangles", t, v);
            in_range &= v <= n;
        }
    return in_range && triangles.ncol() >= n_nodes && vertices.ncol() >= n_coords;
}

} // namespace korvane
