// Not built yet.
#include "routines.h"

Rcpp::List cpp_ruppert_refine(Rcpp::NumericMatrix, Rcpp::Nullable<Rcpp::IntegerMatrix>, double, double, int, double)
{
    Rcpp::stop("cpp_ruppert_refine is not available yet");
}
