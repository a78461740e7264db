#include "sparse_columns.h"

#include "parallel_ranges.h"
#include "r_access.h"
#include "routines.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace korvane
{

Rcpp::List csc_slots(Rcpp::IntegerVector p, Rcpp::IntegerVector i, Rcpp::NumericVector x)
{
    return Rcpp::List::create(Rcpp::_["p"] = p, Rcpp::_["i"] = i, Rcpp::_["x"] = x);
}

namespace
{

// A dgCMatrix holds at most INT_MAX entries.
int fitting_nnz(double nnz, const char* what)
{
    if(nnz > INT_MAX)
        Rcpp::stop(std::string(what) + " would hold more than " + std::to_string(INT_MAX) +
                   " entries, more than a sparse matrix can");
    return static_cast<int>(nnz);
}

// Column starts (n + 1 of them) from per-column counts held in p[1..n].
int prefix_sums(int* p, int n, const char* what)
{
    double total = 0;
    p[0] = 0;
    for(int j = 0; j < n; ++j)
    {
        total += p[j + 1];
        p[j + 1] = fitting_nnz(total, what);
    }
    return p[n];
}

// The transpose of a square matrix as compressed columns; rows stay
// ascending within each column.
struct Transposed
{
    std::vector<int> p, i;
    std::vector<double> x;

    explicit Transposed(const CscView& a) : p(a.n_row + 1, 0), i(a.p[a.n_col]), x(a.p[a.n_col])
    {
        for(int q = 0; q < a.p[a.n_col]; ++q)
            ++p[a.i[q] + 1];
        for(int r = 0; r < a.n_row; ++r)
            p[r + 1] += p[r];
        std::vector<int> next(p.begin(), p.end() - 1);
        for(int j = 0; j < a.n_col; ++j)
            for(int q = a.p[j]; q < a.p[j + 1]; ++q)
            {
                const int at = next[a.i[q]]++;
                i[at] = j;
                x[at] = a.x[q];
            }
    }

    CscView view(int n) const { return CscView{n, n, p.data(), i.data(), x.data()}; }
};

} // namespace

Rcpp::List second_order(const CscView& c1, const CscView& g1, bool g_symmetric, bool parallel)
{
    const int n = c1.n_col;
    Rcpp::NumericVector lumped(n); // zero-filled
    for(int j = 0; j < n; ++j)
        for(int q = c1.p[j]; q < c1.p[j + 1]; ++q)
            lumped[c1.i[q]] += c1.x[q];
    Rcpp::IntegerVector c0_p(n + 1);
    Rcpp::IntegerVector c0_i(n);
    for(int j = 0; j < n; ++j)
    {
        c0_p[j + 1] = j + 1;
        c0_i[j] = j;
    }

    std::vector<double> inv(n);
    for(int j = 0; j < n; ++j)
        inv[j] = lumped[j] > 0 ? 1 / lumped[j] : 0;

    // Rows of G: its columns when it is symmetric.
    std::unique_ptr<Transposed> transposed;
    if(!g_symmetric)
        transposed.reset(new Transposed(g1));
    const CscView rows = g_symmetric ? g1 : transposed->view(n);

    // Column k of g2 sums, over the entries G[j, k], row j of G times
    // inv[j] G[j, k]. First the number of distinct rows per column.
    Rcpp::IntegerVector g2_p(n + 1);
    int* count = g2_p.begin() + 1;
    for_ranges(n, parallel, [&](std::size_t begin, std::size_t end) {
        std::vector<int> mark(n, -1);
        for(std::size_t k = begin; k < end; ++k)
        {
            int m = 0;
            for(int q = g1.p[k]; q < g1.p[k + 1]; ++q)
            {
                const int j = g1.i[q];
                for(int r = rows.p[j]; r < rows.p[j + 1]; ++r)
                    if(mark[rows.i[r]] != static_cast<int>(k))
                    {
                        mark[rows.i[r]] = static_cast<int>(k);
                        ++m;
                    }
            }
            count[k] = m;
        }
    });
    const int nnz = prefix_sums(g2_p.begin(), n, "g2");
    Rcpp::IntegerVector g2_i(Rcpp::no_init(nnz));
    Rcpp::NumericVector g2_x(Rcpp::no_init(nnz));
    const int* p2 = g2_p.begin();
    int* i2 = g2_i.begin();
    double* x2 = g2_x.begin();
    for_ranges(n, parallel, [&](std::size_t begin, std::size_t end) {
        std::vector<int> mark(n, -1);
        std::vector<double> sum(n, 0.0);
        for(std::size_t k = begin; k < end; ++k)
        {
            int* col = i2 + p2[k];
            int m = 0;
            for(int q = g1.p[k]; q < g1.p[k + 1]; ++q)
            {
                const int j = g1.i[q];
                const double a = inv[j] * g1.x[q];
                for(int r = rows.p[j]; r < rows.p[j + 1]; ++r)
                {
                    const int i = rows.i[r];
                    if(mark[i] != static_cast<int>(k))
                    {
                        mark[i] = static_cast<int>(k);
                        col[m++] = i;
                        sum[i] = 0;
                    }
                    sum[i] += rows.x[r] * a;
                }
            }
            std::sort(col, col + m);
            for(int r = 0; r < m; ++r)
                x2[p2[k] + r] = sum[col[r]];
        }
    });
    return Rcpp::List::create(Rcpp::_["c0"] = csc_slots(c0_p, c0_i, lumped),
                              Rcpp::_["g2"] = csc_slots(g2_p, g2_i, g2_x));
}

CscView checked_csc(const Rcpp::List& slots, int n_row, int n_col, const char* what)
{
    if(slots.size() < 3)
        Rcpp::stop(std::string(what) + " must be a list of p, i and x");
    if(TYPEOF(slots[0]) != INTSXP || TYPEOF(slots[1]) != INTSXP || TYPEOF(slots[2]) != REALSXP)
        Rcpp::stop(std::string(what) + " must hold integer p and i and double x");
    const Rcpp::IntegerVector p(static_cast<SEXP>(slots[0]));
    const Rcpp::IntegerVector i(static_cast<SEXP>(slots[1]));
    const Rcpp::NumericVector x(static_cast<SEXP>(slots[2]));
    if(p.size() != static_cast<R_xlen_t>(n_col) + 1 || p[0] != 0)
        Rcpp::stop(std::string(what) + "$p must hold " +
                   std::to_string(static_cast<long long>(n_col) + 1) + " column starts from 0");
    for(int j = 0; j < n_col; ++j)
        if(p[j + 1] == NA_INTEGER || p[j + 1] < p[j])
            Rcpp::stop(std::string(what) + "$p must not decrease (entry " +
                       std::to_string(j + 2) + ")");
    if(p[n_col] > i.size() || p[n_col] > x.size())
        Rcpp::stop(std::string(what) + "$p counts " + std::to_string(p[n_col]) +
                   " entries, more than $i or $x holds");
    for(int q = 0; q < p[n_col]; ++q)
        if(i[q] == NA_INTEGER || i[q] < 0 || i[q] >= n_row)
            Rcpp::stop(std::string(what) + "$i[" + std::to_string(q + 1) + "] holds row " +
                       describe_vertex_number(i[q]) + "; rows must lie in 0.." +
                       std::to_string(n_row - 1));
    return CscView{n_row, n_col, p.begin(), i.begin(), x.begin()};
}

} // namespace korvane

