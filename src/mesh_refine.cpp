#include "mesh_refine.h"
#include "mesh_geometry.h"
#include "mesh_triangles.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The bin of x > 0 among two per power of two: 2 e, plus 1 when m >=
// 1/sqrt(2), for x = m 2^e with m in [0.5, 1) (frexp's e), i.e. when the
// significand 1.f of a normal number is at least sqrt(2) (that double's bits).
// Read from its bits when x is a normal number (the library call costs more
// than the rest of queueing a triangle).
int half_binary_exponent(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    if(biased == 0 || biased == 0x7ff)
    {
        int e;
        std::frexp(x, &e);
        return 2 * e;
    }
    const std::uint64_t sqrt2_fraction = 0x6a09e667f3bcdULL;
    return 2 * (biased - 1022) + ((bits & 0xfffffffffffffULL) >= sqrt2_fraction ? 1 : 0);
}

class Refiner
{
public:
    Refiner(RefineMesh& mesh, const RefineBounds& bounds)
        : m(mesh), b(bounds), c(bounds, mesh),
          off_factor(c.angle ? offcentre_factor(c.cos_angle) : 0),
          lens_cos2(c.angle && 2 * c.cos2 - 1 > 0 ? (2 * c.cos2 - 1) * (2 * c.cos2 - 1) : 0),
          mesh_edit(mesh), pieces(mesh), n_steiner(0), budget_ran_out(false),
          buckets(N_BUCKETS), lowest(N_BUCKETS), seg_head(0)
    {
        m.on_segment.resize(m.points.size(), -1);
        m.left_alone.assign(m.tris.size(), 0);
        m.judged.assign(m.tris.size(), 0);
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
            if(seg_head < seg_queue.size())
            {
                const SegKey k = seg_queue[seg_head++];
                if(seg_head == seg_queue.size())
                {
                    seg_queue.clear();
                    seg_head = 0;
                }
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
    // Bad triangles are taken shortest side first, in bins of a factor of
    // sqrt(2) in the squared length, whatever bound they fail; last in, first
    // out within a bin, so that work stays where the last point went. Bins of
    // a factor of two let a triangle up to sqrt(2) times longer go before the
    // short ones of its bin, and its point before theirs: at 33 degrees that
    // grades the mesh away from short rings with some 5% more vertices. In
    // the unit frame squared sides lie between the size floor's square
    // (2^-80 or more) and 8; bins beyond are clamped.
    static const int MIN_EXPONENT = -127;
    static const int N_BUCKETS = 2 * 136;

    // A bad triangle as queued, with what its judgement gave: a triangle
    // slot holding the same corners when popped is the same triangle (new
    // triangles all have the newest vertex), so it is not judged again.
    struct TriKey
    {
        int t, v0, v1, v2;
        int shortest; // its shortest side
        int bucket;
    };
    struct SegKey
    {
        int t, a, b;
    };

    RefineMesh& m;
    const RefineBounds& b;
    const Criteria c;
    const double off_factor; // of the off-centre (mesh_geometry.h); 0 without an angle bound
    const double lens_cos2;  // cos^2 of the apex angle bounding a segment's lens; 0: its circle
    CavityInserter mesh_edit;
    const SegmentPieces pieces;
    long long n_steiner;
    bool budget_ran_out;
    std::vector<std::vector<TriKey> > buckets;
    int lowest;
    // first in, first out: taken from seg_head on, emptied once all are taken
    std::vector<SegKey> seg_queue;
    std::size_t seg_head;

    bool budget_left()
    {
        if(static_cast<double>(n_steiner) < b.max_steiner)
            return true;
        budget_ran_out = true;
        return false;
    }

    // ---- queues ----

    // A vertex encroaches on a segment piece when it lies inside the piece's
    // diametral lens, unless it lies closer to the piece's line than the
    // size floor: a feature that thin is left as it is (splitting for it
    // would need more vertices than the piece is long in floors).
    bool encroached_by_vertex(const MeshPoint& a, const MeshPoint& bb, const MeshPoint& p) const
    {
        if(!in_lens(a, bb, p, lens_cos2))
            return false;
        const double area2 = std::fabs((bb.x - a.x) * (p.y - a.y) - (bb.y - a.y) * (p.x - a.x));
        return area2 * area2 >= c.floor2 * dist2(a, bb);
    }

    // The same for the piece (a, bb) and vertex p, except that a vertex on
    // the other side of a thin wedge never encroaches: splitting for it
    // would go on until the pieces are as short as the wedge is wide.
    bool encroached(int a, int bb, int p) const
    {
        return encroached_by_vertex(m.points[a], m.points[bb], m.points[p]) &&
               !c.wedges.on_other_side(m, pieces.piece_of(a, bb), p);
    }

    void check_new_triangle(int t)
    {
        const MeshTri& T = m.tris[t];
        queue_if_bad(t, T, c.judge(m, T));
    }

    // The same for a triangle (u, w, pv) of the fan just made: its sides to
    // pv are the offsets of u and w from pv's point.
    void check_fan_triangle(int t)
    {
        const MeshTri& T = m.tris[t];
        const MeshPoint& u = m.points[T.v[0]];
        const MeshPoint& w = m.points[T.v[1]];
        const Lifted& U = mesh_edit.lifted_from_point(T.v[0]);
        const Lifted& W = mesh_edit.lifted_from_point(T.v[1]);
        const double ax = u.x - w.x, ay = u.y - w.y;
        queue_if_bad(t, T, c.judge(m, T, ax, ay, -U.x, -U.y, ax * ax + ay * ay, W.lift, U.lift));
    }

    void queue_if_bad(int t, const MeshTri& T, const Judgement& q)
    {
        m.judged[t] = q.packed();
        if(T.seg)
            queue_encroached(t);
        if(!q.to_fix())
            return;
        const int e = half_binary_exponent(q.shortest_len2);
        const int bucket = std::max(0, std::min(N_BUCKETS - 1, e - 2 * MIN_EXPONENT));
        TriKey k = {t, T.v[0], T.v[1], T.v[2], q.shape.shortest, bucket};
        push_bad(k);
    }

    void queue_encroached(int t)
    {
        const MeshTri& T = m.tris[t];
        for(int i = 0; i < 3; ++i)
            if((T.seg >> i & 1) && encroached(T.v[i], T.v[next3(i)], T.v[prev3(i)]))
            {
                SegKey k = {t, T.v[i], T.v[next3(i)]};
                seg_queue.push_back(k);
            }
    }

    void push_bad(const TriKey& k)
    {
        std::vector<TriKey>& q = buckets[k.bucket];
        // a bin in use soon holds hundreds: room for them at once rather
        // than through a chain of doublings
        if(q.capacity() == 0)
            q.reserve(256);
        q.push_back(k);
        lowest = std::min(lowest, k.bucket);
    }

    // Whether the queued triangle is still in the mesh. Most are not (a later
    // cavity took them): one branch on all four tests, as it cannot be
    // predicted.
    bool still_there(const TriKey& k) const
    {
        const MeshTri& T = m.tris[k.t];
        return (static_cast<int>(T.alive) & (T.v[0] == k.v0) & (T.v[1] == k.v1) & (T.v[2] == k.v2)) != 0;
    }

    bool pop_bad(TriKey& k)
    {
        while(lowest < N_BUCKETS)
        {
            std::vector<TriKey>& q = buckets[lowest];
            if(q.empty())
            {
                ++lowest;
                continue;
            }
            k = q.back();
            q.pop_back();
            if(still_there(k))
                return true;
        }
        return false;
    }

    void requeue(const TriKey& k)
    {
        if(still_there(k))
        {
            queue_encroached(k.t);
            push_bad(k);
        }
    }

    // ---- points ----

    MeshPoint insertion_point(const MeshTri& T, int j) const
    {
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
            check_fan_triangle(t);
    }

    int add_vertex(const MeshPoint& p, int on_seg)
    {
        m.points.push_back(p);
        m.on_segment.push_back(on_seg);
        ++n_steiner;
        return static_cast<int>(m.points.size()) - 1;
    }

    // Whether triangle t has a segment side other than side i at vertex v:
    // the input angle at v is spanned by that one triangle.
    bool corner_spanned(int t, int i, int v) const
    {
        const MeshTri& T = m.tris[t];
        for(int j = 0; j < 3; ++j)
            if(j != i && (T.seg >> j & 1) && (T.v[j] == v || T.v[next3(j)] == v))
                return true;
        return false;
    }

    // Where to split segment side i of triangle t: at its middle, or, when a
    // triangle on either side spans the angle between it and another segment
    // at one end, at the power-of-two distance from that end that splits it
    // between a third and two thirds. Sides ending at such a corner start at
    // it or at an earlier power-of-two split, so pieces of all the segments
    // meeting at a corner are split on the same shells around it, and a
    // corner sharper than the angle bound stops drawing vertices once they
    // are in place.
    MeshPoint split_point(int t, int i) const
    {
        const MeshTri& T = m.tris[t];
        const int a = T.v[i], bb = T.v[next3(i)];
        const MeshPoint& A = m.points[a];
        const MeshPoint& B = m.points[bb];
        bool at_a = corner_spanned(t, i, a), at_b = corner_spanned(t, i, bb);
        const int nb = T.nbr[i];
        const int j = nb >= 0 ? side_of(m.tris[nb], bb, a) : -1;
        if(j >= 0)
        {
            at_a = at_a || corner_spanned(nb, j, a);
            at_b = at_b || corner_spanned(nb, j, bb);
        }
        double split = 0.5;
        if(at_a || at_b)
        {
            const double len = std::sqrt(dist2(A, B));
            double d = nearest_power_of_two(len / 2);
            while(len > 3 * d)
                d *= 2;
            while(len < 1.5 * d)
                d *= 0.5;
            split = at_b ? 1 - d / len : d / len;
        }
        if(c.sphere && !(at_a || at_b))
            return sphere_midpoint(A, B);
        MeshPoint out = {A.x + split * (B.x - A.x), A.y + split * (B.y - A.y)};
        return out;
    }

    // On the sphere the middle of a segment piece is the image of its great
    // circle's middle (the normalised sum of its ends), not the middle of the
    // images, so that pieces stay on their arcs.
    MeshPoint sphere_midpoint(const MeshPoint& A, const MeshPoint& B) const
    {
        const double s = std::sqrt(c.unscale2); // a power of two: exact
        const double ax = A.x * s, ay = A.y * s, bx = B.x * s, by = B.y * s;
        const double ra = ax * ax + ay * ay + 1, rb = bx * bx + by * by + 1;
        const double sx = 2 * ax / ra + 2 * bx / rb;
        const double sy = 2 * ay / ra + 2 * by / rb;
        const double sz = (ra - 2) / ra + (rb - 2) / rb;
        const double xy2 = sx * sx + sy * sy;
        const double len = std::sqrt(xy2 + sz * sz);
        // the image of S / |S| is S_xy / (|S| - S_z), written without
        // cancellation on either side
        double f = sz > 0 ? (len + sz) / xy2 : 1 / (len - sz);
        if(!(f > 0 && f < HUGE_VAL)) // the ends are antipodes or one is the pole
            f = 0;
        MeshPoint out = {sx * f / s, sy * f / s};
        if(f == 0)
        {
            out.x = 0.5 * (A.x + B.x);
            out.y = 0.5 * (A.y + B.y);
        }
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
        const MeshPoint M = split_point(t, i);
        if((M.x == A.x && M.y == A.y) || (M.x == B.x && M.y == B.y))
            return false;
        if(!mesh_edit.build_cavity(M, t, T.nbr[i], a, bb) || crowds_rim())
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
        bool still = encroached(k.a, k.b, T.v[prev3(i)]);
        const int nb = T.nbr[i];
        if(!still && nb >= 0)
        {
            const MeshTri& N = m.tris[nb];
            const int j = side_of(N, k.b, k.a);
            still = j >= 0 && encroached(k.a, k.b, N.v[prev3(j)]);
        }
        if(!still || !budget_left())
            return;
        split_segment(k.t, i);
    }

    void process_triangle(const TriKey& k)
    {
        const MeshTri& T = m.tris[k.t];
        if(!budget_left())
            return;
        const MeshPoint p = insertion_point(T, k.shortest);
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
            if(rs.seg &&
               in_lens(mesh_edit.lifted_from_point(rs.u), mesh_edit.lifted_from_point(rs.w), lens_cos2))
            {
                if(split_segment(rs.inner, rs.side))
                    requeue(k);
                else
                    m.left_alone[k.t] = 1;
                return;
            }
        if(crowds_rim())
        {
            m.left_alone[k.t] = 1;
            return;
        }
        insert(add_vertex(p, -1), -1, -1);
    }

    // Whether the last cavity's point lies closer than the size floor to a
    // vertex of its rim, among which is its nearest neighbour once inserted.
    // No vertex is ever added there, so every vertex keeps a disc of the
    // floor's radius free of others: the number of vertices is bounded and
    // refinement ends, whatever the input.
    bool crowds_rim() const
    {
        for(const RimSide& rs : mesh_edit.rim())
            if(mesh_edit.lifted_from_point(rs.u).lift < c.floor2)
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
