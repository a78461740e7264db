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

Rcpp::NumericVector cpp_selected_inverse(Rcpp::List factor, int n)
{
    if(n == NA_INTEGER || n < 0)
        Rcpp::stop("n must be a count");
    const CscView l = checked_csc(factor, n, n, "factor");
    check_factor_columns(l);
    Rcpp::NumericVector sigma_values(l.p[n]);
    double* sigma = sigma_values.begin();

    // position[r]: where row r sits in the current column (0 = not in it).
    std::vector<int> position(static_cast<std::size_t>(n), 0);
    std::vector<double> acc;
    for(int j = n - 1; j >= 0; --j)
    {
        const int begin = l.p[j];
        const int m = l.p[j + 1] - begin; // entries of column j, diagonal first
        const int* rows = l.i + begin;
        const double* lj = l.x + begin;
        acc.assign(static_cast<std::size_t>(m), 0.0);
        for(int b = 1; b < m; ++b)
            position[rows[b]] = b;
        for(int a = 1; a < m; ++a)
        {
            const int k = rows[a];
            // Column k of Sigma: its diagonal, then rows below k; those that
            // are rows of column j give Sigma_{r_b, r_a} for b > a.
            const int kb = l.p[k];
            const int ke = l.p[k + 1];
            acc[a] += lj[a] * sigma[kb];
            int found = 0;
            for(int q = kb + 1; q < ke; ++q)
            {
                const int b = position[l.i[q]];
                if(b == 0)
                    continue;
                ++found;
                acc[b] += lj[a] * sigma[q];
                acc[a] += lj[b] * sigma[q];
            }
            if(found != m - 1 - a)
                Rcpp::stop("the factor's pattern is not closed at column " + std::to_string(k + 1) +
                           " (an entry that cancelled to zero was dropped)");
        }
        const double d = lj[0];
        double diag = 1.0 / d;
        for(int b = 1; b < m; ++b)
        {
            const double v = -acc[b] / d;
            sigma[begin + b] = v;
            diag -= lj[b] * v;
            position[rows[b]] = 0;
        }
        sigma[begin] = diag / d;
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
