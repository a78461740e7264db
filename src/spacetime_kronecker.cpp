// Kronecker products of compressed columns, for separable space-time models:
// the product of two matrices (the precision Q_time (x) Q_space) and the
// row-wise product of two matrices with the same rows (the space-time
// projection). Both write the result's columns directly, rows ascending, so
// R never sorts or merges; every entry is one product of two entries, as in
// Matrix::kronecker().
#include "sparse_columns.h"
#include "routines.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// Room for a table read at random: on Linux, on huge pages where the system
// gives them on request, so that the reads do not each miss the address
// translation cache; elsewhere (Windows has no posix_memalign, macOS no
// madvise for huge pages) from plain malloc. Released with std::free().
void* large_table(std::size_t bytes)
{
    void* mem = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t huge = std::size_t(1) << 21;
    if(bytes >= huge)
    {
        if(posix_memalign(&mem, huge, (bytes + huge - 1) / huge * huge) != 0)
            mem = nullptr;
        if(mem)
            madvise(mem, bytes, MADV_HUGEPAGE);
    }
#endif
    if(!mem)
        mem = std::malloc(bytes);
    if(!mem)
        Rcpp::stop("not enough memory for a table of " + std::to_string(bytes) + " bytes");
    return mem;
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

// The rows of a matrix (given as the compressed columns of its transpose),
// each stored at the fixed width W (-1 past a row's end): one row is one
// short read from memory, W columns then W values.
template <int W>
struct FixedRows
{
    struct Row
    {
        int col[W];
        double x[W];
    };
    Row* rows = nullptr;
    std::size_t bytes = 0;

    explicit FixedRows(const CscView& at)
    {
        const int n_row = at.n_col;
        bytes = std::max<std::size_t>(sizeof(Row) * static_cast<std::size_t>(n_row), 1);
        rows = static_cast<Row*>(large_table(bytes));
        for(int r = 0; r < n_row; ++r)
        {
            Row& row = rows[r];
            const int m = at.p[r + 1] - at.p[r];
            for(int w = 0; w < W; ++w)
            {
                row.col[w] = w < m ? at.i[at.p[r] + w] : -1;
                row.x[w] = w < m ? at.x[at.p[r] + w] : 0.0;
            }
        }
    }
    ~FixedRows() { std::free(rows); }
    FixedRows(const FixedRows&) = delete;
    FixedRows& operator=(const FixedRows&) = delete;
};

// The output of the row-wise product: its slots, and for each column of A
// the next free place in its block of result columns.
struct RowProductOutput
{
    int* p;
    int* i;
    double* x;
    int* cursor;
};

// B read once in column order; for each entry (r, jb) of B, each entry
// (r, ja) of A goes to the end of column (ja, jb) of the result. Rows of A
// that fit in W are read from their fixed-width copy, fetched ahead;
// otherwise (W = 0) from the slots.
template <int W>
void row_product(const CscView& At, const CscView& B, const RowProductOutput& out)
{
    const int a_ncol = At.n_row;
    const int nnz_b = B.p[B.n_col];
    std::unique_ptr<FixedRows<W == 0 ? 1 : W>> fixed;
    if(W > 0)
        fixed.reset(new FixedRows<W == 0 ? 1 : W>(At));
    for(int jb = 0; jb < B.n_col; ++jb)
    {
        for(int qb = B.p[jb]; qb < B.p[jb + 1]; ++qb)
        {
            const int r = B.i[qb];
            const double xb = B.x[qb];
            if(W > 0)
            {
                const auto* rows = fixed->rows;
                if(qb + 16 < nnz_b)
                    __builtin_prefetch(rows + B.i[qb + 16]);
                const auto& row = rows[r];
                for(int w = 0; w < W && row.col[w] >= 0; ++w)
                {
                    const int at = out.cursor[row.col[w]]++;
                    out.i[at] = r;
                    out.x[at] = row.x[w] * xb;
                }
            }
            else
            {
                for(int qa = At.p[r]; qa < At.p[r + 1]; ++qa)
                {
                    const int at = out.cursor[At.i[qa]]++;
                    out.i[at] = r;
                    out.x[at] = At.x[qa] * xb;
                }
            }
        }
        // the end of column (ja, jb) of the result
        for(int ja = 0; ja < a_ncol; ++ja)
            out.p[static_cast<std::size_t>(ja) * B.n_col + jb + 1] = out.cursor[ja];
    }
}

// Row r of the result is A[r, ] (x) B[r, ]: entry (r, ja * nb_col + jb) =
// A[r, ja] B[r, jb]. A and B have the same n_row rows; A comes as the
// compressed columns of its transpose (a_ncol x n_row), i.e. row by row. The
// result's columns for one column ja of A form one block; each block's size
// follows from the row counts of B, and B is then read once in column order,
// so that each block fills from front to back, rows ascending (in B's order),
// without a sort. The rows of A are read in B's row order, at random: when
// they are short (as a projection's are) they are copied first at the width
// of the longest, so that each read is one small piece of memory.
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
    int width = 0;
    for(int r = 0; r < n_row; ++r)
    {
        width = std::max(width, At.p[r + 1] - At.p[r]);
        for(int qa = At.p[r]; qa < At.p[r + 1]; ++qa)
            block[At.i[qa]] += b_row_count[r];
    }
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
    const RowProductOutput out{p.begin(), i.begin(), x.begin(), cursor.data()};
    // Copying the rows pays only when they are many fewer bytes than B's
    // entries would fetch at random.
    const bool copy_rows = static_cast<double>(n_row) <= 2.0 * nnz_b + 16;
    switch(copy_rows ? width : 0)
    {
    case 1: row_product<1>(At, B, out); break;
    case 2: row_product<2>(At, B, out); break;
    case 3: row_product<3>(At, B, out); break;
    case 4: row_product<4>(At, B, out); break;
    default: row_product<0>(At, B, out); break;
    }
    return csc_slots(p, i, x);
}
