// The drawn region's rings and lines as one coordinate table, and the areas
// its rings enclose (mesh_ring_table.cpp).
#ifndef KORVANE_MESH_RING_TABLE_H
#define KORVANE_MESH_RING_TABLE_H

#include <Rcpp.h>

// list(xy, size, bad): the two-column double matrices of `xs` (the first two
// columns of wider ones when `wide`) stacked, closing vertices of `rings`
// dropped, with each one's number of rows; bad = 0. When one is not such a
// matrix, holds a value that is not finite or has fewer than `min_vertices`
// (2 or 3) distinct rows, xy and size are NULL and bad is its 1-based index.
Rcpp::List cpp_ring_table(SEXP xs, int min_vertices, bool rings, bool wide);

// The area each group of segments encloses (0 for a group without
// segments): half the absolute shoelace sum over its sides, coordinates
// divided by `unit`.
Rcpp::NumericVector cpp_ring_areas(
    Rcpp::NumericMatrix points,
    Rcpp::IntegerMatrix segments,
    Rcpp::IntegerVector segment_group,
    int n_groups,
    double unit);

#endif
