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
// read).
Rcpp::List build_mesh_result(
    const korvane::PointList& vertices,
    const CDT::TriangleVec& triangles);

#endif
