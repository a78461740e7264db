// The rings of a drawn region as its triangulated pieces bound them, and the
// one point-in-ring test of the region's classification (mesh_region.cpp).
#ifndef KORVANE_MESH_RINGS_H
#define KORVANE_MESH_RINGS_H

#include "mesh_cdt.h"

#include <utility>
#include <vector>

namespace korvane
{

struct Ring
{
    std::vector<std::pair<int, int> > sides; // vertex numbers of its pieces
    double xmin, xmax, ymin, ymax;           // a box holding them
    // A long ring's sides by horizontal slab of the box (index_ring); empty
    // for a ring whose sides are all scanned.
    std::vector<int> slab_start, slab_sides;
    double slab_scale;
};

// Lists a long ring's sides under every slab their height range meets, so
// that a test reads only the sides of the point's slab. Leaves short rings
// and rings whose sides span too many slabs unindexed.
void index_ring(Ring& ring, const PointList& pts);

// Crossing parity of the ring at s, with exact orientation tests: the same
// answer indexed or not.
bool inside_ring(const Ring& ring, const PointList& pts, const CDT::V2d<double>& s);

} // namespace korvane

#endif