using namespace korvane;

namespace
{

// Positions sorted by key[position] in 0..n_keys-1, keeping the order in
// which they are visited among equal keys (a counting sort). `order` lists
// the positions to visit, or is empty to visit 0..m-1 in turn.
std::vector<int> stable_order_by(
    const int* key, int n_keys, R_xlen_t m, const std::vector<int>& order = std::vector<int>())
{
    const auto position = [&](R_xlen_t s) { return order.empty() ? static_cast<int>(s) : order[s]; };
    std::vector<int> next(static_cast<std::size_t>(n_keys) + 1, 0);
    for(R_xlen_t s = 0; s < m; ++s)
        ++next[key[position(s)] + 1];
    for(int c = 0; c < n_keys; ++c)
        next[c + 1] += next[c];
    std::vector<int> sorted(m);
    for(R_xlen_t s = 0; s < m; ++s)
        sorted[next[key[position(s)]]++] = position(s);
    return sorted;
}

} // namespace

Rcpp::List cpp_fem_second_order(Rcpp::List c1, Rcpp::List g1, int n)
{
    if(n == NA_INTEGER || n < 0)
        Rcpp::stop("n must be a count of vertices");
    const CscView c = checked_csc(c1, n, n, "c1");
    const CscView g = checked_csc(g1, n, n, "g1");
    return second_order(c, g, false, false);
}

