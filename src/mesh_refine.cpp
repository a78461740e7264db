#include "mesh_refine.h"
#include "mesh_geometry.h"
#include "mesh_triangles.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace korvane
{

namespace
{

// 2^k for the integer k nearest to log2(x), x > 0, from the exponent alone:
// x = m 2^e with m in [0.5, 1) lies nearer 2^e than 2^(e - 1) on the log
// scale when m > 1/sqrt(2), i.e. m >= M_SQRT1_2 (the double just above it).
// Exact, so it does not depend on the C library's log2.
double nearest_power_of_two(double x)
{
    int e;
    const double m = std::frexp(x, &e);
    return std::ldexp(1.0, m >= M_SQRT1_2 ? e : e - 1);
}

class Refiner
{
public:
    Refiner(RefineMesh& mesh, const RefineBounds& bounds)
        : m(mesh), b(bounds), c(bounds),
          off_factor(c.angle ? offcentre_factor(c.cos_angle) : 0), mesh_edit(mesh), pieces(mesh),
          n_steiner(0), budget_ran_out(false), buckets(N_BUCKETS), lowest(N_BUCKETS)
    {
        corner_degree.assign(m.n_input, 0);
        for(std::size_t s = 0; s < m.segments.size(); ++s)
        {
            ++corner_degree[m.segments[s].a];
            ++corner_degree[m.segments[s].b];
        }
        m.on_segment.resize(m.points.size(), -1);
        m.left_alone.assign(m.tris.size(), 0);
    }

    RefineOutcome run()
    {
        for(std::size_t t = 0; t < m.tris.size(); ++t)
            if(m.tris[t].alive)
                check_new_triangle(static_cast<int>(t));
        long long steps = 0;
        while(!budget_ran_out)
        {
            if(++steps % 4096 == 0)
                Rcpp::checkUserInterrupt();
            if(!seg_queue.empty())
            {
                const SegKey k = seg_queue.front();
                seg_queue.pop_front();
                process_segment(k);
                continue;
            }
            TriKey k;
            if(!pop_bad(k))
                break;
            process_triangle(k);
        }
        RefineOutcome out = {n_steiner, budget_ran_out};
        return out;
    }

private:
    static const int N_BUCKETS = 72; // one per degree of smallest angle, size-only last

    struct TriKey
    {
        int t, v0, v1, v2;
    };
    struct SegKey
    {
        int t, a, b;
    };

    RefineMesh& m;
    const RefineBounds& b;
    const Criteria c;
    const double off_factor; // of the off-centre (mesh_geometry.h); 0 without an angle bound
    CavityInserter mesh_edit;
    const SegmentPieces pieces;
    long long n_steiner;
    bool budget_ran_out;
    std::vector<std::deque<TriKey> > buckets;
    int lowest;
    std::deque<SegKey> seg_queue;
    std::vector<int> corner_degree; // input pieces meeting at each input vertex

    bool budget_left()
    {
        if(static_cast<double>(n_steiner) < b.max_steiner)
            return true;
        budget_ran_out = true;
        return false;
    }

    // ---- queues ----

    // A vertex encroaches on a segment piece when it lies inside the piece's
    // diametral circle, unless it lies closer to the piece's line than the
    // size floor: a feature that thin is left as it is (splitting for it
    // would need more vertices than the piece is long in floors).
    bool encroached_by_vertex(const MeshPoint& a, const MeshPoint& bb, const MeshPoint& p) const
    {
        if(!encroaches(a, bb, p))
            return false;
        const double area2 = std::fabs((bb.x - a.x) * (p.y - a.y) - (bb.y - a.y) * (p.x - a.x));
        return area2 * area2 >= c.floor2 * dist2(a, bb);
    }

    void check_new_triangle(int t)
    {
        const MeshTri& T = m.tris[t];
        for(int i = 0; i < 3; ++i)
            if((T.seg >> i & 1) &&
               encroached_by_vertex(m.points[T.v[i]], m.points[T.v[next3(i)]],
                                    m.points[T.v[prev3(i)]]))
            {
                SegKey k = {t, T.v[i], T.v[next3(i)]};
                seg_queue.push_back(k);
            }
        const Judgement q = c.judge(m, T);
        const unsigned f = q.to_fix();
        if(!f)
            return;
        int bucket = N_BUCKETS - 1;
        if(f & FAILS_ANGLE)
        {
            const double deg = std::acos(std::min(1.0, smallest_angle_cos(q.shape))) * 180 / M_PI;
            bucket = std::min(N_BUCKETS - 2, static_cast<int>(deg));
        }
        TriKey k = {t, T.v[0], T.v[1], T.v[2]};
        buckets[bucket].push_back(k);
        lowest = std::min(lowest, bucket);
    }

    bool pop_bad(TriKey& k)
    {
        while(lowest < N_BUCKETS)
        {
            std::deque<TriKey>& q = buckets[lowest];
            if(q.empty())
            {
                ++lowest;
                continue;
            }
            k = q.front();
            q.pop_front();
            const MeshTri& T = m.tris[k.t];
            if(T.alive && T.v[0] == k.v0 && T.v[1] == k.v1 && T.v[2] == k.v2)
                return true;
        }
        return false;
    }

    void requeue(const TriKey& k)
    {
        const MeshTri& T = m.tris[k.t];
        if(T.alive && T.v[0] == k.v0 && T.v[1] == k.v1 && T.v[2] == k.v2)
            check_new_triangle(k.t);
    }

    // ---- points ----

    MeshPoint insertion_point(const MeshTri& T, const Shape& s) const
    {
        const int j = s.shortest;
        const MeshPoint& p = m.points[T.v[j]];
        const MeshPoint& q = m.points[T.v[next3(j)]];
        const MeshPoint& r = m.points[T.v[prev3(j)]];
        const double bx = q.x - p.x, by = q.y - p.y;
        const double cx = r.x - p.x, cy = r.y - p.y;
        Offset u = circumcentre(bx, by, cx, cy, 2 * orient(p, q, r));
        if(c.angle)
        {
            const Offset o = offcentre(bx, by, off_factor);
            if(nearer(o, u))
                u = o;
        }
        MeshPoint out = {p.x + u.x, p.y + u.y};
        return out;
    }

    // Fills the cavity just built with the fan from vertex pv and queues what
    // the new triangles encroach on or fail.
    void insert(int pv, int split_a, int split_b)
    {
        for(int t : mesh_edit.fill_cavity(pv, split_a, split_b))
            check_new_triangle(t);
    }

    int add_vertex(const MeshPoint& p, int on_seg)
    {
        m.points.push_back(p);
        m.on_segment.push_back(on_seg);
        ++n_steiner;
        return static_cast<int>(m.points.size()) - 1;
    }

    // Where to split the part AB of input piece `piece`: at its middle, or,
    // when the piece ends at a corner shared with other segments, at the
    // power-of-two distance from that corner nearest to the middle. Then
    // pieces on every segment meeting at a corner are split at the same
    // distances from it, and a corner sharper than the angle bound stops
    // drawing vertices once its shells are in place.
    MeshPoint split_point(const MeshPoint& A, const MeshPoint& B, int piece) const
    {
        MeshPoint mid = {A.x + 0.5 * (B.x - A.x), A.y + 0.5 * (B.y - A.y)};
        if(piece < 0)
            return mid;
        const InputSegment& s = m.segments[piece];
        const MeshPoint& P = m.points[s.a];
        const MeshPoint& Q = m.points[s.b];
        const bool near_a = dist2(mid, P) <= dist2(mid, Q);
        const int corner = near_a ? s.a : s.b;
        if(corner_degree[corner] < 2)
            return mid;
        const MeshPoint& C = near_a ? P : Q;
        const MeshPoint& D = near_a ? Q : P;
        const double da = std::sqrt(dist2(A, C)), db = std::sqrt(dist2(B, C));
        const double lo = std::min(da, db), hi = std::max(da, db);
        const double d = nearest_power_of_two((lo + hi) / 2);
        if(!(d > lo + 0.25 * (hi - lo) && d < hi - 0.25 * (hi - lo)))
            return mid;
        const double t = d / std::sqrt(dist2(C, D));
        MeshPoint out = {C.x + t * (D.x - C.x), C.y + t * (D.y - C.y)};
        return out;
    }

    // Splits the segment on side i of triangle t. Returns false when the
    // piece is too short to split or the split point cannot be placed.
    bool split_segment(int t, int i)
    {
        const MeshTri& T = m.tris[t];
        const int a = T.v[i], bb = T.v[next3(i)];
        const MeshPoint A = m.points[a], B = m.points[bb];
        const double len2 = dist2(A, B);
        if(len2 < 4 * c.floor2)
            return false;
        const int piece = pieces.piece_of(a, bb);
        const MeshPoint M = split_point(A, B, piece);
        if((M.x == A.x && M.y == A.y) || (M.x == B.x && M.y == B.y))
            return false;
        if(!mesh_edit.build_cavity(M, t, T.nbr[i], a, bb) || crowds_rim(M))
            return false;
        insert(add_vertex(M, piece), a, bb);
        return true;
    }

    void process_segment(const SegKey& k)
    {
        if(k.t >= static_cast<int>(m.tris.size()) || !m.tris[k.t].alive)
            return;
        const MeshTri& T = m.tris[k.t];
        const int i = side_of(T, k.a, k.b);
        if(i < 0 || !(T.seg >> i & 1))
            return;
        const MeshPoint& A = m.points[k.a];
        const MeshPoint& B = m.points[k.b];
        bool still = encroached_by_vertex(A, B, m.points[T.v[prev3(i)]]);
        const int nb = T.nbr[i];
        if(!still && nb >= 0)
        {
            const MeshTri& N = m.tris[nb];
            const int j = side_of(N, k.b, k.a);
            still = j >= 0 && encroached_by_vertex(A, B, m.points[N.v[prev3(j)]]);
        }
        if(!still || !budget_left())
            return;
        split_segment(k.t, i);
    }

    void process_triangle(const TriKey& k)
    {
        const MeshTri& T = m.tris[k.t];
        const Judgement q = c.judge(m, T);
        if(!q.to_fix() || !budget_left())
            return;
        const MeshPoint p = insertion_point(T, q.shape);
        if(!std::isfinite(p.x) || !std::isfinite(p.y))
        {
            m.left_alone[k.t] = 1;
            return;
        }
        const Location loc = mesh_edit.locate(p, k.t);
        if(loc.kind == LOST || loc.kind == ON_VERTEX)
        {
            m.left_alone[k.t] = 1;
            return;
        }
        if(loc.kind == BLOCKED ||
           (loc.kind == ON_SIDE && (m.tris[loc.t].seg >> loc.side & 1)))
        {
            if(split_segment(loc.t, loc.side))
                requeue(k);
            else
                m.left_alone[k.t] = 1;
            return;
        }
        const int seed1 = loc.kind == ON_SIDE ? m.tris[loc.t].nbr[loc.side] : -1;
        if(!mesh_edit.build_cavity(p, loc.t, seed1, -1, -1))
        {
            m.left_alone[k.t] = 1;
            return;
        }
        for(const RimSide& rs : mesh_edit.rim())
            if(rs.seg && encroaches(m.points[rs.u], m.points[rs.w], p))
            {
                if(split_segment(rs.inner, rs.side))
                    requeue(k);
                else
                    m.left_alone[k.t] = 1;
                return;
            }
        if(crowds_rim(p))
        {
            m.left_alone[k.t] = 1;
            return;
        }
        insert(add_vertex(p, -1), -1, -1);
    }

    // Whether p lies closer than the size floor to a vertex of its cavity's
    // rim, among which is its nearest neighbour once inserted. No vertex is
    // ever added there, so every vertex keeps a disc of the floor's radius
    // free of others: the number of vertices is bounded and refinement ends,
    // whatever the input.
    bool crowds_rim(const MeshPoint& p) const
    {
        for(const RimSide& rs : mesh_edit.rim())
            if(dist2(m.points[rs.u], p) < c.floor2)
                return true;
        return false;
    }
};

} // namespace

RefineOutcome refine_mesh(RefineMesh& mesh, const RefineBounds& bounds)
{
    Refiner r(mesh, bounds);
    return r.run();
}

} // namespace korvane
