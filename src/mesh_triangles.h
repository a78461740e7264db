// The triangulation the quality mesher grows: triangles with their
// neighbours and constraint sides, point location by walking, and point
// insertion by Bowyer-Watson cavities bounded by constraint segments. All
// orientation and in-circle decisions use CDT's exact predicates.
#ifndef KORVANE_MESH_TRIANGLES_H
#define KORVANE_MESH_TRIANGLES_H

#include "mesh_edge_lists.h"
#include "mesh_geometry.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvane
{

struct MeshPoint
{
    double x, y;
};

// Triangle t: corners v counter-clockwise; nbr[i] is the triangle across side
// (v[i], v[i+1 mod 3]) or -1 outside the region; bit i of seg marks that side
// as a constraint segment (every side on the region's boundary is one).
struct MeshTri
{
    int v[3];
    int nbr[3];
    unsigned char seg;
    unsigned char region; // 0 inside the region, 1 in the outer extension
    unsigned char barrier; // 1 inside a barrier polygon; new triangles keep their cavity's
    bool alive;
};

// A segment piece between two input vertices (or crossing points), and the
// group (ring or line) it came from.
struct InputSegment
{
    int a, b;
    int group;
};

struct RefineMesh
{
    std::vector<MeshPoint> points;
    std::vector<MeshTri> tris;
    // Vertices [0, n_input) are input vertices or crossing points.
    int n_input;
    std::vector<InputSegment> segments;
    // For a vertex added on a segment: the index in `segments` of the piece
    // it lies on; -1 for other vertices.
    std::vector<int> on_segment;
    // Input points that lay off a segment by less than the size floor and
    // were put on it (the region's boundary runs through them).
    int n_put_on_segment;
    // Rings left enclosing nothing once points were put on segments that
    // they lay close to (merging with a cutoff), left out.
    std::vector<int> vanished_groups;
    // Per triangle slot: refinement left this bad triangle as it is, since
    // every point that would improve it lies within the size floor of
    // another vertex or splits a segment below it, or cannot be placed
    // (not finite, not found, on a vertex, or its cavity not star-shaped).
    std::vector<char> left_alone;
    // Per triangle slot: what the refinement's judgement of the triangle
    // there found (mesh_criteria.h: its FAILS_* bits and ANGLE_EXCUSED), kept
    // for the report of what the mesh meets; a triangle never changes once
    // made, so neither does its judgement.
    std::vector<unsigned char> judged;
};

inline int next3(int i)
{
    return i == 2 ? 0 : i + 1;
}
inline int prev3(int i)
{
    return i == 0 ? 2 : i - 1;
}

// The side index of (a, b) in T, in that direction; -1 when T has no such side.
inline int side_of(const MeshTri& T, int a, int b)
{
    for(int i = 0; i < 3; ++i)
        if(T.v[i] == a && T.v[next3(i)] == b)
            return i;
    return -1;
}

// Which input piece a segment side (u, w) lies on: the piece of a vertex
// added on a segment at either end, otherwise the input piece with these ends.
class SegmentPieces
{
public:
    explicit SegmentPieces(const RefineMesh& mesh);
    int piece_of(int u, int w) const;

private:
    const RefineMesh& m;
    EdgeLists pieces;
};

enum LocationKind
{
    IN_TRIANGLE,
    ON_SIDE,
    ON_VERTEX,
    BLOCKED, // a segment (or the region's boundary) lies between
    LOST
};

struct Location
{
    LocationKind kind;
    int t;
    int side;
};

// A side of a cavity's rim.
struct RimSide
{
    int inner; // the cavity triangle it belongs to
    int side;  // its side index in `inner`
    int outer; // the triangle across, or -1
    int u, w;
    bool seg;
    unsigned char region; // of `inner`: a split segment may part two regions
    unsigned char barrier; // of `inner`, likewise
};

// Point location and cavity insertion on a RefineMesh, with the scratch
// space they reuse. Dead triangle slots are reused, last freed first.
class CavityInserter
{
public:
    explicit CavityInserter(RefineMesh& mesh);

    // Walks from triangle t towards p, stopping at segments.
    Location locate(const MeshPoint& p, int t) const;

    // The Bowyer-Watson cavity of p: triangles whose circumcircle holds p,
    // reached from the seeds (seed1 may be -1) across sides that are not
    // segments and that p sees from the inside; the side (split_a, split_b),
    // when given, is crossed whatever it is. Returns false when the cavity is
    // not star-shaped from p (p cannot be inserted there).
    bool build_cavity(const MeshPoint& p, int seed0, int seed1, int split_a, int split_b);

    // Vertex v lifted from the point of the last cavity built (mesh_geometry.h),
    // for the corners of its triangles, among them every rim vertex.
    const Lifted& lifted_from_point(int v) const
    {
        return lifts[v];
    }

    // The rim of the last cavity built.
    const std::vector<RimSide>& rim() const
    {
        return rim_sides;
    }

    // Replaces the last cavity by the fan of triangles from vertex pv to its
    // rim; the halves of a split side (split_a, split_b) become segments.
    // Returns the new triangles, in rim order.
    const std::vector<int>& fill_cavity(int pv, int split_a, int split_b);

private:
    RefineMesh& m;
    std::vector<int> free_slots;
    std::vector<int> mark;
    std::vector<int> fan_mark;
    std::vector<int> fan_at;
    int epoch;
    std::vector<int> cavity, stack, created;
    std::vector<RimSide> rim_sides;
    std::vector<Lifted> lifts; // per vertex

    // Makes the marks cover every triangle slot and every point.
    void grow_marks()
    {
        if(mark.size() < m.tris.size() || fan_mark.size() < m.points.size())
            grow_marks_now();
    }
    void grow_marks_now();
    int new_slot()
    {
        if(!free_slots.empty())
        {
            const int t = free_slots.back();
            free_slots.pop_back();
            return t;
        }
        m.tris.push_back(MeshTri());
        m.left_alone.push_back(0);
        m.judged.push_back(0);
        return static_cast<int>(m.tris.size()) - 1;
    }
};

} // namespace korvane

#endif