// Triplets to compressed columns: a stable counting sort by row, then by
// column, brings duplicates together in triplet order; each value array is
// then summed into its slots in triplet order.
Rcpp::List cpp_triplets_csc(
    Rcpp::IntegerVector i,
    Rcpp::IntegerVector j,
    Rcpp::List values,
    int nrow,
    int ncol)
{
    if(nrow == NA_INTEGER || nrow < 0 || ncol == NA_INTEGER || ncol < 0)
        Rcpp::stop("nrow and ncol must be counts");
    const R_xlen_t m = i.size();
    if(j.size() != m)
        Rcpp::stop("i and j must have the same length, not " + std::to_string(m) + " and " +
                   std::to_string(j.size()));
    std::vector<Rcpp::NumericVector> xs;
    for(R_xlen_t v = 0; v < values.size(); ++v)
    {
        if(TYPEOF(values[v]) != REALSXP)
            Rcpp::stop("values[[" + std::to_string(v + 1) + "]] must be a double vector");
        xs.push_back(Rcpp::NumericVector(static_cast<SEXP>(values[v])));
        if(xs.back().size() != m)
            Rcpp::stop("values[[" + std::to_string(v + 1) + "]] must have " + std::to_string(m) +
                       " entries, like i");
    }
    fitting_nnz(static_cast<double>(m), "the triplets");
    const int* ti = i.begin();
    const int* tj = j.begin();
    for(R_xlen_t k = 0; k < m; ++k)
    {
        if(ti[k] == NA_INTEGER || ti[k] < 0 || ti[k] >= nrow)
            Rcpp::stop("i[" + std::to_string(k + 1) + "] holds row " +
                       describe_vertex_number(ti[k]) + "; rows must lie in 0.." +
                       std::to_string(nrow - 1));
        if(tj[k] == NA_INTEGER || tj[k] < 0 || tj[k] >= ncol)
            Rcpp::stop("j[" + std::to_string(k + 1) + "] holds column " +
                       describe_vertex_number(tj[k]) + "; columns must lie in 0.." +
                       std::to_string(ncol - 1));
    }

    // Triplets sorted by column, then row, each keeping triplet order among
    // equals: two stable counting sorts, rows first.
    const std::vector<int> sorted =
        stable_order_by(tj, ncol, m, stable_order_by(ti, nrow, m));
    Rcpp::IntegerVector p(ncol + 1);

    // slot[k]: the entry triplet k adds to
    std::vector<int> slot(m);
    std::vector<int> rows;
    int last = -1;
    for(R_xlen_t s = 0; s < m; ++s)
    {
        const int k = sorted[s];
        if(s == 0 || ti[k] != ti[sorted[s - 1]] || tj[k] != tj[sorted[s - 1]])
        {
            rows.push_back(ti[k]);
            ++p[tj[k] + 1];
            ++last;
        }
        slot[k] = last;
    }
    for(int c = 0; c < ncol; ++c)
        p[c + 1] += p[c];

    Rcpp::List sums(xs.size());
    for(std::size_t v = 0; v < xs.size(); ++v)
    {
        // -0 is the identity of addition: a single -0 stays -0, as in R.
        Rcpp::NumericVector out(Rcpp::no_init(static_cast<R_xlen_t>(rows.size())));
        std::fill(out.begin(), out.end(), -0.0);
        const double* x = xs[v].begin();
        double* o = out.begin();
        for(R_xlen_t k = 0; k < m; ++k)
            o[slot[k]] += x[k];
        sums[v] = out;
    }
    return Rcpp::List::create(Rcpp::_["p"] = p,
                              Rcpp::_["i"] = Rcpp::IntegerVector(rows.begin(), rows.end()),
                              Rcpp::_["x"] = sums);
}
