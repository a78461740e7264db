// Not built yet.
#include "routines.h"

Rcpp::List cpp_fem_matrices_3d(Rcpp::NumericMatrix, Rcpp::IntegerMatrix)
{
    Rcpp::stop("cpp_fem_matrices_3d is not available yet");
}
