// The first repeated point of a point matrix, found with a hash table on the
// coordinates' bits (-0 counted as 0, as R's duplicated() does), so that
// checking 10^6 points costs a small part of triangulating them.
#include "routines.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

std::uint64_t bits_of(double v)
{
    if(v == 0)
        v = 0; // -0 and 0 are the same point
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

// c(first, later): 1-based rows of the first pair of equal points, `later`
// being the lowest row that repeats an earlier one; integer(0) when the
// points are distinct. Reads the first two columns (fewer rows than that:
// nothing to compare).
Rcpp::IntegerVector cpp_first_duplicate(Rcpp::NumericMatrix points)
{
    const R_xlen_t n = points.nrow();
    if(points.ncol() < 2 || n < 2)
        return Rcpp::IntegerVector(0);
    const double* x = points.begin();
    const double* y = x + n;
    std::size_t size = 2;
    while(size < 2 * static_cast<std::size_t>(n))
        size *= 2;
    std::vector<int> table(size, -1);
    for(R_xlen_t r = 0; r < n; ++r)
    {
        const std::uint64_t bx = bits_of(x[r]);
        const std::uint64_t by = bits_of(y[r]);
        std::size_t h = mix(bx * 0x9e3779b97f4a7c15ULL ^ by) & (size - 1);
        for(;; h = (h + 1) & (size - 1))
        {
            const int s = table[h];
            if(s < 0)
            {
                table[h] = static_cast<int>(r);
                break;
            }
            if(bits_of(x[s]) == bx && bits_of(y[s]) == by)
                return Rcpp::IntegerVector::create(s + 1, static_cast<int>(r) + 1);
        }
    }
    return Rcpp::IntegerVector(0);
}
