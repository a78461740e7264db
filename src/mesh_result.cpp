#include "mesh_result.h"
#include "mesh_sides.h"

#include <algorithm>
#include <vector>

Rcpp::List build_mesh_result(const korvane::CdtTriangulation& cdt)
{
    return build_mesh_result(cdt.vertices, cdt.triangles);
}

namespace
{

bool kept(const CDT::Triangle& t, CDT::VertInd first_vertex)
{
    return t.vertices[0] >= first_vertex && t.vertices[1] >= first_vertex &&
           t.vertices[2] >= first_vertex;
}

} // namespace

Rcpp::List build_mesh_result(
    const korvane::PointList& cdt_vertices,
    const CDT::TriangleVec& cdt_triangles,
    CDT::VertInd first_vertex)
{
    const std::vector<int> renumber =
        used_vertex_rows(cdt_vertices.size(), [&](const auto& mark) {
            for(const CDT::Triangle& t : cdt_triangles)
                if(kept(t, first_vertex))
                    for(int c = 0; c < 3; ++c)
                        mark(t.vertices[c]);
        });
    const int n_cdt_vertices = static_cast<int>(cdt_vertices.size());
    const std::size_t n_cdt_triangles = cdt_triangles.size();
    int nt = 0;
    for(std::size_t t = 0; t < n_cdt_triangles; ++t)
        if(kept(cdt_triangles[t], first_vertex))
            ++nt;
    int nv = 0;
    for(int v = 0; v < n_cdt_vertices; ++v)
        if(renumber[v] >= 0)
            ++nv;

    Rcpp::NumericMatrix vertices(nv, 2);
    for(int v = 0; v < n_cdt_vertices; ++v)
        if(renumber[v] >= 0)
        {
            vertices[renumber[v]] = cdt_vertices[v].x;
            vertices[renumber[v] + nv] = cdt_vertices[v].y;
        }

    Rcpp::IntegerMatrix triangles(nt, 3);
    int row = 0;
    for(std::size_t t = 0; t < n_cdt_triangles; ++t)
        if(kept(cdt_triangles[t], first_vertex))
        {
            for(int c = 0; c < 3; ++c)
                triangles[row + nt * c] = renumber[cdt_triangles[t].vertices[c]] + 1;
            ++row;
        }
    return mesh_result_list(vertices, triangles);
}

Rcpp::List mesh_result_list(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
{
    const int nt = triangles.nrow();
    const std::vector<std::pair<int, int> > sides = korvane::side_table(triangles.begin(), nt).sides;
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
        Rcpp::_["n_vertices"] = Rcpp::IntegerVector::create(vertices.nrow()),
        Rcpp::_["n_triangles"] = Rcpp::IntegerVector::create(nt),
        Rcpp::_["n_edges"] = Rcpp::IntegerVector::create(ne));
}
