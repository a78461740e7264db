// The sides of a triangle matrix: the one place that says which pairs of
// corners make a triangle's sides and in what order distinct sides are listed.
#ifndef KORVANE_MESH_SIDES_H
#define KORVANE_MESH_SIDES_H

#include <utility>
#include <vector>

namespace korvane
{

struct SideTable
{
    // Distinct sides as (smaller, larger) vertex numbers, sorted by smaller
    // end, then larger end.
    std::vector<std::pair<int, int> > sides;
    // How many triangles have each side: 1 on the boundary of the mesh.
    std::vector<int> n_triangles;
};

// tri holds nt rows of three vertex numbers, all at least 1, column-major (an
// R integer matrix).
SideTable side_table(const int* tri, int nt);

// side_table's order for sides that are distinct already, each given once as
// (smaller, larger) vertex number, all from 1 to `largest` (a mesh with
// neighbours lists each side once): sides.size() ends written to first[]
// and second[].
void write_ordered_sides(
    const std::vector<std::pair<int, int> >& sides,
    int largest,
    int* first,
    int* second);

} // namespace korvane

#endif
