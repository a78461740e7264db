// The region a user drew, as the starting triangulation of the mesher.
//
// Rings and lines arrive as groups of segments. CDT triangulates all points
// and segments once (crossing segments are split where they cross); the
// pieces between segments are then kept or dropped by where they lie, tested
// against every ring on its own: inside some outer ring and no hole is the
// region, inside an extension ring and no hole is the outer extension. Outer
// rings are thus united, and so are holes; a ring that crosses itself, or a
// hole, line or outer ring that ends up touching nothing kept, is an error
// that names the ring. Barrier rings bound nothing: a kept triangle inside
// some barrier ring and no barrier hole is flagged `barrier`; their parts
// outside what is kept are left out.
#ifndef KORVANE_MESH_REGION_H
#define KORVANE_MESH_REGION_H

#include "mesh_cdt.h"
#include "mesh_triangles.h"

#include <vector>

namespace korvane
{

// Triangulates `points` (already in CDT's frame: caller's coordinates times
// 2^exponent, which only error messages undo) with `segments`, and returns
// the triangles of the region and of the outer extension, with their
// neighbours, segment sides and the segment pieces. A point closer to a
// segment than `on_segment_distance` lies on it: the segment is split there
// (a point off a line by rounding alone would otherwise leave a sliver that
// no refinement can remove). With `drop_vanished`, an outer ring or hole
// that encloses nothing is left out (listed in vanished_groups) rather than
// an error, as points put on segments may close it.
RefineMesh region_mesh(
    const PointList& points,
    const std::vector<GroupedSegment>& segments,
    const std::vector<Group>& groups,
    double on_segment_distance,
    int exponent,
    bool drop_vanished);

} // namespace korvane

#endif
