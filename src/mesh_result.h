// The mesh result list shared by the triangulation routines.
#ifndef KORVANE_MESH_RESULT_H
#define KORVANE_MESH_RESULT_H

#include "mesh_cdt.h"

#include <Rcpp.h>

#include <vector>

// "vertices", "triangles", "edges", "n_vertices", "n_triangles", "n_edges"
// of a finished triangulation. Vertices that no triangle uses are left out
// and the others renumbered 1.. in the triangulation's order.
Rcpp::List build_mesh_result(const korvane::CdtTriangulation& cdt);

// The same list from a vertex array and triangles (only their vertices are
// read). Triangles with a vertex below `first_vertex` are left out: 3 (CDT's
// super-triangle) reads a triangulation whose super-triangle was not erased.
Rcpp::List build_mesh_result(
    const korvane::PointList& vertices,
    const CDT::TriangleVec& triangles,
    CDT::VertInd first_vertex = 0);

// For each of n_vertices vertices, its row (0-based) among the vertices that
// some triangle uses, in the vertex array's order; -1 when none uses it.
// for_each_corner(mark) calls mark(v) for each corner v of each triangle.
template <class ForEachCorner>
std::vector<int> used_vertex_rows(std::size_t n_vertices, ForEachCorner for_each_corner)
{
    std::vector<int> rows(n_vertices, -1);
    for_each_corner([&rows](std::size_t v) { rows[v] = 0; });
    int nv = 0;
    for(std::size_t v = 0; v < n_vertices; ++v)
        if(rows[v] == 0)
            rows[v] = nv++;
    return rows;
}

// The list above from a finished vertex matrix and triangle matrix (vertex
// numbers from 1): the edges are their distinct sides (side_table).
Rcpp::List mesh_result_list(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles);

#endif
