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

namespace
{

Rcpp::List fem_result_list(SEXP c_i, SEXP c_j, SEXP c_x, SEXP g_i, SEXP g_j, SEXP g_x, int n)
{
    Rcpp::List out(7);
    out[0] = c_i;
    out[1] = c_j;
    out[2] = c_x;
    out[3] = g_i;
    out[4] = g_j;
    out[5] = g_x;
    out[6] = Rcpp::IntegerVector::create(n);
    out.attr("names") = Rcpp::CharacterVector::create("C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n");
    return out;
}

// The first len elements of v, as a new vector unless that is all of it.
template <int RTYPE>
SEXP head(SEXP v, R_xlen_t len)
{
    if(len == Rf_xlength(v))
        return v;
    const Rcpp::Vector<RTYPE> whole(v);
    return Rcpp::Vector<RTYPE>(whole.begin(), whole.begin() + len);
}

} // namespace

Rcpp::List build_fem_result(
    const std::vector<int>& c_i,
    const std::vector<int>& c_j,
    const std::vector<int>& g_i,
    const std::vector<int>& g_j,
    const std::vector<double>& c_x,
    const std::vector<double>& g_x,
    int n)
{
    return fem_result_list(to_r_integer(c_i), to_r_integer(c_j), to_r_double(c_x),
                           to_r_integer(g_i), to_r_integer(g_j), to_r_double(g_x), n);
}

Rcpp::List allocate_fem_result(R_xlen_t m_c, R_xlen_t m_g, int n, TripletCursor& cursor)
{
    Rcpp::IntegerVector c_i(Rcpp::no_init(m_c));
    Rcpp::IntegerVector c_j(Rcpp::no_init(m_c));
    Rcpp::NumericVector c_x(Rcpp::no_init(m_c));
    Rcpp::IntegerVector g_i(Rcpp::no_init(m_g));
    Rcpp::IntegerVector g_j(Rcpp::no_init(m_g));
    Rcpp::NumericVector g_x(Rcpp::no_init(m_g));
    cursor = TripletCursor{c_i.begin(), c_j.begin(), c_x.begin(),
                           g_i.begin(), g_j.begin(), g_x.begin()};
    return fem_result_list(c_i, c_j, c_x, g_i, g_j, g_x, n);
}

Rcpp::List trim_fem_result(Rcpp::List result, const TripletCursor& cursor)
{
    const R_xlen_t m_c = cursor.c_i - INTEGER(result[0]);
    const R_xlen_t m_g = cursor.g_i - INTEGER(result[3]);
    result[0] = head<INTSXP>(result[0], m_c);
    result[1] = head<INTSXP>(result[1], m_c);
    result[2] = head<REALSXP>(result[2], m_c);
    result[3] = head<INTSXP>(result[3], m_g);
    result[4] = head<INTSXP>(result[4], m_g);
    result[5] = head<REALSXP>(result[5], m_g);
    return result;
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
