#include "mesh_result.h"

#include <algorithm>
#include <vector>

namespace
{

// Distinct sides of the triangles, sorted by (smaller end, larger end).
// Bucketing by the smaller end and sorting each small bucket gives the same
// order as one ordered set of pairs, in linear time.
std::vector<std::pair<int, int> >
distinct_sides(const Rcpp::IntegerMatrix& triangles, int nv)
{
    const int nt = triangles.nrow();
    const int* tri = triangles.begin();
    std::vector<int> start(static_cast<size_t>(nv) + 2, 0);
    for(int t = 0; t < nt; ++t)
        for(int k = 0; k < 3; ++k)
        {
            const int p = tri[t + nt * k];
            const int q = tri[t + nt * ((k + 1) % 3)];
            ++start[std::min(p, q) + 1];
        }
    for(int a = 1; a <= nv + 1; ++a)
        start[a] += start[a - 1];
    std::vector<int> larger(start[nv + 1]);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for(int t = 0; t < nt; ++t)
        for(int k = 0; k < 3; ++k)
        {
            const int p = tri[t + nt * k];
            const int q = tri[t + nt * ((k + 1) % 3)];
            larger[fill[std::min(p, q)]++] = std::max(p, q);
        }
    std::vector<std::pair<int, int> > sides;
    sides.reserve(larger.size() / 2 + 3);
    for(int a = 1; a <= nv; ++a)
    {
        const std::vector<int>::iterator first = larger.begin() + start[a];
        const std::vector<int>::iterator last = larger.begin() + start[a + 1];
        std::sort(first, last);
        for(std::vector<int>::iterator it = first; it != last; ++it)
            if(it == first || *it != *(it - 1))
                sides.push_back(std::make_pair(a, *it));
    }
    return sides;
}

} // namespace

Rcpp::List build_mesh_result(const korvane::CdtTriangulation& cdt)
{
    return build_mesh_result(cdt.vertices, cdt.triangles);
}

Rcpp::List build_mesh_result(
    const korvane::PointList& cdt_vertices,
    const CDT::TriangleVec& cdt_triangles)
{
    const int n_cdt_vertices = static_cast<int>(cdt_vertices.size());
    const int nt = static_cast<int>(cdt_triangles.size());

    std::vector<int> renumber(n_cdt_vertices, -1);
    for(int t = 0; t < nt; ++t)
        for(int c = 0; c < 3; ++c)
            renumber[cdt_triangles[t].vertices[c]] = 0;
    int nv = 0;
    for(int v = 0; v < n_cdt_vertices; ++v)
        if(renumber[v] == 0)
            renumber[v] = nv++;

    Rcpp::NumericMatrix vertices(nv, 2);
    for(int v = 0; v < n_cdt_vertices; ++v)
        if(renumber[v] >= 0)
        {
            vertices[renumber[v]] = cdt_vertices[v].x;
            vertices[renumber[v] + nv] = cdt_vertices[v].y;
        }

    Rcpp::IntegerMatrix triangles(nt, 3);
    for(int t = 0; t < nt; ++t)
        for(int c = 0; c < 3; ++c)
            triangles[t + nt * c] = renumber[cdt_triangles[t].vertices[c]] + 1;
    const std::vector<std::pair<int, int> > sides = distinct_sides(triangles, nv);
    const int ne = static_cast<int>(sides.size());
    Rcpp::IntegerMatrix edges(ne, 2);
    for(int r = 0; r < ne; ++r)
    {
        edges[r] = sides[r].first;
        edges[r + ne] = sides[r].second;
    }

    return Rcpp::List::create(
        Rcpp::_["vertices"] = vertices,
        Rcpp::_["triangles"] = triangles,
        Rcpp::_["edges"] = edges,
        Rcpp::_["n_vertices"] = Rcpp::IntegerVector::create(nv),
        Rcpp::_["n_triangles"] = Rcpp::IntegerVector::create(nt),
        Rcpp::_["n_edges"] = Rcpp::IntegerVector::create(ne));
}
