// Merging close input points: the one rule, used by the quality mesher and,
// through cpp_merge_points, by the R layer to see what merging leaves of each
// ring before meshing.
#ifndef KORVANE_MESH_MERGE_H
#define KORVANE_MESH_MERGE_H

#include "mesh_cdt.h"

#include <vector>

namespace korvane
{

// For each input point, the earlier point it is merged into (itself when
// kept): exact duplicates always, points closer than cutoff when cutoff > 0.
std::vector<int> merge_points(const PointList& pts, double cutoff);

// The points merging keeps, in input order, and for each input point the
// index among them of the point it became.
struct KeptPoints
{
    PointList points;
    std::vector<int> of_input;
};
KeptPoints keep_merged(const PointList& pts, double cutoff);

} // namespace korvane

#endif
