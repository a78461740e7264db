// Not built yet.
#include "routines.h"

Rcpp::List cpp_fem_matrices_nonstationary(Rcpp::NumericMatrix, Rcpp::IntegerMatrix, Rcpp::NumericVector, Rcpp::NumericVector)
{
    Rcpp::stop("cpp_fem_matrices_nonstationary is not available yet");
}
