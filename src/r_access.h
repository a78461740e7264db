// Reading R objects safely.
//
// Every element read from an R vector or matrix goes through at_checked():
// a position at or past the end emits R's warning
//   "subscript out of bounds (index %s >= vector size %s)"
// and yields NA, so nothing outside the object is ever read. Vertex numbers
// (1-based, as R users write them) are validated here too, with errors that
// name the argument and the row.
#ifndef KORVANE_R_ACCESS_H
#define KORVANE_R_ACCESS_H

#include <Rcpp.h>

#include <string>

namespace korvane
{

// Rf_warning longjmps when warnings are turned into errors (options(warn = 2));
// unwindProtect turns that jump into a C++ exception so destructors run.
inline void warn(const std::string& msg)
{
    Rcpp::unwindProtect([&msg]() -> SEXP {
        Rf_warning("%s", msg.c_str());
        return R_NilValue;
    });
}

inline void warn_out_of_bounds(R_xlen_t pos, R_xlen_t size)
{
    warn("subscript out of bounds (index " + std::to_string(pos) +
         " >= vector size " + std::to_string(size) + ")");
}

template <int RTYPE, template <class> class StoragePolicy>
inline typename Rcpp::traits::storage_type<RTYPE>::type
at_checked(const Rcpp::Vector<RTYPE, StoragePolicy>& v, R_xlen_t pos)
{
    const R_xlen_t size = Rf_xlength(v);
    if(pos < 0 || pos >= size)
    {
        warn_out_of_bounds(pos, size);
        return Rcpp::traits::get_na<RTYPE>();
    }
    return v[pos];
}

inline std::string describe_vertex_number(int value)
{
    return value == NA_INTEGER ? std::string("NA") : std::to_string(value);
}

// Stops with "<what>: row <row> holds vertex number <v>; vertex numbers must
// lie in 1..<n_max>". Rows are reported 1-based, as R users count them.
[[noreturn]] inline void
stop_bad_vertex_number(const char* what, R_xlen_t row, int value, int n_max)
{
    Rcpp::stop(
        std::string(what) + ": row " + std::to_string(row + 1) +
        " holds vertex number " + describe_vertex_number(value) +
        "; vertex numbers must lie in 1.." + std::to_string(n_max));
}

[[noreturn]] inline void
stop_bad_vertex_number(const char* what, R_xlen_t row, int value)
{
    Rcpp::stop(
        std::string(what) + ": row " + std::to_string(row + 1) +
        " holds vertex number " + describe_vertex_number(value) +
        "; vertex numbers must be at least 1");
}

// Checks every vertex number in the first n_cols columns of m against
// 1..n_max before any of them is used, so that later reads may go unchecked.
// Columns that m does not have are not checked here.
inline void validate_vertex_numbers(
    const Rcpp::IntegerMatrix& m,
    int n_cols,
    int n_max,
    const char* what)
{
    const R_xlen_t nrow = m.nrow();
    const int cols = std::min(n_cols, m.ncol());
    const int* data = m.begin();
    for(R_xlen_t i = 0; i < nrow; ++i)
        for(int c = 0; c < cols; ++c)
        {
            const int v = data[i + nrow * c];
            if(v == NA_INTEGER || v < 1 || v > n_max)
                stop_bad_vertex_number(what, i, v, n_max);
        }
}

} // namespace korvane

#endif
