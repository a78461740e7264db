// Compressed-column matrices in the layout of Matrix's dgCMatrix (0-based
// column starts p, row indices i ascending within each column, values x),
// built in C++ so that R never sorts or merges triplets. Every sum of
// duplicate entries runs in triplet order, so each entry is bit-identical to
// what Matrix::sparseMatrix() makes of the same triplets.
#ifndef KORVANE_SPARSE_COLUMNS_H
#define KORVANE_SPARSE_COLUMNS_H

#include <Rcpp.h>

#include <cstddef>

namespace korvane
{

// A read-only view of compressed columns.
struct CscView
{
    int n_row;
    int n_col;
    const int* p;
    const int* i;
    const double* x;
};

// Reads list(p, i, x) of an n_row x n_col matrix, stopping unless every
// read of its entries lies inside the vectors and every row inside 0..n_row-1.
// `what` names the matrix in the messages.
CscView checked_csc(const Rcpp::List& slots, int n_row, int n_col, const char* what);

// list(p, i, x) for an R result.
Rcpp::List csc_slots(Rcpp::IntegerVector p, Rcpp::IntegerVector i, Rcpp::NumericVector x);

// The lumped mass matrix c0 (row sums of the mass matrix c1 on the diagonal,
// summed column by column as Matrix::rowSums() does) and
// g2 = t(G) diag(1 / c0) G, with 0 in place of 1 / c0 where c0 is not
// positive. `g_symmetric` promises that G equals its transpose bit for bit
// (then its columns serve as its rows). Returns list(c0 = slots, g2 = slots).
Rcpp::List second_order(const CscView& c1, const CscView& g1, bool g_symmetric, bool parallel);

} // namespace korvane

#endif
