#include "mesh_sides.h"
#include "r_access.h"
#include "routines.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace korvane
{

namespace
{

// Side k of triangle t, smaller end first.
inline std::pair<int, int> side(const int* tri, std::size_t nt, std::size_t t, int k)
{
    const int p = tri[t + nt * k];
    const int q = tri[t + nt * ((k + 1) % 3)];
    return std::make_pair(std::min(p, q), std::max(p, q));
}

// Appends a side that comes in sorted order: a new one, or another triangle
// of the last.
inline void add_sorted(SideTable& table, const std::pair<int, int>& s)
{
    if(!table.sides.empty() && table.sides.back() == s)
        ++table.n_triangles.back();
    else
    {
        table.sides.push_back(s);
        table.n_triangles.push_back(1);
    }
}

// Bucketing by the smaller end and sorting each small bucket gives the
// order of one sort in linear time. Index is wide enough for 3 n positions;
// narrow indices keep the random accesses in cache.
template <class Index>
void bucket_sides(const int* tri, std::size_t n, std::size_t largest, SideTable& table)
{
    std::vector<Index> start(largest + 2, 0);
    for(std::size_t t = 0; t < n; ++t)
        for(int k = 0; k < 3; ++k)
            ++start[side(tri, n, t, k).first + 1];
    for(std::size_t a = 1; a < start.size(); ++a)
        start[a] += start[a - 1];
    std::vector<int> larger(3 * n);
    std::vector<Index> fill(start.begin(), start.end() - 1);
    for(std::size_t t = 0; t < n; ++t)
        for(int k = 0; k < 3; ++k)
        {
            const std::pair<int, int> s = side(tri, n, t, k);
            larger[fill[s.first]++] = s.second;
        }
    for(std::size_t a = 1; a <= largest; ++a)
    {
        const std::vector<int>::iterator first = larger.begin() + start[a];
        const std::vector<int>::iterator last = larger.begin() + start[a + 1];
        std::sort(first, last);
        for(std::vector<int>::iterator it = first; it != last; ++it)
            if(it == first || *it != *(it - 1))
            {
                table.sides.push_back(std::make_pair(static_cast<int>(a), *it));
                table.n_triangles.push_back(1);
            }
            else
                ++table.n_triangles.back();
    }
}

} // namespace

SideTable side_table(const int* tri, int nt)
{
    const std::size_t n = static_cast<std::size_t>(nt);
    const std::size_t largest = n ? *std::max_element(tri, tri + 3 * n) : 0;
    SideTable table;
    table.sides.reserve(3 * n / 2 + 3);
    table.n_triangles.reserve(3 * n / 2 + 3);
    if(largest > 12 * n + 16)
    {
        // Sparse vertex numbers: one sort.
        std::vector<std::pair<int, int> > all;
        all.reserve(3 * n);
        for(std::size_t t = 0; t < n; ++t)
            for(int k = 0; k < 3; ++k)
                all.push_back(side(tri, n, t, k));
        std::sort(all.begin(), all.end());
        for(const std::pair<int, int>& s : all)
            add_sorted(table, s);
        return table;
    }
    if(3 * n <= UINT32_MAX)
        bucket_sides<std::uint32_t>(tri, n, largest, table);
    else
        bucket_sides<std::size_t>(tri, n, largest, table);
    return table;
}

void write_ordered_sides(
    const std::vector<std::pair<int, int> >& sides,
    int largest,
    int* first,
    int* second)
{
    // end[a]: first counts, then where the list of a begins, and after the
    // scatter where it ends (end[0] stays 0: no vertex is numbered 0)
    std::vector<std::size_t> end(static_cast<std::size_t>(largest) + 1, 0);
    for(const std::pair<int, int>& s : sides)
        ++end[s.first];
    std::size_t at = 0;
    for(std::size_t a = 1; a < end.size(); ++a)
    {
        const std::size_t count = end[a];
        end[a] = at;
        at += count;
    }
    for(const std::pair<int, int>& s : sides)
    {
        const std::size_t k = end[s.first]++;
        first[k] = s.first;
        second[k] = s.second;
    }
    for(std::size_t a = 1; a < end.size(); ++a)
    {
        int* const begin = second + end[a - 1];
        int* const stop = second + end[a];
        if(stop - begin > 16)
            std::sort(begin, stop);
        else // most vertices have a few larger neighbours
            for(int* i = begin + 1; i < stop; ++i)
                for(int* j = i; j > begin && *(j - 1) > *j; --j)
                    std::swap(*(j - 1), *j);
    }
}

} // namespace korvane

using namespace korvane;

Rcpp::List cpp_mesh_sides(Rcpp::IntegerMatrix triangles, int n_vertices)
{
    if(n_vertices == NA_INTEGER || n_vertices < 0)
        Rcpp::stop("n_vertices must be a count of vertices, not " +
                   describe_vertex_number(n_vertices));
    const int nt = triangles.nrow();
    if(nt > 0 && triangles.ncol() != 3)
        Rcpp::stop("triangles must have 3 columns (vertex numbers); it has " +
                   std::to_string(triangles.ncol()));
    validate_vertex_numbers(triangles, 3, n_vertices, "triangles");
    const SideTable table = side_table(triangles.begin(), nt);
    const int ne = static_cast<int>(table.sides.size());
    Rcpp::IntegerMatrix edges(ne, 2);
    for(int r = 0; r < ne; ++r)
    {
        edges[r] = table.sides[r].first;
        edges[r + ne] = table.sides[r].second;
    }
    return Rcpp::List::create(
        Rcpp::_["edges"] = edges,
        Rcpp::_["n_triangles"] = Rcpp::IntegerVector(table.n_triangles.begin(),
                                                     table.n_triangles.end()));
}
