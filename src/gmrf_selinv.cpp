// Selected inversion of a sparse precision matrix from its Cholesky factor.
//
// With P Q P' = L L' (L lower triangular, the diagonal first in each column,
// rows ascending), the entries of Sigma = (P Q P')^-1 on the pattern of L
// follow from L alone, column by column from the last (Takahashi's
// recursions):
//   Sigma_ij = -(1 / L_jj) sum_{k > j} L_kj Sigma_ik            (i > j)
//   Sigma_jj = 1 / L_jj^2 - (1 / L_jj) sum_{k > j} L_kj Sigma_kj
// where k runs over the rows of column j. Each Sigma_ik needed lies in the
// pattern of L, since the factor's pattern is closed: rows i and k of column
// j are rows of column min(i, k). The factor must carry its symbolic pattern
// (entries that cancelled to zero kept), as CHOLMOD's factors do.
#include "routines.h"
#include "sparse_columns.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace korvane;

namespace
{

void check_factor_columns(const CscView& l)
{
    for(int j = 0; j < l.n_col; ++j)
    {
        const int begin = l.p[j];
        const int end = l.p[j + 1];
        if(begin == end || l.i[begin] != j || !(l.x[begin] > 0) || !std::isfinite(l.x[begin]))
            Rcpp::stop("the factor's column " + std::to_string(j + 1) +
                       " must start with a positive finite diagonal entry");
        for(int q = begin + 1; q < end; ++q)
            if(l.i[q] <= l.i[q - 1])
                Rcpp::stop("the factor's column " + std::to_string(j + 1) +
                           " must list its rows in ascending order");
    }
}

// The position of row `row` in column `col` of the pattern, or -1.
inline int find_entry(const CscView& s, int row, int col)
{
    const int* first = s.i + s.p[col];
    const int* last = s.i + s.p[col + 1];
    const int* at = std::lower_bound(first, last, row);
    return (at != last && *at == row) ? static_cast<int>(at - s.i) : -1;
}

} // namespace

namespace
{

// Columns [first, last) of L that share one pattern below the block they
// form (a supernode): column j + 1 lists exactly the rows of column j but j.
struct Supernode
{
    int first;
    int last;
};

std::vector<Supernode> supernodes(const CscView& l)
{
    std::vector<Supernode> out;
    int j = 0;
    while(j < l.n_col)
    {
        const int first = j;
        while(j + 1 < l.n_col)
        {
            const int size = l.p[j + 1] - l.p[j];
            if(l.p[j + 2] - l.p[j + 1] != size - 1 ||
               !std::equal(l.i + l.p[j] + 1, l.i + l.p[j + 1], l.i + l.p[j + 1]))
                break;
            ++j;
        }
        ++j;
        out.push_back(Supernode{first, j});
    }
    return out;
}

} // namespace

