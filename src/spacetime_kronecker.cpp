// Kronecker products of compressed columns, for separable space-time models:
// the product of two matrices (the precision Q_time (x) Q_space) and the
// row-wise product of two matrices with the same rows (the space-time
// projection). Both write the result's columns directly, rows ascending, so
// R never sorts or merges; every entry is one product of two entries, as in
// Matrix::kronecker().
#include "fem_sparse.h"
#include "routines.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using namespace korvane;

namespace
{

int checked_count(int n, const char* what)
{
    if(n == NA_INTEGER || n < 0)
        Rcpp::stop(std::string(what) + " must be a count");
    return n;
}

int checked_product(double a, double b, const char* what)
{
    if(a * b > INT_MAX)
        Rcpp::stop(std::string("the product would have more than ") + std::to_string(INT_MAX) +
                   " " + what + ", more than a sparse matrix can hold");
    return static_cast<int>(a * b);
}

// The entries of a matrix row by row, for its nonempty rows only (so that the
// size does not grow with the row count): row[k] is the k-th nonempty row,
// its entries start[k] .. start[k + 1] - 1 hold columns ascending.
struct RowForm
{
    std::vector<int> row, start, col;
    std::vector<double> x;

    explicit RowForm(const CscView& a)
    {
        const int nnz = a.p[a.n_col];
        // entries in column order, then stably by row
        std::vector<int> order(nnz), entry_col(nnz);
        for(int j = 0; j < a.n_col; ++j)
            for(int q = a.p[j]; q < a.p[j + 1]; ++q)
                entry_col[q] = j;
        if(static_cast<double>(a.n_row) <= 2.0 * nnz + 16)
        {
            std::vector<int> next(static_cast<std::size_t>(a.n_row) + 1, 0);
            for(int q = 0; q < nnz; ++q)
                ++next[a.i[q] + 1];
            for(int r = 0; r < a.n_row; ++r)
                next[r + 1] += next[r];
            for(int q = 0; q < nnz; ++q)
                order[next[a.i[q]]++] = q;
        }
        else
        {
            for(int q = 0; q < nnz; ++q)
                order[q] = q;
            std::stable_sort(order.begin(), order.end(),
                             [&a](int u, int v) { return a.i[u] < a.i[v]; });
        }
        col.resize(nnz);
        x.resize(nnz);
        for(int s = 0; s < nnz; ++s)
        {
            const int q = order[s];
            if(s == 0 || a.i[q] != row.back())
            {
                row.push_back(a.i[q]);
                start.push_back(s);
            }
            col[s] = entry_col[q];
            x[s] = a.x[q];
        }
        start.push_back(nnz);
    }
};

// Calls f(ka, kb) for each row that both have nonempty, ascending.
template <class F>
void for_shared_rows(const RowForm& a, const RowForm& b, F f)
{
    std::size_t ka = 0, kb = 0;
    while(ka < a.row.size() && kb < b.row.size())
    {
        if(a.row[ka] < b.row[kb])
            ++ka;
        else if(b.row[kb] < a.row[ka])
            ++kb;
        else
            f(ka++, kb++);
    }
}

} // namespace

