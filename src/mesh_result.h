// The mesh result list shared by the triangulation routines.
#ifndef KORVANE_MESH_RESULT_H
#define KORVANE_MESH_RESULT_H

#include "mesh_cdt.h"

#include <Rcpp.h>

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

#endif
