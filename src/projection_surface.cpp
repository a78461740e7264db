// Not built yet.
#include "routines.h"

Rcpp::List cpp_projection_matrix_3d(Rcpp::NumericMatrix, Rcpp::NumericMatrix, Rcpp::IntegerMatrix)
{
    Rcpp::stop("cpp_projection_matrix_3d is not available yet");
}
