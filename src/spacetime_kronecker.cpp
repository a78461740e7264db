// Kronecker products of compressed columns, for separable space-time models:
// the product of two matrices (the precision Q_time (x) Q_space) and the
// row-wise product of two matrices with the same rows (the space-time
// projection). Both write the result's columns directly, rows ascending, so
// R never sorts or merges; every entry is one product of two entries, as in
// Matrix::kronecker().
#include "sparse_columns.h"
#include "routines.h"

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

// The rows of a matrix (given as the compressed columns of its transpose)
// when each holds at most `width` entries, as projection matrices' rows do:
// stored at a fixed width, so that one row is one read from memory. `ok` is
// false (and nothing is stored) when a row holds more, or when the rows would
// need much more room than the entries.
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

    explicit NarrowRows(const CscView& at)
    {
        const int n_row = at.n_col;
        if(static_cast<double>(n_row) > 2.0 * at.p[n_row] + 16)
            return;
        for(int r = 0; r < n_row; ++r)
            if(at.p[r + 1] - at.p[r] > width)
                return;
        entries.assign(static_cast<std::size_t>(n_row) * width, Entry{-1, 0.0});
        for(int r = 0; r < n_row; ++r)
            for(int q = at.p[r]; q < at.p[r + 1]; ++q)
                entries[static_cast<std::size_t>(r) * width + (q - at.p[r])] = Entry{at.i[q], at.x[q]};
        ok = true;
    }

    const Entry* row(int r) const { return entries.data() + static_cast<std::size_t>(r) * width; }
};

// Row r of the result is A[r, ] (x) B[r, ]: entry (r, ja * nb_col + jb) =
// A[r, ja] B[r, jb]. A and B have the same n_row rows; A comes as the
// compressed columns of its transpose (a_ncol x n_row), i.e. row by row. The
// result's columns for one column ja of A form one block; each block's size
// follows from the row counts of B, and B is then read once in column order,
// so that each block fills from front to back, rows ascending (in B's order),
// without a sort. The rows of A are read in B's row order, at random: narrow
// ones are stored at a fixed width and fetched ahead.
Rcpp::List cpp_row_kronecker_csc(Rcpp::List a, Rcpp::List b, int n_row, int a_ncol, int b_ncol)
{
    checked_count(n_row, "n_row");
    const CscView At = checked_csc(a, checked_count(a_ncol, "a_ncol"), n_row, "a");
    const CscView B = checked_csc(b, n_row, checked_count(b_ncol, "b_ncol"), "b");
    const int n_col = checked_product(At.n_row, B.n_col, "columns");
    const int nnz_b = B.p[B.n_col];
    if(n_col == 0) // no room for any entry (and a_ncol may be anything)
        return csc_slots(Rcpp::IntegerVector(1), Rcpp::IntegerVector(0), Rcpp::NumericVector(0));

    // Block sizes: for each entry (r, ja) of A, the entries of row r of B.
    std::vector<int> b_row_count(n_row, 0);
    for(int q = 0; q < nnz_b; ++q)
        ++b_row_count[B.i[q]];
    std::vector<double> block(a_ncol, 0.0);
    for(int r = 0; r < n_row; ++r)
        for(int qa = At.p[r]; qa < At.p[r + 1]; ++qa)
            block[At.i[qa]] += b_row_count[r];
    std::vector<int> cursor(a_ncol);
    double total = 0;
    for(int ja = 0; ja < a_ncol; ++ja)
    {
        cursor[ja] = checked_product(total, 1, "entries");
        total += block[ja];
    }
    const int nnz = checked_product(total, 1, "entries");
    std::vector<int>().swap(b_row_count);

    Rcpp::IntegerVector p(static_cast<R_xlen_t>(n_col) + 1); // zero-filled
    Rcpp::IntegerVector i(Rcpp::no_init(nnz));
    Rcpp::NumericVector x(Rcpp::no_init(nnz));
    int* pp = p.begin();
    int* ip = i.begin();
    double* xp = x.begin();
    const NarrowRows narrow(At);
    for(int jb = 0; jb < B.n_col; ++jb)
    {
        for(int qb = B.p[jb]; qb < B.p[jb + 1]; ++qb)
        {
            const int r = B.i[qb];
            const double xb = B.x[qb];
            if(narrow.ok)
            {
                if(qb + 16 < nnz_b)
                    __builtin_prefetch(narrow.row(B.i[qb + 16]));
                const NarrowRows::Entry* e = narrow.row(r);
                for(int w = 0; w < NarrowRows::width && e[w].col >= 0; ++w)
                {
                    const int at = cursor[e[w].col]++;
                    ip[at] = r;
                    xp[at] = e[w].x * xb;
                }
            }
            else
            {
                for(int qa = At.p[r]; qa < At.p[r + 1]; ++qa)
                {
                    const int at = cursor[At.i[qa]]++;
                    ip[at] = r;
                    xp[at] = At.x[qa] * xb;
                }
            }
        }
        // the end of column (ja, jb) of the result
        for(int ja = 0; ja < a_ncol; ++ja)
            pp[static_cast<std::size_t>(ja) * B.n_col + jb + 1] = cursor[ja];
    }
    return csc_slots(p, i, x);
}
