// Not built yet.
#include "routines.h"

Rcpp::List cpp_fem_matrices_parallel(Rcpp::NumericMatrix, Rcpp::IntegerMatrix)
{
    Rcpp::stop("cpp_fem_matrices_parallel is not available yet");
}
