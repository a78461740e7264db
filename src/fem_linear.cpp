#include "fem_assemble.h"
#include "fem_linear.h"
#include "routines.h"

using namespace korvane;

Rcpp::List cpp_fem_matrices(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    return assemble_fem<3, 2>(vertices, triangles, 9, [](const Element& e, auto& out) {
        append_linear_element(e, out);
    });
}
