#include "mesh_thin_wedges.h"

namespace korvane
{

namespace
{

// Two segments from one vertex make a thin wedge below this angle's sine
// (about 0.9 degrees): there the gap is under a sixty-fourth of the distance
// from the apex, and resolving it would take some sixty vertices or more
// for every doubling of that distance.
const double THIN_SINE = 1.0 / 64;

} // namespace

bool ThinWedges::thin(const RefineMesh& m, int s, int r, int* apex) const
{
    const InputSegment& A = m.segments[s];
    const InputSegment& B = m.segments[r];
    int c, u, w;
    if(A.a == B.a && A.b != B.b)
        c = A.a, u = A.b, w = B.b;
    else if(A.a == B.b && A.b != B.a)
        c = A.a, u = A.b, w = B.a;
    else if(A.b == B.a && A.a != B.b)
        c = A.b, u = A.a, w = B.b;
    else if(A.b == B.b && A.a != B.a)
        c = A.b, u = A.a, w = B.a;
    else
        return false;
    const MeshPoint& C = m.points[c];
    const double ux = m.points[u].x - C.x, uy = m.points[u].y - C.y;
    const double wx = m.points[w].x - C.x, wy = m.points[w].y - C.y;
    const double dot = ux * wx + uy * wy;
    const double cross = ux * wy - uy * wx;
    *apex = c;
    return dot > 0 && cross * cross < THIN_SINE * THIN_SINE * (ux * ux + uy * uy) * (wx * wx + wy * wy);
}

ThinWedges::ThinWedges(const RefineMesh& m)
    : in_wedge(m.segments.size(), 0), first(m.n_input + 1, 0), any(false)
{
    // the segments at each input vertex
    const int n = m.n_input;
    std::vector<int> start(n + 1, 0), ends;
    for(const InputSegment& s : m.segments)
        if(s.a != s.b)
        {
            ++start[s.a + 1];
            ++start[s.b + 1];
        }
    for(int v = 0; v < n; ++v)
        start[v + 1] += start[v];
    ends.resize(start[n]);
    std::vector<int> next(start.begin(), start.end() - 1);
    for(std::size_t k = 0; k < m.segments.size(); ++k)
    {
        const InputSegment& s = m.segments[k];
        if(s.a != s.b)
        {
            ends[next[s.a]++] = static_cast<int>(k);
            ends[next[s.b]++] = static_cast<int>(k);
        }
    }
    int apex;
    for(int v = 0; v < n; ++v)
        for(int i = start[v]; i < start[v + 1]; ++i)
            for(int j = i + 1; j < start[v + 1]; ++j)
                if(thin(m, ends[i], ends[j], &apex))
                    in_wedge[ends[i]] = in_wedge[ends[j]] = any = true;
    if(!any)
        return;
    for(int v = 0; v < n; ++v)
    {
        first[v + 1] = first[v];
        for(int i = start[v]; i < start[v + 1]; ++i)
            if(in_wedge[ends[i]])
            {
                at_vertex.push_back(ends[i]);
                ++first[v + 1];
            }
    }
}

void ThinWedges::segments_of(const RefineMesh& m, int v, const int** begin, const int** end) const
{
    if(v < m.n_input)
    {
        *begin = at_vertex.data() + first[v];
        *end = at_vertex.data() + first[v + 1];
        return;
    }
    const int* s = &m.on_segment[v];
    const bool on = *s >= 0 && in_wedge[*s];
    *begin = s;
    *end = on ? s + 1 : s;
}

bool ThinWedges::across(const RefineMesh& m, int y, int z) const
{
    if(!any)
        return false;
    const int *yb, *ye, *zb, *ze;
    segments_of(m, y, &yb, &ye);
    segments_of(m, z, &zb, &ze);
    int apex;
    for(const int* s = yb; s != ye; ++s)
        for(const int* r = zb; r != ze; ++r)
            if(thin(m, *s, *r, &apex) && apex != y && apex != z)
                return true;
    return false;
}

bool ThinWedges::on_other_side(const RefineMesh& m, int s, int p) const
{
    if(!any || s < 0 || !in_wedge[s])
        return false;
    const int *pb, *pe;
    segments_of(m, p, &pb, &pe);
    int apex;
    for(const int* r = pb; r != pe; ++r)
        if(thin(m, s, *r, &apex))
            return true;
    return false;
}

} // namespace korvane
