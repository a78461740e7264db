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
#include <memory>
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

// The entries of a matrix row by row, for its nonempty rows only: row[k] is
// the k-th nonempty row, its entries start[k] .. start[k + 1] - 1 hold
// columns ascending. find(r) gives k, or -1 for an empty row: through a table
// of all rows when there are not many more rows than entries, else by
// binary search, so that memory never grows with the row count alone.
struct RowForm
{
    std::vector<int> row, start, col;
    std::vector<double> x;
    std::vector<int> slot; // k for each row, or -1; empty when searching

    explicit RowForm(const CscView& a)
    {
        const int nnz = a.p[a.n_col];
        const bool table = static_cast<double>(a.n_row) <= 2.0 * nnz + 16;
        // entries in column order, then stably by row
        std::vector<int> order(nnz), entry_col(nnz);
        for(int j = 0; j < a.n_col; ++j)
            for(int q = a.p[j]; q < a.p[j + 1]; ++q)
                entry_col[q] = j;
        if(table)
        {
            std::vector<int> next(static_cast<std::size_t>(a.n_row) + 1, 0);
            for(int q = 0; q < nnz; ++q)
                ++next[a.i[q] + 1];
            for(int r = 0; r < a.n_row; ++r)
                next[r + 1] += next[r];
            for(int q = 0; q < nnz; ++q)
                order[next[a.i[q]]++] = q;
            slot.assign(a.n_row, -1);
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
                if(table)
                    slot[a.i[q]] = static_cast<int>(row.size());
                row.push_back(a.i[q]);
                start.push_back(s);
            }
            col[s] = entry_col[q];
            x[s] = a.x[q];
        }
        start.push_back(nnz);
    }

    int find(int r) const
    {
        if(!slot.empty())
            return slot[r];
        const auto at = std::lower_bound(row.begin(), row.end(), r);
        return at != row.end() && *at == r ? static_cast<int>(at - row.begin()) : -1;
    }
};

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

// The rows of a matrix whose rows hold at most `width` entries each (as
// projection matrices do), stored row by row at a fixed width, so that one
// row is one read from memory. `ok` is false (and nothing is stored) when a
// row holds more, or when the rows would need much more room than the
// entries.
struct NarrowRows
{
    struct Entry
    {
        int col;
        double x;
    };
    static const int width = 4;
    bool ok = false;
    std::vector<Entry> entries; // n_row * width; col -1 past a row's end

    explicit NarrowRows(const CscView& a)
    {
        const int nnz = a.p[a.n_col];
        if(static_cast<double>(a.n_row) > 2.0 * nnz + 16)
            return;
        std::vector<unsigned char> fill(a.n_row, 0);
        for(int q = 0; q < nnz; ++q)
            if(++fill[a.i[q]] > width)
                return;
        entries.assign(static_cast<std::size_t>(a.n_row) * width, Entry{-1, 0.0});
        std::fill(fill.begin(), fill.end(), 0);
        for(int j = 0; j < a.n_col; ++j)
            for(int q = a.p[j]; q < a.p[j + 1]; ++q)
            {
                const int r = a.i[q];
                entries[static_cast<std::size_t>(r) * width + fill[r]++] = Entry{j, a.x[q]};
            }
        ok = true;
    }

    const Entry* row(int r) const { return entries.data() + static_cast<std::size_t>(r) * width; }
};

// Row r of the result is A[r, ] (x) B[r, ]: entry (r, ja * nb_col + jb) =
// A[r, ja] B[r, jb]. A and B have the same n_row rows. B is read in column
// order and A row by row, so that for each column of A the result's columns
// fill one after the other, rows ascending (in B's order), without a sort.
// The rows of A are read in B's row order, at random: when they are narrow
// they are stored at a fixed width and fetched ahead.
Rcpp::List cpp_row_kronecker_csc(Rcpp::List a, Rcpp::List b, int n_row, int a_ncol, int b_ncol)
{
    checked_count(n_row, "n_row");
    const CscView A = checked_csc(a, n_row, checked_count(a_ncol, "a_ncol"), "a");
    const CscView B = checked_csc(b, n_row, checked_count(b_ncol, "b_ncol"), "b");
    const int n_col = checked_product(A.n_col, B.n_col, "columns");
    const NarrowRows narrow(A);
    std::unique_ptr<RowForm> general;
    if(!narrow.ok)
        general.reset(new RowForm(A));

    // Calls f(column of B, entry of B, column of A, value of A) for each pair
    // of entries in the same row, B's entries in column order.
    const int nnz_b = B.p[B.n_col];
    const auto each_pair = [&](auto f) {
        for(int jb = 0; jb < B.n_col; ++jb)
            for(int qb = B.p[jb]; qb < B.p[jb + 1]; ++qb)
            {
                if(narrow.ok)
                {
                    if(qb + 16 < nnz_b)
                        __builtin_prefetch(narrow.row(B.i[qb + 16]));
                    const NarrowRows::Entry* e = narrow.row(B.i[qb]);
                    for(int w = 0; w < NarrowRows::width && e[w].col >= 0; ++w)
                        f(jb, qb, e[w].col, e[w].x);
                }
                else
                {
                    const int k = general->find(B.i[qb]);
                    if(k >= 0)
                        for(int qa = general->start[k]; qa < general->start[k + 1]; ++qa)
                            f(jb, qb, general->col[qa], general->x[qa]);
                }
            }
    };

    // Column counts, then starts.
    Rcpp::IntegerVector p(static_cast<R_xlen_t>(n_col) + 1); // zero-filled
    int* pp = p.begin();
    each_pair([&](int jb, int, int ja, double) {
        ++pp[1 + static_cast<std::size_t>(ja) * B.n_col + jb];
    });
    double total = 0;
    for(int c = 0; c < n_col; ++c)
    {
        total += pp[c + 1];
        pp[c + 1] = checked_product(total, 1, "entries");
    }
    const int nnz = pp[n_col];

    Rcpp::IntegerVector i(Rcpp::no_init(nnz));
    Rcpp::NumericVector x(Rcpp::no_init(nnz));
    int* ip = i.begin();
    double* xp = x.begin();
    std::vector<int> next(pp, pp + n_col);
    each_pair([&](int jb, int qb, int ja, double xa) {
        const int at = next[static_cast<std::size_t>(ja) * B.n_col + jb]++;
        ip[at] = B.i[qb];
        xp[at] = xa * B.x[qb];
    });
    return csc_slots(p, i, x);
}
