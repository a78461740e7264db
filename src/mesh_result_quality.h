// The result list of cpp_quality_mesh: the mesh (the list of
// build_mesh_result, read off the refined mesh and its neighbours) with what
// the quality mesher adds: segments and their groups, regions, barrier and
// sharp flags, the bounds left unmet, and where each input point went.
#ifndef KORVANE_MESH_RESULT_QUALITY_H
#define KORVANE_MESH_RESULT_QUALITY_H

#include "mesh_cdt.h"
#include "mesh_merge.h"
#include "mesh_refine.h"

#include <Rcpp.h>

namespace korvane
{

// `mesh` is in CDT's frame (caller's coordinates times 2^exponent); its
// first kept.points.size() vertices are the kept input points, given back
// exactly as they came. Vertices no triangle uses are left out; triangles
// keep their slot order. What each triangle fails is read from the
// refinement's judgements (RefineMesh::judged), not judged again.
Rcpp::List build_quality_result(
    const RefineMesh& mesh,
    const RefineOutcome& outcome,
    const KeptPoints& kept,
    int exponent);

} // namespace korvane

#endif
