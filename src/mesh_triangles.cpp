#include "mesh_triangles.h"
#include "mesh_geometry.h"

#include <CDT.h>

#include <algorithm>

namespace korvane
{

namespace
{

// No triangle, not even the none (-1) of a side without a neighbour.
const int NO_TRIANGLE = -2;

// The input pieces by their ends (vertices up to the largest end).
EdgeLists piece_lists(const std::vector<InputSegment>& segments)
{
    int n = 0;
    for(const InputSegment& s : segments)
        n = std::max(n, std::max(s.a, s.b) + 1);
    return EdgeLists(segments.size(), n, [&segments](std::size_t k) {
        return std::make_pair(segments[k].a, segments[k].b);
    });
}

} // namespace

SegmentPieces::SegmentPieces(const RefineMesh& mesh) : m(mesh), pieces(piece_lists(mesh.segments))
{
}

int SegmentPieces::piece_of(int u, int w) const
{
    const int piece = m.on_segment[u] >= 0 ? m.on_segment[u] : m.on_segment[w];
    if(piece >= 0)
        return piece;
    // the last piece with these ends, should two have them
    return pieces.last_with_ends(u, w);
}

CavityInserter::CavityInserter(RefineMesh& mesh) : m(mesh), epoch(0)
{
    for(std::size_t t = 0; t < m.tris.size(); ++t)
        if(!m.tris[t].alive)
            free_slots.push_back(static_cast<int>(t));
}

Location CavityInserter::locate(const MeshPoint& p, int t) const
{
    const long long limit = static_cast<long long>(m.tris.size()) + 16;
    int first = 0;
    // The side the walk came in by is skipped: p lies strictly on this side
    // of it. The first side that p lies beyond (and that is no segment) is
    // taken at once; the others tell only where the walk stops.
    int from = NO_TRIANGLE;
    for(long long step = 0; step < limit; ++step, first = next3(first))
    {
        const MeshTri& T = m.tris[t];
        int zeros = 0, zero_side = -1, blocked = -1, next = -1;
        // the first side tried turns with the step
        for(int k = 0, i = first; k < 3; ++k, i = next3(i))
        {
            if(T.nbr[i] == from)
                continue;
            const double o = orient_filtered(m.points[T.v[i]], m.points[T.v[next3(i)]], p);
            if(o < 0)
            {
                if((T.seg >> i & 1) || T.nbr[i] < 0)
                {
                    if(blocked < 0)
                        blocked = i;
                }
                else
                {
                    next = T.nbr[i];
                    break;
                }
            }
            else if(o == 0)
            {
                ++zeros;
                zero_side = i;
            }
        }
        if(next >= 0)
        {
            from = t;
            t = next;
            continue;
        }
        if(blocked >= 0)
        {
            Location l = {BLOCKED, t, blocked};
            return l;
        }
        Location l = {zeros == 0 ? IN_TRIANGLE : zeros == 1 ? ON_SIDE : ON_VERTEX,
                      t, zero_side};
        return l;
    }
    Location l = {LOST, t, -1};
    return l;
}

void CavityInserter::grow_marks_now()
{
    if(mark.size() < m.tris.size())
        mark.resize(std::max(m.tris.size() * 2, m.tris.capacity()), 0);
    if(fan_mark.size() < m.points.size())
    {
        const std::size_t n = std::max(m.points.size() * 2, m.points.capacity());
        fan_mark.resize(n, 0);
        fan_at.resize(n, -1);
        lifts.resize(n);
    }
}

bool CavityInserter::build_cavity(const MeshPoint& p, int seed0, int seed1, int split_a, int split_b)
{
    grow_marks();
    // this cavity's marks: in it, outside it by the in-circle test, beyond a
    // segment side of it; any older value is none of these
    epoch += 3;
    const int in = epoch, out = epoch + 1, beyond = epoch + 2;
    cavity.clear();
    rim_sides.clear();
    stack.clear();
    const int seeds[2] = {seed0, seed1};
    for(int s = 0; s < 2 && seeds[s] >= 0; ++s)
    {
        const int t = seeds[s];
        stack.push_back(t);
        mark[t] = in;
        for(int v : m.tris[t].v)
            lifts[v] = lifted(m.points[v], p);
    }
    // Not star-shaped from p, so false, as soon as p fails to see a rim side
    // strictly from the inside, or a triangle is both in the cavity and
    // across a segment side of it. Every corner of a triangle in the cavity
    // has its offset from p in lifts.
    while(!stack.empty())
    {
        const int t = stack.back();
        stack.pop_back();
        cavity.push_back(t);
        // a copy: the stores below would otherwise make it be read again
        const MeshTri T = m.tris[t];
        for(int i = 0; i < 3; ++i)
        {
            const int u = T.v[i], w = T.v[next3(i)];
            if(split_a >= 0 && ((u == split_a && w == split_b) || (u == split_b && w == split_a)))
                continue;
            const int nb = T.nbr[i];
            const bool seg = T.seg >> i & 1;
            const MeshPoint& pu = m.points[u];
            const MeshPoint& pw = m.points[w];
            if(nb >= 0)
            {
                const int nb_mark = mark[nb];
                if(nb_mark == in)
                {
                    if(seg)
                        return false;
                    continue;
                }
                if(!(orient_filtered(lifts[u], lifts[w], pu, pw, p) > 0))
                    return false;
                if(seg)
                    mark[nb] = beyond;
                else if(nb_mark != out)
                {
                    // nb has side (w, u) as its side j; its third corner x
                    // follows u
                    const MeshTri& N = m.tris[nb];
                    const int j = (N.v[1] == w) + 2 * (N.v[2] == w);
                    const int x = N.v[j == 0 ? 2 : j - 1];
                    const MeshPoint& px = m.points[x];
                    const Lifted X = lifted(px, p);
                    if(in_circle(lifts[w], lifts[u], X, pw, pu, px, p))
                    {
                        if(nb_mark == beyond)
                            return false;
                        mark[nb] = in;
                        lifts[x] = X;
                        stack.push_back(nb);
                        continue;
                    }
                    mark[nb] = out;
                }
            }
            else if(!(orient_filtered(lifts[u], lifts[w], pu, pw, p) > 0))
                return false;
            RimSide rs = {t, i, nb, u, w, seg, T.region, T.barrier};
            rim_sides.push_back(rs);
        }
    }
    return true;
}

const std::vector<int>& CavityInserter::fill_cavity(int pv, int split_a, int split_b)
{
    // As if the cavity's slots were freed in cavity order and the fan took
    // slots last freed first: the fan takes the cavity's slots from its end,
    // and only those it leaves are freed.
    const std::size_t n_cavity = cavity.size(), n_rim = rim_sides.size();
    for(std::size_t k = 0; k + n_rim < n_cavity; ++k)
    {
        m.tris[cavity[k]].alive = false;
        free_slots.push_back(cavity[k]);
    }
    grow_marks();
    created.clear();
    for(std::size_t k = 0; k < n_rim; ++k)
    {
        const RimSide& rs = rim_sides[k];
        const int t = k < n_cavity ? cavity[n_cavity - 1 - k] : new_slot();
        MeshTri& T = m.tris[t];
        T.v[0] = rs.u;
        T.v[1] = rs.w;
        T.v[2] = pv;
        T.nbr[0] = rs.outer;
        T.nbr[1] = -1;
        T.nbr[2] = -1;
        T.seg = rs.seg ? 1 : 0;
        if(split_a >= 0)
        {
            if(rs.w == split_a || rs.w == split_b)
                T.seg |= 2;
            if(rs.u == split_a || rs.u == split_b)
                T.seg |= 4;
        }
        T.region = rs.region;
        T.barrier = rs.barrier;
        T.alive = true;
        fan_mark[rs.u] = epoch;
        fan_at[rs.u] = t;
        created.push_back(t);
        if(rs.outer >= 0)
        {
            // the outer triangle's side (w, u): the one that starts at w
            MeshTri& N = m.tris[rs.outer];
            const int j = (N.v[1] == rs.w) + 2 * (N.v[2] == rs.w);
            if(N.v[j] == rs.w && N.v[next3(j)] == rs.u)
                N.nbr[j] = t;
        }
    }
    if(mark.size() < m.tris.size())
        mark.resize(m.tris.size() * 2, 0);
    for(int t : created)
    {
        MeshTri& T = m.tris[t];
        const int w = T.v[1];
        if(fan_mark[w] == epoch)
        {
            const int t2 = fan_at[w];
            T.nbr[1] = t2;
            m.tris[t2].nbr[2] = t;
        }
        m.left_alone[t] = 0;
    }
    return created;
}

} // namespace korvane
