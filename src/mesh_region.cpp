#include "mesh_region.h"
#include "mesh_edge_lists.h"
#include "mesh_rings.h"
#include "mesh_sides.h"
#include "messages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace korvane
{

namespace
{

// The edges of a CDT edge list by their ends.
EdgeLists edge_lists(const std::vector<CDT::Edge>& edges, std::size_t n_vertices)
{
    return EdgeLists(edges.size(), n_vertices, [&edges](std::size_t k) {
        return std::make_pair(static_cast<int>(edges[k].v1()), static_cast<int>(edges[k].v2()));
    });
}

// The distinct input segments in the order first given, and the groups
// (rings and lines) each belongs to, in the order given.
class EdgeGroups
{
public:
    EdgeGroups(const std::vector<GroupedSegment>& segments, std::size_t n_points)
        : index(edge_lists(distinct(segments, n_points), n_points))
    {
        std::vector<int> count(edges.size() + 1, 0);
        for(std::size_t s = 0; s < segments.size(); ++s)
            if(edge_of[s] >= 0)
                ++count[edge_of[s] + 1];
        first.assign(edges.size() + 1, 0);
        for(std::size_t k = 0; k < edges.size(); ++k)
            first[k + 1] = first[k] + count[k + 1];
        std::vector<int> size(edges.size(), 0);
        group.resize(first[edges.size()]);
        for(std::size_t s = 0; s < segments.size(); ++s)
        {
            const int k = edge_of[s];
            if(k < 0)
                continue;
            int* g = &group[first[k]];
            if(std::find(g, g + size[k], segments[s].group) == g + size[k])
                g[size[k]++] = segments[s].group;
        }
        last.reserve(edges.size());
        for(std::size_t k = 0; k < edges.size(); ++k)
            last.push_back(first[k] + size[k]);
        std::vector<int>().swap(edge_of);
    }

    // The distinct segments, as CDT takes them.
    std::vector<CDT::Edge> edges;

    // The number of input segment e, or -1 when e is none.
    int find(const CDT::Edge& e) const
    {
        return index.first_with_ends(static_cast<int>(e.v1()), static_cast<int>(e.v2()));
    }
    const int* begin(int k) const
    {
        return group.data() + first[k];
    }
    const int* end(int k) const
    {
        return group.data() + last[k];
    }

private:
    std::vector<int> edge_of; // per segment, while building
    std::vector<int> first, last, group;
    EdgeLists index;

    // Fills `edges` and `edge_of`; returns `edges` for the index.
    const std::vector<CDT::Edge>& distinct(const std::vector<GroupedSegment>& segments,
                                           std::size_t n_points)
    {
        // each segment with the first segment of the same ends
        const EdgeLists same_ends(segments.size(), n_points, [&segments](std::size_t k) {
            return std::make_pair(segments[k].a, segments[k].b);
        });
        std::vector<int> head(segments.size(), -1);
        for(std::size_t k = 0; k < segments.size(); ++k)
            if(segments[k].a != segments[k].b)
                head[k] = same_ends.first_with_ends(segments[k].a, segments[k].b);
        edge_of.assign(segments.size(), -1);
        edges.reserve(segments.size());
        for(std::size_t k = 0; k < segments.size(); ++k)
        {
            if(head[k] < 0)
                continue;
            if(head[k] == static_cast<int>(k))
            {
                edge_of[k] = static_cast<int>(edges.size());
                edges.push_back(CDT::Edge(static_cast<CDT::VertInd>(segments[k].a),
                                          static_cast<CDT::VertInd>(segments[k].b)));
            }
            else
                edge_of[k] = edge_of[head[k]];
        }
        return edges;
    }
};

std::string near_point(const CDT::V2d<double>& p, int exponent)
{
    return "near (" + number(std::ldexp(p.x, -exponent), 10) + ", " +
           number(std::ldexp(p.y, -exponent), 10) + ")";
}

std::string group_names(const EdgeGroups& eg, const CDT::Edge& e, const std::vector<Group>& groups)
{
    const int k = eg.find(e);
    if(k < 0)
        return "a constraint";
    std::string out;
    for(const int* g = eg.begin(k); g != eg.end(k); ++g)
        out += (g != eg.begin(k) ? " and " : "") + groups[*g].name;
    return out;
}

// CDT counts its three super-triangle vertices first while it builds.
CDT::Edge user_edge(const CDT::Edge& e)
{
    const CDT::VertInd s = CDT::nSuperTriVerts;
    return CDT::Edge(e.v1() >= s ? e.v1() - s : e.v1(), e.v2() >= s ? e.v2() - s : e.v2());
}

// The triangulation of the points and segments, in the points' numbering.
Triangulated triangulate(
    CdtTriangulation& cdt,
    const PointList& points,
    const std::vector<CDT::Edge>& edges,
    const EdgeGroups& eg,
    const std::vector<Group>& groups,
    int exponent)
{
    try
    {
        cdt.insertVertices(points);
        cdt.fixedEdges.reserve(edges.size());
        cdt.insertEdges(edges);
        return take_without_super_triangle(cdt);
    }
    catch(const CDT::InvalidEdgeSplitVertex& e)
    {
        const CDT::Edge e1 = user_edge(e.e1()), e2 = user_edge(e.e2());
        const CDT::V2d<double> at = e1.v1() < points.size() ? points[e1.v1()] : points[0];
        Rcpp::stop(
            group_names(eg, e1, groups) + " and " + group_names(eg, e2, groups) +
            " cross " + near_point(at, exponent) +
            " at an angle too small to place the crossing point between their ends;"
            " move or remove one of the two nearly parallel sides");
    }
    catch(const CDT::Error& e)
    {
        Rcpp::stop("the boundary, holes and lines could not be triangulated: " + e.description());
    }
}

// The pieces of the constraints (CDT's fixed edges) in the points' numbering,
// sorted by smaller end, then larger end.
std::vector<CDT::Edge> sorted_pieces(const CdtTriangulation& cdt, std::size_t n_vertices)
{
    std::vector<std::pair<int, int> > ends; // from 1, as write_ordered_sides takes them
    ends.reserve(cdt.fixedEdges.size());
    for(const CDT::Edge& e : cdt.fixedEdges)
    {
        const CDT::Edge u = user_edge(e);
        ends.push_back(std::make_pair(static_cast<int>(u.v1()) + 1, static_cast<int>(u.v2()) + 1));
    }
    std::vector<int> first(ends.size()), second(ends.size());
    write_ordered_sides(ends, static_cast<int>(n_vertices), first.data(), second.data());
    std::vector<CDT::Edge> pieces;
    pieces.reserve(ends.size());
    for(std::size_t k = 0; k < ends.size(); ++k)
        pieces.push_back(CDT::Edge(static_cast<CDT::VertInd>(first[k] - 1),
                                   static_cast<CDT::VertInd>(second[k] - 1)));
    return pieces;
}

// Original segments that a piece of a constraint stands for (CDT keeps them
// in its own numbering).
std::vector<CDT::Edge> originals(const CdtTriangulation& cdt, const CDT::Edge& piece)
{
    const CDT::VertInd s = CDT::nSuperTriVerts;
    const std::unordered_map<CDT::Edge, CDT::EdgeVec>::const_iterator it =
        cdt.pieceToOriginals.find(CDT::Edge(piece.v1() + s, piece.v2() + s));
    if(it == cdt.pieceToOriginals.end())
        return std::vector<CDT::Edge>(1, piece);
    std::vector<CDT::Edge> o;
    o.reserve(it->second.size());
    for(const CDT::Edge& e : it->second)
        o.push_back(user_edge(e));
    return o;
}

// The same, and the piece itself where it is also an input segment: CDT
// lists only the segments a piece was split from, so a segment that overlaps
// a piece of another one exactly would otherwise go uncounted.
std::vector<CDT::Edge> originals(const CdtTriangulation& cdt, const EdgeGroups& eg,
                                 const CDT::Edge& piece)
{
    std::vector<CDT::Edge> o = originals(cdt, piece);
    if(eg.find(piece) >= 0 && std::find(o.begin(), o.end(), piece) == o.end())
        o.push_back(piece);
    return o;
}

// A crossing point that CDT added where two segments of one ring cross.
void check_self_crossings(
    const CdtTriangulation& cdt,
    const PointList& vertices,
    const std::vector<CDT::Edge>& pieces,
    std::size_t n_points,
    const EdgeGroups& eg,
    const std::vector<Group>& groups,
    int exponent)
{
    std::unordered_map<std::size_t, std::vector<CDT::Edge> > at_vertex;
    for(const CDT::Edge& piece : pieces)
        for(const CDT::VertInd v : {piece.v1(), piece.v2()})
            if(v >= n_points)
            {
                const std::vector<CDT::Edge> o = originals(cdt, piece);
                std::vector<CDT::Edge>& list = at_vertex[v];
                list.insert(list.end(), o.begin(), o.end());
            }
    for(std::size_t v = n_points; v < vertices.size(); ++v)
    {
        std::vector<CDT::Edge>& list = at_vertex[v];
        std::sort(list.begin(), list.end(), [](const CDT::Edge& a, const CDT::Edge& b) {
            return a.v1() != b.v1() ? a.v1() < b.v1() : a.v2() < b.v2();
        });
        list.erase(std::unique(list.begin(), list.end()), list.end());
        std::vector<int> seen;
        for(const CDT::Edge& e : list)
        {
            const int k = eg.find(e);
            if(k < 0)
                continue;
            for(const int* gi = eg.begin(k); gi != eg.end(k); ++gi)
            {
                const int g = *gi;
                if(std::find(seen.begin(), seen.end(), g) != seen.end() && groups[g].kind != LINE)
                    Rcpp::stop(groups[g].name + " crosses itself " +
                               near_point(vertices[v], exponent));
                seen.push_back(g);
            }
        }
    }
}

// Whether some vertex of `ring` lies inside a ring of the given kind.
bool inside_some_ring(
    const Ring& ring,
    int kind,
    const std::vector<Ring>& rings,
    const std::vector<Group>& groups,
    const PointList& pts)
{
    for(const std::pair<int, int>& side : ring.sides)
        for(std::size_t g = 0; g < rings.size(); ++g)
            if(groups[g].kind == kind && inside_ring(rings[g], pts, pts[side.first]))
                return true;
    return false;
}

double twice_area(const Triangulated& tri, const CDT::Triangle& t)
{
    const CDT::V2d<double>& a = tri.vertices[t.vertices[0]];
    const CDT::V2d<double>& b = tri.vertices[t.vertices[1]];
    const CDT::V2d<double>& c = tri.vertices[t.vertices[2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The centroid of a triangle as rounded, and whether it lies strictly inside
// the triangle: in a triangle only a few units in the last place wide it may
// round onto a side or beyond it.
bool inner_centroid(const Triangulated& tri, const CDT::Triangle& t, CDT::V2d<double>& s)
{
    const CDT::V2d<double>& a = tri.vertices[t.vertices[0]];
    const CDT::V2d<double>& b = tri.vertices[t.vertices[1]];
    const CDT::V2d<double>& c = tri.vertices[t.vertices[2]];
    s.x = (a.x + b.x + c.x) / 3;
    s.y = (a.y + b.y + c.y) / 3;
    return predicates::orient2d(a.x, a.y, b.x, b.y, s.x, s.y) > 0 &&
           predicates::orient2d(b.x, b.y, c.x, c.y, s.x, s.y) > 0 &&
           predicates::orient2d(c.x, c.y, a.x, a.y, s.x, s.y) > 0;
}

// 0 dropped, 1 region, 2 outer extension, and in `barrier` 1 inside a
// barrier polygon: per piece of the plane between segments, decided at the
// centroid of its largest triangle (or, where that centroid rounds out of its
// triangle, of the largest triangle whose centroid stays inside). A piece that
// reaches the convex hull across a side that is no segment lies outside every
// ring, however thin it is (a sliver between a side and a ring vertex within
// rounding of it has no point that decides it reliably).
std::vector<int> classify(
    const Triangulated& tri,
    const EdgeLists& piece_index,
    const std::vector<Ring>& rings,
    const std::vector<Group>& groups,
    std::vector<unsigned char>& barrier)
{
    const std::size_t nt = tri.triangles.size();
    std::vector<int> comp(nt, -1);
    std::vector<int> comp_region;
    std::vector<unsigned char> comp_barrier;
    std::vector<std::size_t> stack, members;
    for(std::size_t seed = 0; seed < nt; ++seed)
    {
        if(comp[seed] >= 0)
            continue;
        const int id = static_cast<int>(comp_region.size());
        comp[seed] = id;
        stack.assign(1, seed);
        members.clear();
        bool open = false;
        while(!stack.empty())
        {
            const std::size_t t = stack.back();
            stack.pop_back();
            members.push_back(t);
            const CDT::Triangle& T = tri.triangles[t];
            for(int i = 0; i < 3; ++i)
            {
                const CDT::TriInd nb = T.neighbors[i];
                if(nb != CDT::noNeighbor && comp[nb] >= 0)
                    continue;
                if(piece_index.first_with_ends(static_cast<int>(T.vertices[i]),
                                               static_cast<int>(T.vertices[(i + 1) % 3])) >= 0)
                    continue;
                if(nb == CDT::noNeighbor)
                {
                    open = true;
                    continue;
                }
                comp[nb] = id;
                stack.push_back(nb);
            }
        }
        if(open)
        {
            // reaches the hull between segments: outside every ring
            comp_region.push_back(0);
            comp_barrier.push_back(0);
            continue;
        }
        std::size_t best = seed;
        double best_area = -1;
        for(const std::size_t t : members)
        {
            const double a = twice_area(tri, tri.triangles[t]);
            if(a > best_area)
            {
                best_area = a;
                best = t;
            }
        }
        CDT::V2d<double> s;
        if(!inner_centroid(tri, tri.triangles[best], s))
        {
            std::stable_sort(members.begin(), members.end(), [&](std::size_t x, std::size_t y) {
                return twice_area(tri, tri.triangles[x]) > twice_area(tri, tri.triangles[y]);
            });
            CDT::V2d<double> inner;
            for(const std::size_t t : members)
                if(inner_centroid(tri, tri.triangles[t], inner))
                {
                    s = inner;
                    break;
                }
        }
        bool in_kind[BARRIER_HOLE + 1] = {false};
        for(std::size_t g = 0; g < rings.size(); ++g)
        {
            const int kind = groups[g].kind;
            if(kind == LINE || in_kind[kind])
                continue;
            if(inside_ring(rings[g], tri.vertices, s))
                in_kind[kind] = true;
        }
        comp_region.push_back(in_kind[HOLE_RING] ? 0 : in_kind[OUTER_RING] ? 1 : in_kind[EXTENSION_RING] ? 2 : 0);
        comp_barrier.push_back(in_kind[BARRIER_RING] && !in_kind[BARRIER_HOLE]);
    }
    std::vector<int> region(nt);
    barrier.assign(nt, 0);
    for(std::size_t t = 0; t < nt; ++t)
    {
        region[t] = comp_region[comp[t]];
        barrier[t] = comp_barrier[comp[t]];
    }
    return region;
}

} // namespace

RefineMesh region_mesh(
    const PointList& points,
    const std::vector<GroupedSegment>& segments,
    const std::vector<Group>& groups,
    double on_segment_distance,
    int exponent,
    bool drop_vanished)
{
    // One CDT edge per distinct segment; every group it belongs to.
    const EdgeGroups eg(segments, points.size());
    std::vector<Ring> rings(groups.size());
    for(Ring& r : rings)
    {
        r.xmin = r.ymin = HUGE_VAL;
        r.xmax = r.ymax = -HUGE_VAL;
    }
    for(const GroupedSegment& s : segments)
    {
        if(s.a == s.b)
            continue;
        Ring& r = rings[s.group];
        for(const int v : {s.a, s.b})
        {
            r.xmin = std::min(r.xmin, points[v].x);
            r.xmax = std::max(r.xmax, points[v].x);
            r.ymin = std::min(r.ymin, points[v].y);
            r.ymax = std::max(r.ymax, points[v].y);
        }
    }

    CdtTriangulation cdt(
        CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve,
        on_segment_distance);
    const Triangulated tri = triangulate(cdt, points, eg.edges, eg, groups, exponent);

    const std::vector<CDT::Edge> pieces = sorted_pieces(cdt, tri.vertices.size());
    check_self_crossings(cdt, tri.vertices, pieces, points.size(), eg, groups, exponent);
    const EdgeLists piece_index = edge_lists(pieces, tri.vertices.size());

    // Per piece, once: the groups of the segments it stands for (in the
    // order of those segments), the first group of the first of them (the
    // piece's own group) and whether CDT put an input point on it. Without
    // split segments every piece is an input segment.
    std::vector<std::size_t> piece_groups_start(1, 0);
    std::vector<int> piece_groups, piece_group(pieces.size(), -1);
    piece_groups_start.reserve(pieces.size() + 1);
    piece_groups.reserve(pieces.size());
    std::vector<char> put_on(points.size(), 0);
    const bool split = !cdt.pieceToOriginals.empty();
    for(std::size_t p = 0; p < pieces.size(); ++p)
    {
        const CDT::Edge& piece = pieces[p];
        const std::vector<CDT::Edge> o = split ? originals(cdt, eg, piece) : std::vector<CDT::Edge>();
        const std::size_t n_o = split ? o.size() : 1;
        for(std::size_t j = 0; j < n_o; ++j)
        {
            const CDT::Edge& e = split ? o[j] : piece;
            const int k = eg.find(e);
            if(k >= 0)
            {
                piece_groups.insert(piece_groups.end(), eg.begin(k), eg.end(k));
                if(piece_group[p] < 0 || *eg.begin(k) < piece_group[p])
                    piece_group[p] = *eg.begin(k);
            }
            // input points off a segment by less than the size floor that
            // CDT put on it: the boundary (or line) now runs through them
            if(split)
                for(const CDT::VertInd v : {piece.v1(), piece.v2()})
                    if(v < points.size() && v != e.v1() && v != e.v2() &&
                       predicates::orient2d(points[e.v1()].x, points[e.v1()].y, points[e.v2()].x,
                                            points[e.v2()].y, points[v].x, points[v].y) != 0)
                        put_on[v] = 1;
        }
        piece_groups_start.push_back(piece_groups.size());
    }

    // The rings as triangulated: CDT puts a point within the size floor of a
    // segment on it (the segment bends through the point), so the pieces are
    // where the boundary now runs. Testing against the rings as drawn would
    // keep the sliver between a piece and the drawn side as if it were
    // region, bounded by a side that is no segment.
    for(std::size_t p = 0; p < pieces.size(); ++p)
        for(std::size_t j = piece_groups_start[p]; j < piece_groups_start[p + 1]; ++j)
        {
            Ring& r = rings[piece_groups[j]];
            const CDT::Edge& piece = pieces[p];
            r.sides.push_back(std::make_pair(static_cast<int>(piece.v1()), static_cast<int>(piece.v2())));
            for(const CDT::VertInd v : {piece.v1(), piece.v2()})
            {
                r.xmin = std::min(r.xmin, tri.vertices[v].x);
                r.xmax = std::max(r.xmax, tri.vertices[v].x);
                r.ymin = std::min(r.ymin, tri.vertices[v].y);
                r.ymax = std::max(r.ymax, tri.vertices[v].y);
            }
        }
    for(Ring& r : rings)
        index_ring(r, tri.vertices);
    std::vector<unsigned char> barrier;
    const std::vector<int> region = classify(tri, piece_index, rings, groups, barrier);

    RefineMesh mesh;
    mesh.n_put_on_segment = static_cast<int>(std::count(put_on.begin(), put_on.end(), 1));
    mesh.n_input = static_cast<int>(tri.vertices.size());
    mesh.points.reserve(tri.vertices.size());
    for(const CDT::V2d<double>& p : tri.vertices)
    {
        MeshPoint q = {p.x, p.y};
        mesh.points.push_back(q);
    }
    std::vector<int> index(tri.triangles.size(), -1);
    mesh.tris.reserve(tri.triangles.size() - std::count(region.begin(), region.end(), 0));
    for(std::size_t t = 0; t < tri.triangles.size(); ++t)
        if(region[t])
        {
            index[t] = static_cast<int>(mesh.tris.size());
            mesh.tris.push_back(MeshTri());
        }
    mesh.segments.reserve(pieces.size());
    for(std::size_t p = 0; p < pieces.size(); ++p)
    {
        InputSegment s = {static_cast<int>(pieces[p].v1()), static_cast<int>(pieces[p].v2()), piece_group[p]};
        mesh.segments.push_back(s);
    }

    std::vector<char> touched(groups.size(), 0);
    for(std::size_t t = 0; t < tri.triangles.size(); ++t)
    {
        if(index[t] < 0)
            continue;
        const CDT::Triangle& T = tri.triangles[t];
        MeshTri& M = mesh.tris[index[t]];
        M.seg = 0;
        M.region = static_cast<unsigned char>(region[t] - 1);
        M.barrier = barrier[t];
        M.alive = true;
        for(int i = 0; i < 3; ++i)
        {
            M.v[i] = static_cast<int>(T.vertices[i]);
            const CDT::TriInd nb = T.neighbors[i];
            M.nbr[i] = nb == CDT::noNeighbor ? -1 : index[nb];
            const int p = piece_index.first_with_ends(static_cast<int>(T.vertices[i]),
                                                      static_cast<int>(T.vertices[(i + 1) % 3]));
            if(p >= 0)
            {
                M.seg |= static_cast<unsigned char>(1 << i);
                for(std::size_t j = piece_groups_start[p]; j < piece_groups_start[p + 1]; ++j)
                    touched[piece_groups[j]] = 1;
            }
            else if(M.nbr[i] < 0)
                M.seg |= static_cast<unsigned char>(1 << i); // cannot happen: the region is bounded by segments
        }
    }
    for(std::size_t g = 0; g < groups.size(); ++g)
    {
        if(touched[g] || rings[g].sides.empty())
            continue;
        if(groups[g].kind == HOLE_RING &&
           inside_some_ring(rings[g], OUTER_RING, rings, groups, tri.vertices))
            continue; // within another hole: united with it
        if(drop_vanished && (groups[g].kind == OUTER_RING || groups[g].kind == HOLE_RING))
        {
            mesh.vanished_groups.push_back(static_cast<int>(g));
            continue;
        }
        if(groups[g].kind == HOLE_RING || groups[g].kind == LINE)
            Rcpp::stop(groups[g].name + " lies outside the region");
        if(groups[g].kind == OUTER_RING)
            Rcpp::stop(groups[g].name +
                       (inside_some_ring(rings[g], HOLE_RING, rings, groups, tri.vertices)
                            ? " lies inside a hole, so nothing of it is meshed"
                            : " encloses no area"));
    }
    if(mesh.tris.empty())
        Rcpp::stop("no triangle is left inside the boundary: check that the holes do not "
                   "cover the whole region");

    return mesh;
}

} // namespace korvane
