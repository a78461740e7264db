#include "fem_result.h"

#include <algorithm>

namespace korvane
{

Rcpp::IntegerVector to_r_integer(const std::vector<int>& a)
{
    Rcpp::IntegerVector out(Rcpp::no_init(static_cast<R_xlen_t>(a.size())));
    std::copy(a.begin(), a.end(), out.begin());
    return out;
}

Rcpp::NumericVector to_r_double(const std::vector<double>& a)
{
    Rcpp::NumericVector out(Rcpp::no_init(static_cast<R_xlen_t>(a.size())));
    std::copy(a.begin(), a.end(), out.begin());
    return out;
}

namespace
{

template <int RTYPE>
Rcpp::Vector<RTYPE> head_of(const Rcpp::Vector<RTYPE>& v, R_xlen_t len)
{
    if(len == v.size())
        return v;
    return Rcpp::Vector<RTYPE>(v.begin(), v.begin() + len);
}

} // namespace

Rcpp::IntegerVector head(const Rcpp::IntegerVector& v, R_xlen_t len)
{
    return head_of(v, len);
}

Rcpp::NumericVector head(const Rcpp::NumericVector& v, R_xlen_t len)
{
    return head_of(v, len);
}

} // namespace korvane
