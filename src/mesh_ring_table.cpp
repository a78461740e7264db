// The drawn region's rings and lines as one coordinate table, and the areas
// its rings enclose: the per-call work of mesh_polygon()'s R layer that would
// otherwise walk a list of small matrices many times.
#include "mesh_ring_table.h"

#include <climits>
#include <cmath>
#include <vector>

namespace
{

// The number of rows of a double matrix with at least two columns (exactly
// two unless `wide`), or -1 for anything else.
R_xlen_t plain_rows(SEXP x, bool wide)
{
    if(TYPEOF(x) != REALSXP)
        return -1;
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if(TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
        return -1;
    const int n_row = INTEGER(dim)[0];
    const int n_col = INTEGER(dim)[1];
    if(n_row < 0 || n_col < 2 || (!wide && n_col != 2) ||
       static_cast<R_xlen_t>(n_row) * n_col != XLENGTH(x))
        return -1;
    return n_row;
}

// How many of the rows kept (after dropping a closing vertex from a ring)
// pass: 0 when a coordinate is not finite or fewer than `wanted` (2 or 3)
// rows are distinct, else the number of rows kept.
R_xlen_t rows_kept(const double* x, const double* y, R_xlen_t n, int wanted, bool ring)
{
    for(R_xlen_t r = 0; r < n; ++r)
        if(!std::isfinite(x[r]) || !std::isfinite(y[r]))
            return 0;
    if(ring && n > 1 && x[n - 1] == x[0] && y[n - 1] == y[0])
        --n;
    if(n < wanted)
        return 0;
    // a second distinct row: the first that differs from the first row
    R_xlen_t second = 1;
    while(second < n && x[second] == x[0] && y[second] == y[0])
        ++second;
    if(second == n)
        return 0;
    if(wanted < 3)
        return n;
    // rows before `second` repeat the first, so a third lies after it
    for(R_xlen_t r = second + 1; r < n; ++r)
        if((x[r] != x[0] || y[r] != y[0]) && (x[r] != x[second] || y[r] != y[second]))
            return n;
    return 0;
}

} // namespace

Rcpp::List cpp_ring_table(SEXP xs, int min_vertices, bool rings, bool wide)
{
    if(TYPEOF(xs) != VECSXP)
        Rcpp::stop("`xs` must be a list of coordinate matrices");
    if(min_vertices != 2 && min_vertices != 3)
        Rcpp::stop("`min_vertices` must be 2 or 3");
    const R_xlen_t n_pieces = XLENGTH(xs);
    if(n_pieces > INT_MAX)
        Rcpp::stop("too many rings or lines");
    std::vector<R_xlen_t> kept(n_pieces);
    R_xlen_t total = 0;
    for(R_xlen_t k = 0; k < n_pieces; ++k)
    {
        SEXP x = VECTOR_ELT(xs, k);
        const R_xlen_t n = plain_rows(x, wide);
        kept[k] = n < 0 ? 0 : rows_kept(REAL(x), REAL(x) + n, n, min_vertices, rings);
        if(kept[k] == 0)
            return Rcpp::List::create(Rcpp::_["xy"] = R_NilValue, Rcpp::_["size"] = R_NilValue,
                                      Rcpp::_["bad"] = static_cast<int>(k + 1));
        total += kept[k];
        if(total > INT_MAX)
            Rcpp::stop("too many vertices in the rings and lines");
    }
    Rcpp::NumericMatrix xy(static_cast<int>(total), 2);
    Rcpp::IntegerVector size(static_cast<int>(n_pieces));
    double* out_x = xy.begin();
    double* out_y = out_x + total;
    R_xlen_t at = 0;
    for(R_xlen_t k = 0; k < n_pieces; ++k)
    {
        SEXP x = VECTOR_ELT(xs, k);
        const double* in_x = REAL(x);
        const double* in_y = in_x + INTEGER(Rf_getAttrib(x, R_DimSymbol))[0];
        for(R_xlen_t r = 0; r < kept[k]; ++r, ++at)
        {
            out_x[at] = in_x[r];
            out_y[at] = in_y[r];
        }
        size[k] = static_cast<int>(kept[k]);
    }
    return Rcpp::List::create(Rcpp::_["xy"] = xy, Rcpp::_["size"] = size, Rcpp::_["bad"] = 0);
}

Rcpp::NumericVector cpp_ring_areas(
    Rcpp::NumericMatrix points,
    Rcpp::IntegerMatrix segments,
    Rcpp::IntegerVector segment_group,
    int n_groups,
    double unit)
{
    const R_xlen_t n_points = points.nrow();
    const R_xlen_t n_segments = segments.nrow();
    if(points.ncol() < 2)
        Rcpp::stop("`points` must have at least 2 columns");
    if(segments.ncol() != 2)
        Rcpp::stop("`segments` must have 2 columns");
    if(segment_group.size() != n_segments)
        Rcpp::stop("`segment_group` must have one value per segment");
    if(n_groups < 0)
        Rcpp::stop("`n_groups` must not be negative");
    const double* x = points.begin();
    const double* y = x + n_points;
    const int* from = segments.begin();
    const int* to = from + n_segments;
    for(R_xlen_t s = 0; s < n_segments; ++s)
    {
        if(from[s] < 1 || from[s] > n_points || to[s] < 1 || to[s] > n_points)
            Rcpp::stop("`segments` row " + std::to_string(s + 1) + " holds a point number outside 1.." +
                       std::to_string(n_points));
        if(segment_group[s] < 1 || segment_group[s] > n_groups)
            Rcpp::stop("`segment_group` entry " + std::to_string(s + 1) + " lies outside 1.." +
                       std::to_string(n_groups));
    }
    // Each ring's shoelace sum over its sides in the order given, moved to
    // the first vertex of its first side, in the same operations (each
    // rounded to double) as the sums were once taken in R. Both tables are
    // R vectors: a group count beyond memory is R's allocation error.
    Rcpp::NumericVector area(n_groups);
    Rcpp::IntegerVector origin(n_groups);
    for(R_xlen_t s = 0; s < n_segments; ++s)
    {
        const int g = segment_group[s] - 1;
        if(origin[g] == 0)
            origin[g] = from[s];
        const int o = origin[g] - 1;
        const int a = from[s] - 1;
        const int b = to[s] - 1;
        const double x_o = x[o] / unit;
        const double y_o = y[o] / unit;
        const double x_from = x[a] / unit - x_o;
        const double y_from = y[a] / unit - y_o;
        const double term = x_from * (y[b] / unit - y_o);
        area[g] += term - (x[b] / unit - x_o) * y_from;
    }
    for(int g = 0; g < n_groups; ++g)
        area[g] = std::fabs(area[g]) / 2;
    return area;
}
