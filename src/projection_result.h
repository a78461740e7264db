// The projection result list shared by the two projection routines.
#ifndef KORVANE_PROJECTION_RESULT_H
#define KORVANE_PROJECTION_RESULT_H

#include <Rcpp.h>

#include <vector>

// "i" (0-based location), "j" (0-based vertex index), "x" (weight), "nrow"
// (nloc) and "ncol" (nverts): the nloc-by-nverts projection matrix as
// triplets, copied as they are.
Rcpp::List build_projection_result(
    const std::vector<int>& rows,
    const std::vector<int>& columns,
    const std::vector<double>& weights,
    int nloc,
    int nverts);

#endif