// A (x) B: entry (ia * nb_row + ib, ja * nb_col + jb) = A[ia, ja] B[ib, jb].
Rcpp::List cpp_kronecker_csc(Rcpp::List a, Rcpp::List b, Rcpp::IntegerVector a_dim,
                             Rcpp::IntegerVector b_dim)
{
    if(a_dim.size() != 2 || b_dim.size() != 2)
        Rcpp::stop("a_dim and b_dim must each hold a row and a column count");
    const CscView A = checked_csc(a, checked_count(a_dim[0], "a_dim[1]"),
                                  checked_count(a_dim[1], "a_dim[2]"), "a");
    const CscView B = checked_csc(b, checked_count(b_dim[0], "b_dim[1]"),
                                  checked_count(b_dim[1], "b_dim[2]"), "b");
    checked_product(A.n_row, B.n_row, "rows");
    const int n_col = checked_product(A.n_col, B.n_col, "columns");
    const int nnz = checked_product(A.p[A.n_col], B.p[B.n_col], "entries");

    Rcpp::IntegerVector p(Rcpp::no_init(static_cast<R_xlen_t>(n_col) + 1));
    Rcpp::IntegerVector i(Rcpp::no_init(nnz));
    Rcpp::NumericVector x(Rcpp::no_init(nnz));
    int* pp = p.begin();
    int* ip = i.begin();
    double* xp = x.begin();
    int at = 0;
    pp[0] = 0;
    for(int ja = 0; ja < A.n_col; ++ja)
        for(int jb = 0; jb < B.n_col; ++jb)
        {
            for(int qa = A.p[ja]; qa < A.p[ja + 1]; ++qa)
            {
                const int row0 = A.i[qa] * B.n_row;
                const double xa = A.x[qa];
                for(int qb = B.p[jb]; qb < B.p[jb + 1]; ++qb)
                {
                    ip[at] = row0 + B.i[qb];
                    xp[at] = xa * B.x[qb];
                    ++at;
                }
            }
            pp[ja * B.n_col + jb + 1] = at;
        }
    return csc_slots(p, i, x);
}

// Row r of the result is A[r, ] (x) B[r, ]: entry (r, ja * nb_col + jb) =
// A[r, ja] B[r, jb]. A and B have the same n_row rows.
Rcpp::List cpp_row_kronecker_csc(Rcpp::List a, Rcpp::List b, int n_row, int a_ncol, int b_ncol)
{
    checked_count(n_row, "n_row");
    const CscView A = checked_csc(a, n_row, checked_count(a_ncol, "a_ncol"), "a");
    const CscView B = checked_csc(b, n_row, checked_count(b_ncol, "b_ncol"), "b");
    const int n_col = checked_product(A.n_col, B.n_col, "columns");
    const RowForm ra(A), rb(B);

    double total = 0;
    for_shared_rows(ra, rb, [&](std::size_t ka, std::size_t kb) {
        total += static_cast<double>(ra.start[ka + 1] - ra.start[ka]) *
                 (rb.start[kb + 1] - rb.start[kb]);
    });
    const int nnz = checked_product(total, 1, "entries");

    // Column counts, then starts; rows are then placed in ascending order.
    Rcpp::IntegerVector p(static_cast<R_xlen_t>(n_col) + 1); // zero-filled
    int* pp = p.begin();
    for_shared_rows(ra, rb, [&](std::size_t ka, std::size_t kb) {
        for(int qa = ra.start[ka]; qa < ra.start[ka + 1]; ++qa)
        {
            int* count = pp + 1 + static_cast<std::size_t>(ra.col[qa]) * B.n_col;
            for(int qb = rb.start[kb]; qb < rb.start[kb + 1]; ++qb)
                ++count[rb.col[qb]];
        }
    });
    for(int c = 0; c < n_col; ++c)
        pp[c + 1] += pp[c];

    Rcpp::IntegerVector i(Rcpp::no_init(nnz));
    Rcpp::NumericVector x(Rcpp::no_init(nnz));
    int* ip = i.begin();
    double* xp = x.begin();
    std::vector<int> next(pp, pp + n_col);
    for_shared_rows(ra, rb, [&](std::size_t ka, std::size_t kb) {
        const int r = ra.row[ka];
        for(int qa = ra.start[ka]; qa < ra.start[ka + 1]; ++qa)
        {
            int* col_next = next.data() + static_cast<std::size_t>(ra.col[qa]) * B.n_col;
            const double xa = ra.x[qa];
            for(int qb = rb.start[kb]; qb < rb.start[kb + 1]; ++qb)
            {
                const int at = col_next[rb.col[qb]]++;
                ip[at] = r;
                xp[at] = xa * rb.x[qb];
            }
        }
    });
    return csc_slots(p, i, x);
}
