// Thin wedges: two input segments that meet at an angle so small that no
// refinement near them gets better without vertices spaced like the gap
// between them (a spike's sides, a hull side along a ring side that a spike
// lifts off it). Triangles whose shortest side runs across such a wedge are
// left as they are (flagged sharp), and a vertex on one side of a wedge does
// not make the refinement split the other.
#ifndef KORVANE_MESH_THIN_WEDGES_H
#define KORVANE_MESH_THIN_WEDGES_H

#include "mesh_triangles.h"

#include <vector>

namespace korvane
{

class ThinWedges
{
public:
    explicit ThinWedges(const RefineMesh& m);

    // Whether vertices y and z lie on the two segments of a thin wedge,
    // neither at its apex.
    bool across(const RefineMesh& m, int y, int z) const;

    // Whether vertex p lies on a segment that makes a thin wedge with input
    // segment s (an index in m.segments).
    bool on_other_side(const RefineMesh& m, int s, int p) const;

private:
    std::vector<char> in_wedge;        // per input segment
    std::vector<int> first, at_vertex; // per input vertex: its segments in a wedge
    bool any;

    // Whether segments s and r make a thin wedge; its apex in *apex.
    bool thin(const RefineMesh& m, int s, int r, int* apex) const;
    // The segments in a wedge that vertex v lies on: [*begin, *end).
    void segments_of(const RefineMesh& m, int v, const int** begin, const int** end) const;
};

} // namespace korvane

#endif