// Supernode by supernode from the last, with J its w columns and R the r rows
// below them, and L_JJ, L_RJ the factor's blocks there:
//   Y = L_RJ L_JJ^-1,  Sigma_RJ = -Sigma_RR Y,
//   Sigma_JJ = L_JJ^-T L_JJ^-1 - Sigma_RJ' Y,
// where Sigma_RR, gathered from the columns of R, is already known. Dense
// block products in place of one scattered sum per entry.
Rcpp::NumericVector cpp_selected_inverse(Rcpp::List factor, int n)
{
    if(n == NA_INTEGER || n < 0)
        Rcpp::stop("n must be a count");
    const CscView l = checked_csc(factor, n, n, "factor");
    check_factor_columns(l);
    Rcpp::NumericVector sigma_values(l.p[n]);
    double* sigma = sigma_values.begin();
    const std::vector<Supernode> nodes = supernodes(l);

    // position[row]: 1 + the row's place in R of the current supernode, or 0.
    std::vector<int> position(static_cast<std::size_t>(n), 0);
    std::vector<double> s_rr, y, s_rj, l_jj, l_inv, s_jj;
    for(auto node = nodes.rbegin(); node != nodes.rend(); ++node)
    {
        const int f = node->first;
        const int w = node->last - f;
        const int* rows = l.i + l.p[f] + w; // R
        const int r = l.p[f + 1] - l.p[f] - w;
        const std::size_t rr = static_cast<std::size_t>(r);
        const std::size_t ww = static_cast<std::size_t>(w);

        // Sigma_RR (both triangles), from the columns of R.
        s_rr.assign(rr * rr, 0.0);
        for(int a = 0; a < r; ++a)
            position[rows[a]] = a + 1;
        for(int a = 0; a < r; ++a)
        {
            const int k = rows[a];
            const int kb = l.p[k];
            const int ke = l.p[k + 1];
            s_rr[a + a * rr] = sigma[kb];
            int found = 0;
            for(int q = kb + 1; q < ke; ++q)
            {
                const int b = position[l.i[q]] - 1;
                if(b < 0)
                    continue;
                ++found;
                s_rr[b + a * rr] = sigma[q];
                s_rr[a + b * rr] = sigma[q];
            }
            if(found != r - 1 - a)
                Rcpp::stop("the factor's pattern is not closed at column " + std::to_string(k + 1) +
                           " (an entry that cancelled to zero was dropped)");
        }
        for(int a = 0; a < r; ++a)
            position[rows[a]] = 0;

        // L_JJ (lower, w x w) and L_RJ (r x w), column-major.
        l_jj.assign(ww * ww, 0.0);
        y.assign(rr * ww, 0.0);
        for(int c = 0; c < w; ++c)
        {
            const double* x = l.x + l.p[f + c];
            for(int t = c; t < w; ++t)
                l_jj[t + c * ww] = x[t - c];
            for(int a = 0; a < r; ++a)
                y[a + c * rr] = x[w - c + a];
        }
        // Y = L_RJ L_JJ^-1: Y L_JJ = L_RJ, from the last column.
        for(int c = w - 1; c >= 0; --c)
        {
            double* yc = y.data() + c * rr;
            for(int c2 = c + 1; c2 < w; ++c2)
            {
                const double v = l_jj[c2 + c * ww];
                const double* yc2 = y.data() + c2 * rr;
                for(int a = 0; a < r; ++a)
                    yc[a] -= v * yc2[a];
            }
            const double d = l_jj[c + c * ww];
            for(int a = 0; a < r; ++a)
                yc[a] /= d;
        }
        // Sigma_RJ = -Sigma_RR Y.
        s_rj.assign(rr * ww, 0.0);
        for(int c = 0; c < w; ++c)
        {
            double* out = s_rj.data() + c * rr;
            const double* yc = y.data() + c * rr;
            for(int a = 0; a < r; ++a)
            {
                const double v = yc[a];
                const double* sa = s_rr.data() + a * rr;
                for(int b = 0; b < r; ++b)
                    out[b] -= sa[b] * v;
            }
        }
        // L_JJ^-1 (lower), column by column: L_JJ X = I.
        l_inv.assign(ww * ww, 0.0);
        for(int c = 0; c < w; ++c)
        {
            double* xc = l_inv.data() + c * ww;
            xc[c] = 1.0;
            for(int t = c; t < w; ++t)
            {
                xc[t] /= l_jj[t + t * ww];
                const double v = xc[t];
                const double* lt = l_jj.data() + t * ww;
                for(int u = t + 1; u < w; ++u)
                    xc[u] -= lt[u] * v;
            }
        }
        // Sigma_JJ = L_JJ^-T L_JJ^-1 - Sigma_RJ' Y, lower triangle.
        s_jj.assign(ww * ww, 0.0);
        for(int c = 0; c < w; ++c)
            for(int t = c; t < w; ++t)
            {
                const double* it = l_inv.data() + t * ww;
                const double* ic = l_inv.data() + c * ww;
                double v = 0;
                for(int u = t; u < w; ++u)
                    v += it[u] * ic[u];
                const double* st = s_rj.data() + t * rr;
                const double* yc = y.data() + c * rr;
                for(int a = 0; a < r; ++a)
                    v -= st[a] * yc[a];
                s_jj[t + c * ww] = v;
            }
        // Written back on the factor's pattern.
        for(int c = 0; c < w; ++c)
        {
            double* out = sigma + l.p[f + c];
            for(int t = c; t < w; ++t)
                out[t - c] = s_jj[t + c * ww];
            for(int a = 0; a < r; ++a)
                out[w - c + a] = s_rj[a + c * rr];
        }
    }
    return sigma_values;
}

// diag(A Sigma A') for the rows of A, given as the columns of t(A) in the
// user's vertex numbering. `position` maps a vertex to its place in the
// factor's numbering (P). A row that needs an entry of Sigma outside the
// factor's pattern gets NA: the caller computes it another way.
Rcpp::NumericVector cpp_projected_variances(
    Rcpp::List sigma, Rcpp::IntegerVector position, Rcpp::List at, int n_rows)
{
    const int n = static_cast<int>(position.size());
    if(n_rows == NA_INTEGER || n_rows < 0)
        Rcpp::stop("n_rows must be a count");
    const CscView s = checked_csc(sigma, n, n, "sigma");
    const CscView a = checked_csc(at, n, n_rows, "at");
    for(int v = 0; v < n; ++v)
        if(position[v] == NA_INTEGER || position[v] < 0 || position[v] >= n)
            Rcpp::stop("position[" + std::to_string(v + 1) + "] must lie in 0.." +
                       std::to_string(n - 1));
    Rcpp::NumericVector out(n_rows);
    for(int r = 0; r < n_rows; ++r)
    {
        double total = 0;
        bool inside = true;
        for(int c = a.p[r]; c < a.p[r + 1] && inside; ++c)
        {
            const int pc = position[a.i[c]];
            for(int e = c; e < a.p[r + 1]; ++e)
            {
                const int pe = position[a.i[e]];
                const int q = find_entry(s, std::max(pc, pe), std::min(pc, pe));
                if(q < 0)
                {
                    inside = false;
                    break;
                }
                const double term = a.x[c] * a.x[e] * s.x[q];
                total += (e == c) ? term : 2 * term;
            }
        }
        out[r] = inside ? total : NA_REAL;
    }
    return out;
}
