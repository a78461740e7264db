// Undirected edges looked up by their ends without hashing: each edge is
// listed under its smaller end, each list sorted by the larger end and then by
// edge number, so the edges with given ends form one short run found by a
// binary search.
#ifndef KORVANE_MESH_EDGE_LISTS_H
#define KORVANE_MESH_EDGE_LISTS_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvane
{

class EdgeLists
{
public:
    typedef std::pair<int, int> Entry; // (larger end, edge number)

    // Edges 0 .. n_edges - 1 with ends ends_of(k), a std::pair<int, int> in
    // either order, each end below n_vertices. An edge whose ends are equal
    // is not listed.
    template<class EndsOf>
    EdgeLists(std::size_t n_edges, std::size_t n_vertices, EndsOf ends_of)
        : start(n_vertices + 1, 0)
    {
        for(std::size_t k = 0; k < n_edges; ++k)
        {
            const std::pair<int, int> e = ends_of(k);
            if(e.first != e.second)
                ++start[std::min(e.first, e.second) + 1];
        }
        for(std::size_t v = 0; v < n_vertices; ++v)
            start[v + 1] += start[v];
        to.resize(start[n_vertices]);
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for(std::size_t k = 0; k < n_edges; ++k)
        {
            const std::pair<int, int> e = ends_of(k);
            if(e.first != e.second)
                to[next[std::min(e.first, e.second)]++] =
                    Entry(std::max(e.first, e.second), static_cast<int>(k));
        }
        for(std::size_t v = 0; v < n_vertices; ++v)
            if(start[v + 1] - start[v] > 1)
                std::sort(to.begin() + start[v], to.begin() + start[v + 1]);
    }

    // The smallest and the largest number of an edge with ends a and b (either
    // order), or -1 when there is none.
    int first_with_ends(int a, int b) const
    {
        const std::pair<const Entry*, const Entry*> r = with_ends(a, b);
        return r.first != r.second ? r.first->second : -1;
    }
    int last_with_ends(int a, int b) const
    {
        const std::pair<const Entry*, const Entry*> r = with_ends(a, b);
        return r.first != r.second ? (r.second - 1)->second : -1;
    }

private:
    std::vector<std::size_t> start; // the list of vertex v: to[start[v] .. start[v + 1])
    std::vector<Entry> to;

    std::pair<const Entry*, const Entry*> with_ends(int a, int b) const
    {
        const int low = std::min(a, b), high = std::max(a, b);
        if(low < 0 || static_cast<std::size_t>(low) + 1 >= start.size())
            return std::make_pair(to.data(), to.data());
        const Entry* first = to.data() + start[low];
        const Entry* last = to.data() + start[low + 1];
        if(last - first > 8)
            return std::make_pair(std::lower_bound(first, last, Entry(high, INT_MIN)),
                                  std::upper_bound(first, last, Entry(high, INT_MAX)));
        // most vertices have a few edges: a scan is quicker
        while(first != last && first->first < high)
            ++first;
        const Entry* end = first;
        while(end != last && end->first == high)
            ++end;
        return std::make_pair(first, end);
    }
};

} // namespace korvane

#endif
