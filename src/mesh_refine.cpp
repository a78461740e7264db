#include "mesh_refine.h"
#include "exact_trig.h"

#include <Rcpp.h>
#include <CDT.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace korvane
{

namespace
{

inline int next3(int i)
{
    return i == 2 ? 0 : i + 1;
}
inline int prev3(int i)
{
    return i == 0 ? 2 : i - 1;
}

inline double orient(const MeshPoint& a, const MeshPoint& b, const MeshPoint& c)
{
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

inline double dist2(const MeshPoint& a, const MeshPoint& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// p lies strictly inside the circle with diameter ab.
inline bool encroaches(const MeshPoint& a, const MeshPoint& b, const MeshPoint& p)
{
    return (a.x - p.x) * (b.x - p.x) + (a.y - p.y) * (b.y - p.y) < 0;
}

inline std::uint64_t edge_key(int a, int b)
{
    if(a > b)
        std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
}

// The bounds in the form the tests need them, computed once.
struct Criteria
{
    bool angle;
    double cos2;        // cos^2 of the angle bound
    double off_factor;  // distance of the off-centre from the shortest side, per its length
    double area[2];
    double edge2[2];
    double floor2;

    explicit Criteria(const RefineBounds& b)
    {
        angle = b.min_angle_deg > 0;
        const double c = exact_trig::cos_radians(b.min_angle_deg * M_PI / 180);
        cos2 = c * c;
        off_factor = angle ? 0.475 * std::sqrt((1 + c) / (1 - c)) : 0;
        for(int r = 0; r < 2; ++r)
        {
            area[r] = b.max_area[r];
            edge2[r] = b.max_edge[r] * b.max_edge[r];
        }
        floor2 = b.shortest_length * b.shortest_length;
    }
};

struct Shape
{
    double len2[3]; // side i = (v[i], v[i+1])
    int shortest;
};

inline Shape shape_of(const RefineMesh& m, const MeshTri& t)
{
    Shape s;
    for(int i = 0; i < 3; ++i)
        s.len2[i] = dist2(m.points[t.v[i]], m.points[t.v[next3(i)]]);
    s.shortest = 0;
    if(s.len2[1] < s.len2[s.shortest])
        s.shortest = 1;
    if(s.len2[2] < s.len2[s.shortest])
        s.shortest = 2;
    return s;
}

// cos of the smallest angle (opposite the shortest side).
inline double smallest_angle_cos(const Shape& s)
{
    const int j = s.shortest;
    const double a2 = s.len2[j], b2 = s.len2[next3(j)], c2 = s.len2[prev3(j)];
    const double den = 2 * std::sqrt(b2 * c2);
    return den > 0 ? (b2 + c2 - a2) / den : 1;
}

unsigned failures_of(const RefineMesh& m, const Criteria& c, const MeshTri& t, const Shape& s)
{
    unsigned f = 0;
    if(c.angle)
    {
        const int j = s.shortest;
        const double a2 = s.len2[j], b2 = s.len2[next3(j)], c2 = s.len2[prev3(j)];
        const double num = b2 + c2 - a2;
        if(num > 0 && num * num > 4 * c.cos2 * b2 * c2)
            f |= FAILS_ANGLE;
    }
    const MeshPoint& p0 = m.points[t.v[0]];
    const MeshPoint& p1 = m.points[t.v[1]];
    const MeshPoint& p2 = m.points[t.v[2]];
    const double area =
        0.5 * ((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x));
    if(area > c.area[t.region])
        f |= FAILS_AREA;
    const double longest = std::max(s.len2[0], std::max(s.len2[1], s.len2[2]));
    if(longest > c.edge2[t.region])
        f |= FAILS_EDGE;
    return f;
}

bool excused_by_shape(const RefineMesh& m, const Criteria& c, const MeshTri& t, const Shape& s)
{
    const int j = s.shortest;
    if(s.len2[j] < c.floor2)
        return true;
    // The smallest angle, at the corner opposite side j, lies between the
    // sides next3(j) and prev3(j).
    if((t.seg >> next3(j) & 1) && (t.seg >> prev3(j) & 1))
        return true;
    const int y = t.v[j], z = t.v[next3(j)];
    const int sy = m.on_segment[y], sz = m.on_segment[z];
    if(sy < 0 || sz < 0 || sy == sz)
        return false;
    const InputSegment& a = m.segments[sy];
    const InputSegment& b = m.segments[sz];
    int corner = -1;
    if(a.a == b.a || a.a == b.b)
        corner = a.a;
    else if(a.b == b.a || a.b == b.b)
        corner = a.b;
    if(corner < 0)
        return false;
    const double d1 = dist2(m.points[y], m.points[corner]);
    const double d2 = dist2(m.points[z], m.points[corner]);
    return d1 > 0.999 * d2 && d1 < 1.001 * d2;
}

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

class Refiner
{
public:
    Refiner(RefineMesh& mesh, const RefineBounds& bounds)
        : m(mesh), b(bounds), c(bounds), epoch(0), n_steiner(0), budget_ran_out(false),
          buckets(N_BUCKETS), lowest(N_BUCKETS)
    {
        for(std::size_t t = 0; t < m.tris.size(); ++t)
            if(!m.tris[t].alive)
                free_slots.push_back(static_cast<int>(t));
        corner_degree.assign(m.n_input, 0);
        for(std::size_t s = 0; s < m.segments.size(); ++s)
        {
            input_piece[edge_key(m.segments[s].a, m.segments[s].b)] = static_cast<int>(s);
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
    Criteria c;
    std::vector<int> free_slots;
    std::vector<int> mark;
    std::vector<int> fan_mark;
    std::vector<int> fan_at;
    int epoch;
    long long n_steiner;
    bool budget_ran_out;
    std::vector<std::deque<TriKey> > buckets;
    int lowest;
    std::deque<SegKey> seg_queue;
    std::unordered_map<std::uint64_t, int> input_piece;
    std::vector<int> corner_degree; // input pieces meeting at each input vertex
    std::vector<int> cavity, stack, created;
    std::vector<RimSide> rim;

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
        const Shape s = shape_of(m, T);
        unsigned f = failures_of(m, c, T, s);
        if((f & FAILS_ANGLE) && excused_by_shape(m, c, T, s))
            f &= ~static_cast<unsigned>(FAILS_ANGLE);
        if(!f)
            return;
        int bucket = N_BUCKETS - 1;
        if(f & FAILS_ANGLE)
        {
            const double deg = std::acos(std::min(1.0, smallest_angle_cos(s))) * 180 / M_PI;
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

    // ---- geometry ----

    int side_of(const MeshTri& T, int a, int bb) const
    {
        for(int i = 0; i < 3; ++i)
            if(T.v[i] == a && T.v[next3(i)] == bb)
                return i;
        return -1;
    }

    MeshPoint insertion_point(const MeshTri& T, const Shape& s) const
    {
        const int j = s.shortest;
        const MeshPoint& p = m.points[T.v[j]];
        const MeshPoint& q = m.points[T.v[next3(j)]];
        const MeshPoint& r = m.points[T.v[prev3(j)]];
        const double bx = q.x - p.x, by = q.y - p.y;
        const double cx = r.x - p.x, cy = r.y - p.y;
        const double d = 2 * orient(p, q, r);
        const double B = bx * bx + by * by, C = cx * cx + cy * cy;
        double ux = (cy * B - by * C) / d;
        double uy = (bx * C - cx * B) / d;
        if(c.angle)
        {
            const double ox = 0.5 * bx - c.off_factor * by;
            const double oy = 0.5 * by + c.off_factor * bx;
            if(ox * ox + oy * oy < ux * ux + uy * uy)
            {
                ux = ox;
                uy = oy;
            }
        }
        MeshPoint out = {p.x + ux, p.y + uy};
        return out;
    }

    Location locate(const MeshPoint& p, int t) const
    {
        const long long limit = static_cast<long long>(m.tris.size()) + 16;
        for(long long step = 0; step < limit; ++step)
        {
            const MeshTri& T = m.tris[t];
            int zeros = 0, zero_side = -1, blocked = -1, next = -1;
            const int r = static_cast<int>(step % 3);
            for(int k = 0; k < 3; ++k)
            {
                const int i = (r + k) % 3;
                const double o = orient(m.points[T.v[i]], m.points[T.v[next3(i)]], p);
                if(o < 0)
                {
                    if((T.seg >> i & 1) || T.nbr[i] < 0)
                    {
                        if(blocked < 0)
                            blocked = i;
                    }
                    else if(next < 0)
                        next = T.nbr[i];
                }
                else if(o == 0)
                {
                    ++zeros;
                    zero_side = i;
                }
            }
            if(next >= 0)
            {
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

    void grow_marks()
    {
        if(mark.size() < m.tris.size())
            mark.resize(m.tris.size() * 2, 0);
        if(fan_mark.size() < m.points.size())
        {
            fan_mark.resize(m.points.size() * 2, 0);
            fan_at.resize(m.points.size() * 2, -1);
        }
    }

    // The Bowyer-Watson cavity of p: triangles whose circumcircle holds p,
    // reached from the seeds across sides that are not segments and that
    // p sees from the inside. Returns false when the cavity is not
    // star-shaped from p (p cannot be inserted there).
    bool build_cavity(const MeshPoint& p, int seed0, int seed1, int split_a, int split_b)
    {
        grow_marks();
        ++epoch;
        cavity.clear();
        rim.clear();
        stack.clear();
        stack.push_back(seed0);
        mark[seed0] = epoch;
        if(seed1 >= 0)
        {
            stack.push_back(seed1);
            mark[seed1] = epoch;
        }
        while(!stack.empty())
        {
            const int t = stack.back();
            stack.pop_back();
            cavity.push_back(t);
            const MeshTri& T = m.tris[t];
            for(int i = 0; i < 3; ++i)
            {
                const int u = T.v[i], w = T.v[next3(i)];
                if(split_a >= 0 && ((u == split_a && w == split_b) || (u == split_b && w == split_a)))
                    continue;
                const int nb = T.nbr[i];
                const bool seg = T.seg >> i & 1;
                if(!seg && nb >= 0)
                {
                    if(mark[nb] == epoch)
                        continue;
                    const MeshTri& N = m.tris[nb];
                    const MeshPoint& a = m.points[N.v[0]];
                    const MeshPoint& bb = m.points[N.v[1]];
                    const MeshPoint& cc = m.points[N.v[2]];
                    if(orient(m.points[u], m.points[w], p) > 0 &&
                       predicates::incircle(a.x, a.y, bb.x, bb.y, cc.x, cc.y, p.x, p.y) > 0)
                    {
                        mark[nb] = epoch;
                        stack.push_back(nb);
                        continue;
                    }
                }
                RimSide rs = {t, i, nb, u, w, seg, T.region, T.barrier};
                rim.push_back(rs);
            }
        }
        for(const RimSide& rs : rim)
        {
            if(rs.outer >= 0 && mark[rs.outer] == epoch && !rs.seg)
                return false;
            if(rs.seg && rs.outer >= 0 && mark[rs.outer] == epoch)
                return false;
            if(!(orient(m.points[rs.u], m.points[rs.w], p) > 0))
                return false;
        }
        return true;
    }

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
        return static_cast<int>(m.tris.size()) - 1;
    }

    // Replaces the cavity by the fan of triangles from vertex pv to its rim.
    void fill_cavity(int pv, int split_a, int split_b)
    {
        for(int t : cavity)
        {
            m.tris[t].alive = false;
            free_slots.push_back(t);
        }
        grow_marks();
        created.clear();
        for(const RimSide& rs : rim)
        {
            const int t = new_slot();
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
            m.left_alone[t] = 0;
            fan_mark[rs.u] = epoch;
            fan_at[rs.u] = t;
            created.push_back(t);
            if(rs.outer >= 0)
            {
                MeshTri& N = m.tris[rs.outer];
                const int j = side_of(N, rs.w, rs.u);
                if(j >= 0)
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
        }
        for(int t : created)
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
        const double d = std::ldexp(1.0, static_cast<int>(std::floor(std::log2((lo + hi) / 2) + 0.5)));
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
        int piece = m.on_segment[a] >= 0 ? m.on_segment[a] : m.on_segment[bb];
        if(piece < 0)
        {
            const std::unordered_map<std::uint64_t, int>::const_iterator it =
                input_piece.find(edge_key(a, bb));
            piece = it == input_piece.end() ? -1 : it->second;
        }
        const MeshPoint M = split_point(A, B, piece);
        if((M.x == A.x && M.y == A.y) || (M.x == B.x && M.y == B.y))
            return false;
        if(!build_cavity(M, t, T.nbr[i], a, bb) || crowds_rim(M))
            return false;
        const int pv = add_vertex(M, piece);
        fill_cavity(pv, a, bb);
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
        const Shape s = shape_of(m, T);
        unsigned f = failures_of(m, c, T, s);
        if((f & FAILS_ANGLE) && excused_by_shape(m, c, T, s))
            f &= ~static_cast<unsigned>(FAILS_ANGLE);
        if(!f || !budget_left())
            return;
        const MeshPoint p = insertion_point(T, s);
        if(!std::isfinite(p.x) || !std::isfinite(p.y))
        {
            m.left_alone[k.t] = 1;
            return;
        }
        const Location loc = locate(p, k.t);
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
        if(!build_cavity(p, loc.t, seed1, -1, -1))
        {
            m.left_alone[k.t] = 1;
            return;
        }
        for(const RimSide& rs : rim)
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
        const int pv = add_vertex(p, -1);
        fill_cavity(pv, -1, -1);
    }

    // Whether p lies closer than the size floor to a vertex of its cavity's
    // rim, among which is its nearest neighbour once inserted. No vertex is
    // ever added there, so every vertex keeps a disc of the floor's radius
    // free of others: the number of vertices is bounded and refinement ends,
    // whatever the input.
    bool crowds_rim(const MeshPoint& p) const
    {
        for(const RimSide& rs : rim)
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

unsigned triangle_failures(const RefineMesh& mesh, const RefineBounds& bounds, int t)
{
    const Criteria c(bounds);
    const MeshTri& T = mesh.tris[t];
    return failures_of(mesh, c, T, shape_of(mesh, T));
}

bool triangle_excused(const RefineMesh& mesh, const RefineBounds& bounds, int t)
{
    const Criteria c(bounds);
    const MeshTri& T = mesh.tris[t];
    return excused_by_shape(mesh, c, T, shape_of(mesh, T));
}

} // namespace korvane
