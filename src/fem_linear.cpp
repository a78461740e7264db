// Not built yet.
#include "routines.h"

Rcpp::List cpp_fem_matrices(Rcpp::NumericMatrix, Rcpp::IntegerMatrix)
{
    Rcpp::stop("cpp_fem_matrices is not available yet");
}
