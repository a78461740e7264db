// Quality refinement of a constrained Delaunay triangulation, in place.
//
// The mesh is one triangulation that grows by point insertion (cavities of
// mesh_triangles.h), never rebuilt. Encroached segments are split first;
// bad triangles (mesh_criteria.h: smallest angle below the bound, area or
// longest side above the bound of their region) are taken shortest side
// first, whichever bound they fail: fixing angles on a coarse mesh before
// its size is right leaves far more vertices at high angle bounds. Each gets
// an off-centre or its circumcentre, unless that point lies in a segment's
// diametral lens, in which case the segment is split instead (at its
// midpoint, or on a power-of-two shell around an input corner that one
// triangle spans, so that splits near sharp corners stay bounded).
#ifndef KORVANE_MESH_REFINE_H
#define KORVANE_MESH_REFINE_H

#include "mesh_criteria.h"
#include "mesh_triangles.h"

namespace korvane
{

struct RefineOutcome
{
    long long n_steiner;
    bool budget_ran_out;
};

// Refines `mesh` in place until every triangle meets `bounds`, is excused
// (Criteria::judge) or is left alone, or the budget runs out. Checks for a
// user interrupt now and then.
RefineOutcome refine_mesh(RefineMesh& mesh, const RefineBounds& bounds);

} // namespace korvane

#endif
