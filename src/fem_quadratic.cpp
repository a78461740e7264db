// Not built yet.
#include "routines.h"

Rcpp::List cpp_fem_matrices_p2(Rcpp::NumericMatrix, Rcpp::IntegerMatrix)
{
    Rcpp::stop("cpp_fem_matrices_p2 is not available yet");
}
