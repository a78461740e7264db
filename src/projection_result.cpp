#include "projection_result.h"

Rcpp::List build_projection_result(
    const std::vector<int>& rows,
    const std::vector<int>& columns,
    const std::vector<double>& weights,
    int nloc,
    int nverts)
{
    return Rcpp::List::create(
        Rcpp::_["i"] = Rcpp::IntegerVector(rows.begin(), rows.end()),
        Rcpp::_["j"] = Rcpp::IntegerVector(columns.begin(), columns.end()),
        Rcpp::_["x"] = Rcpp::NumericVector(weights.begin(), weights.end()),
        Rcpp::_["nrow"] = Rcpp::IntegerVector::create(nloc),
        Rcpp::_["ncol"] = Rcpp::IntegerVector::create(nverts));
}
