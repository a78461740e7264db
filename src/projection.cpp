// Not built yet.
#include "routines.h"

Rcpp::List cpp_projection_matrix(Rcpp::NumericMatrix, Rcpp::NumericMatrix, Rcpp::IntegerMatrix)
{
    Rcpp::stop("cpp_projection_matrix is not available yet");
}
