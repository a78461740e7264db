#include "mesh_delaunay.h"
#include "mesh_result.h"
#include "routines.h"
#include "mesh_geometry.h"
#include "mesh_triangles.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace korvane
{

namespace
{

typedef CDT::V2d<double> Point;

// The index of grid cell (x, y) along a Hilbert curve through a 2^bits grid.
// Level by level from the top: the quadrant as the curve's current frame
// sees it (the frame is the grid swapped about its diagonal and/or turned
// half round), then the frame for the quadrant's own curve. No branches.
std::uint64_t hilbert_index(std::uint32_t x, std::uint32_t y, int bits)
{
    std::uint64_t d = 0;
    std::uint32_t swapped = 0, turned = 0;
    for(int level = bits - 1; level >= 0; --level)
    {
        const std::uint32_t xb = (x >> level) & 1, yb = (y >> level) & 1;
        const std::uint32_t differ = (xb ^ yb) & swapped;
        const std::uint32_t qx = xb ^ differ ^ turned, qy = yb ^ differ ^ turned;
        d = (d << 2) | ((3 * qx) ^ qy);
        const std::uint32_t lower = qy ^ 1;
        turned ^= lower & qx;
        swapped ^= lower;
    }
    return d;
}

// How many times in a row a fair coin, read from the bits of h, comes up 1.
int run_of_ones(std::uint64_t h, int most)
{
#if defined(__GNUC__)
    const int r = ~h ? __builtin_ctzll(~h) : 64;
    return r < most ? r : most;
#else
    int r = 0;
    while(r < most && (h >> r & 1))
        ++r;
    return r;
#endif
}

std::uint64_t mix(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

const int max_round = 31;

// Stable sort of keys by their bits from `low` up (least significant digit
// first, 11 bits a pass).
void radix_sort(std::vector<std::uint64_t>& keys, int low, int high)
{
    std::vector<std::uint64_t> other(keys.size());
    const int digit = 11;
    for(int shift = low; shift < high; shift += digit)
    {
        std::vector<std::size_t> count((1u << digit) + 1, 0);
        const std::uint64_t mask = (1u << digit) - 1;
        for(std::uint64_t k : keys)
            ++count[((k >> shift) & mask) + 1];
        for(std::size_t d = 1; d < count.size(); ++d)
            count[d] += count[d - 1];
        for(std::uint64_t k : keys)
            other[count[(k >> shift) & mask]++] = k;
        keys.swap(other);
    }
}

// Sorts idx[first, last) along a Hilbert curve through a grid over the
// bounding box of those points; the points of a cell that holds many are
// sorted again in their own box, so that clustered points get as fine an
// order as spread ones. Ties keep their order.
void hilbert_sort(const PointList& points, std::vector<int>& idx, std::size_t first, std::size_t last)
{
    const std::size_t m = last - first;
    if(m < 2)
        return;
    Box b = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    for(std::size_t k = first; k < last; ++k)
    {
        const Point& q = points[idx[k]];
        b.xmin = std::min(b.xmin, q.x);
        b.xmax = std::max(b.xmax, q.x);
        b.ymin = std::min(b.ymin, q.y);
        b.ymax = std::max(b.ymax, q.y);
    }
    const double extent = std::max(b.xmax - b.xmin, b.ymax - b.ymin);
    const int bits = 16;
    const double cells = 65536;
    const double scale = cells / extent;
    if(!(extent > 0) || !(scale < HUGE_VAL))
        return; // all at one place
    // key: curve position, then place in the range
    std::vector<std::uint64_t> keys(m);
    for(std::size_t k = 0; k < m; ++k)
    {
        const Point& q = points[idx[first + k]];
        const double gx = std::min((q.x - b.xmin) * scale, cells - 1);
        const double gy = std::min((q.y - b.ymin) * scale, cells - 1);
        keys[k] = hilbert_index(static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy), bits) << 32 |
                  static_cast<std::uint64_t>(k);
    }
    if(m > 2048)
        radix_sort(keys, 32, 64);
    else
        std::sort(keys.begin(), keys.end());
    std::vector<int> sorted(m);
    for(std::size_t k = 0; k < m; ++k)
        sorted[k] = idx[first + (keys[k] & 0xffffffffu)];
    std::copy(sorted.begin(), sorted.end(), idx.begin() + first);
    const std::size_t crowded = 16;
    for(std::size_t k = 0; k < m;)
    {
        std::size_t end = k + 1;
        while(end < m && keys[end] >> 32 == keys[k] >> 32)
            ++end;
        if(end - k > crowded)
            hilbert_sort(points, idx, first + k, first + end);
        k = end;
    }
}

// The insertion order: rounds of a biased randomised order (round r holds
// about half the points of round r + 1; the round of a point comes from a
// fixed hash of its index, so the order is the same on every run), each round
// along the Hilbert curve. Walks stay short, and no input order can make the
// cavities grow with n.
std::vector<int> insertion_order(const PointList& points)
{
    const std::size_t n = points.size();
    std::vector<unsigned char> round(n);
    std::vector<std::size_t> start(max_round + 2, 0);
    for(std::size_t i = 0; i < n; ++i)
    {
        round[i] = static_cast<unsigned char>(max_round - run_of_ones(mix(i), max_round));
        ++start[round[i] + 1];
    }
    for(int r = 1; r <= max_round + 1; ++r)
        start[r] += start[r - 1];
    std::vector<int> order(n);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for(std::size_t i = 0; i < n; ++i)
        order[fill[round[i]]++] = static_cast<int>(i);
    for(int r = 0; r <= max_round; ++r)
        hilbert_sort(points, order, start[r], start[r + 1]);
    return order;
}

// q lies strictly between a and b, given that the three are collinear.
bool strictly_between(const Point& a, const Point& b, const Point& q)
{
    if(a.x != b.x)
        return (a.x < q.x && q.x < b.x) || (b.x < q.x && q.x < a.x);
    return (a.y < q.y && q.y < b.y) || (b.y < q.y && q.y < a.y);
}

struct RimEdge
{
    int u, w;  // the cavity's side, counter-clockwise around the cavity
    int outer; // the side across it (a side code, see Tri)
};

// Triangle: corners counter-clockwise; nb[i] is the code 4 t' + j of the
// side across side i (from corner i to the next): side j of triangle t'. A
// ghost triangle has the vertex at infinity (index n) as corner 2; its side 0
// is a side of the hull, the real triangles on its right. One triangle fills
// half a cache line.
struct Tri
{
    int v[3];
    int nb[3];
    std::uint32_t stamp; // 2 epoch: in the cavity; 2 epoch + 1: tested, outside
    int unused;
};

class Builder
{
public:
    explicit Builder(const std::vector<Point>& sorted)
        : p(sorted), ghost(static_cast<int>(sorted.size())), epoch(0), last(0)
    {
        const std::size_t n = sorted.size();
        tris.reserve(2 * n + 2); // a triangulation of the sphere with n + 1 vertices
        start_at.assign(n + 1, 0);
    }

    // The first triangle (a, b, c counter-clockwise) and the three ghosts
    // across its sides.
    void start(int a, int b, int c)
    {
        const Tri first[] = {{{a, b, c}, {4, 8, 12}, 0, 0},
                             {{b, a, ghost}, {0, 14, 9}, 0, 0},
                             {{c, b, ghost}, {1, 6, 13}, 0, 0},
                             {{a, c, ghost}, {2, 10, 5}, 0, 0}};
        tris.assign(first, first + 4);
        last = 0;
    }

    // Inserts point q; returns -1, or the vertex q coincides with.
    int insert(int q)
    {
        const int seed = locate(q);
        if(seed < 0)
            return -seed - 1;
        build_cavity(q, seed);
        fill_cavity(q);
        return -1;
    }

    bool is_ghost(int t) const
    {
        return tris[t].v[2] == ghost;
    }

    std::vector<Tri> tris;

private:
    const std::vector<Point>& p;
    const int ghost;
    std::uint32_t epoch;
    std::vector<int> start_at; // per vertex: side code of (q, u) in the new triangle from u
    std::vector<int> cavity;
    std::vector<RimEdge> rim;
    int last; // a real triangle made by the last insertion

    Tri& side_tri(int code)
    {
        return tris[code >> 2];
    }

    bool conflicts(const Tri& T, const Point& q) const
    {
        const int* c = T.v;
        if(c[2] == ghost)
        {
            // the ghost's "circle": the open half-plane beyond the hull side,
            // and the open side itself
            const double o = orient(p[c[0]], p[c[1]], q);
            return o > 0 || (o == 0 && strictly_between(p[c[0]], p[c[1]], q));
        }
        const Point &a = p[c[0]], &b = p[c[1]], &d = p[c[2]];
        return predicates::incircle(a.x, a.y, b.x, b.y, d.x, d.y, q.x, q.y) > 0;
    }

    // Visibility walk from the last insertion's triangle: the real triangle
    // holding q (inside or on its sides), or the ghost beyond the hull side
    // it crossed. -1 - vertex when q is at a vertex.
    int locate(int qi)
    {
        const Point& q = p[qi];
        int t = last;
        int from = -1;
        const std::size_t limit = tris.size() + 16;
        for(std::size_t step = 0; step < limit; ++step)
        {
            const int* c = tris[t].v;
            int zeros = 0, exit = -1;
            for(int i = 0; i < 3; ++i)
            {
                if(i == from)
                    continue;
                const double o = orient(p[c[i]], p[c[next3(i)]], q);
                if(o < 0)
                {
                    exit = i;
                    break;
                }
                if(o == 0)
                    ++zeros;
            }
            if(exit < 0)
            {
                if(zeros < 2)
                    return t;
                for(int i = 0; i < 3; ++i)
                    if(p[c[i]].x == q.x && p[c[i]].y == q.y)
                        return -c[i] - 1;
                return t;
            }
            const int code = tris[t].nb[exit];
            t = code >> 2;
            from = code & 3;
            if(is_ghost(t))
                return t;
        }
        // not reached: a visibility walk in a Delaunay triangulation ends
        throw std::runtime_error("point location failed in the Delaunay triangulation");
    }

    void build_cavity(int qi, int seed)
    {
        const Point& q = p[qi];
        ++epoch;
        const std::uint32_t in = 2 * epoch, out = in + 1;
        cavity.clear();
        rim.clear();
        tris[seed].stamp = in;
        cavity.push_back(seed);
        for(std::size_t k = 0; k < cavity.size(); ++k)
        {
            const int t = cavity[k];
            for(int i = 0; i < 3; ++i)
            {
                const int code = tris[t].nb[i];
                Tri& O = side_tri(code);
                if(O.stamp == in)
                    continue;
                if(O.stamp != out)
                {
                    if(conflicts(O, q))
                    {
                        O.stamp = in;
                        cavity.push_back(code >> 2);
                        continue;
                    }
                    O.stamp = out;
                }
                const RimEdge e = {tris[t].v[i], tris[t].v[next3(i)], code};
                rim.push_back(e);
            }
        }
    }

    // The fan from q to the rim, in the cavity's slots and new ones; a new
    // ghost triangle keeps the vertex at infinity as corner 2.
    void fill_cavity(int q)
    {
        const std::size_t k = cavity.size();
        for(std::size_t j = 0; j < rim.size(); ++j)
        {
            const RimEdge& e = rim[j];
            int t;
            if(j < k)
                t = cavity[j];
            else
            {
                t = static_cast<int>(tris.size());
                tris.push_back(Tri());
            }
            // corners (u, w, q) turned so that the ghost, if any, comes last
            const int turn = e.u == ghost ? 1 : e.w == ghost ? 2 : 0;
            const int corners[] = {e.u, e.w, q};
            Tri& T = tris[t];
            for(int i = 0; i < 3; ++i)
                T.v[i] = corners[(i + turn) % 3];
            const int rim_side = (3 - turn) % 3;
            T.nb[rim_side] = e.outer;
            side_tri(e.outer).nb[e.outer & 3] = 4 * t + rim_side;
            start_at[e.u] = 4 * t + prev3(rim_side);
            if(turn == 0)
                last = t;
        }
        for(std::size_t j = 0; j < rim.size(); ++j)
        {
            const RimEdge& e = rim[j];
            const int mine = start_at[e.u];                  // side (q, u) of this triangle
            const int wq = (mine & ~3) + prev3(mine & 3);    // its side (w, q)
            const int theirs = start_at[e.w];                // side (q, w) of the next one
            side_tri(wq).nb[wq & 3] = theirs;
            side_tri(theirs).nb[theirs & 3] = wq;
        }
    }
};

// Two points of a collinear set at the same place (sorted by x, then y).
DelaunayPoints collinear_result(const PointList& points)
{
    std::vector<int> order(points.size());
    for(std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&points](int a, int b) {
        const Point &pa = points[a], &pb = points[b];
        return pa.x < pb.x || (pa.x == pb.x && (pa.y < pb.y || (pa.y == pb.y && a < b)));
    });
    DelaunayPoints r = {DELAUNAY_COLLINEAR, std::vector<int>(), -1, -1};
    for(std::size_t i = 1; i < order.size(); ++i)
    {
        const Point &a = points[order[i - 1]], &b = points[order[i]];
        if(a.x == b.x && a.y == b.y)
        {
            r.status = DELAUNAY_DUPLICATE;
            r.first = std::min(order[i - 1], order[i]);
            r.second = std::max(order[i - 1], order[i]);
            return r;
        }
    }
    return r;
}

} // namespace

DelaunayPoints delaunay_points(const PointList& points)
{
    const int n = static_cast<int>(points.size());
    if(n < 3)
        return collinear_result(points);
    const std::vector<int> order = insertion_order(points);
    std::vector<Point> sorted(n);
    for(int i = 0; i < n; ++i)
        sorted[i] = points[order[i]];

    int third = 2;
    double turn = 0;
    for(; third < n; ++third)
        if((turn = orient(sorted[0], sorted[1], sorted[third])) != 0)
            break;
    if(third == n)
        return collinear_result(points);

    Builder mesh(sorted);
    if(turn > 0)
        mesh.start(0, 1, third);
    else
        mesh.start(0, third, 1);
    for(int i = 2; i < n; ++i)
    {
        if(i == third)
            continue;
        const int at = mesh.insert(i);
        if(at >= 0)
        {
            DelaunayPoints r = {DELAUNAY_DUPLICATE, std::vector<int>(),
                                std::min(order[at], order[i]), std::max(order[at], order[i])};
            return r;
        }
    }

    DelaunayPoints r = {DELAUNAY_DONE, std::vector<int>(), -1, -1};
    r.corners.reserve(3 * (2 * static_cast<std::size_t>(n)));
    for(const Tri& t : mesh.tris)
        if(t.v[2] != n)
            for(int c = 0; c < 3; ++c)
                r.corners.push_back(order[t.v[c]]);
    return r;
}

} // namespace korvane

using namespace korvane;

Rcpp::List cpp_delaunay_points(Rcpp::NumericMatrix points)
{
    const int n = points.nrow();
    if(n < 3)
        Rcpp::stop("Need at least 3 points for triangulation");
    if(points.ncol() != 2)
        Rcpp::stop("points must be an N x 2 matrix");
    // side codes 4 t + i of up to 2 n + 2 triangles fit an int
    if(n > (INT_MAX - 64) / 8)
        Rcpp::stop("points: at most " + std::to_string((INT_MAX - 64) / 8) + " rows can be triangulated");
    const PointList point_list = read_points(points);
    const CdtFrame frame = cdt_frame(point_list);
    const DelaunayPoints d =
        delaunay_points(frame.exponent != 0 ? to_cdt(point_list, frame) : point_list);
    if(d.status == DELAUNAY_DUPLICATE)
        Rcpp::stop("points: rows " + std::to_string(d.first + 1) + " and " +
                   std::to_string(d.second + 1) + " are the same point");
    // Without a triangle (all points on one line) the mesh is empty.
    const int nv = d.status == DELAUNAY_DONE ? n : 0;
    Rcpp::NumericMatrix vertices(nv, 2);
    if(nv > 0)
        std::copy(points.begin(), points.begin() + 2 * static_cast<R_xlen_t>(n), vertices.begin());
    const int nt = static_cast<int>(d.corners.size() / 3);
    Rcpp::IntegerMatrix triangles(nt, 3);
    for(int t = 0; t < nt; ++t)
        for(int c = 0; c < 3; ++c)
            triangles[t + static_cast<R_xlen_t>(nt) * c] = d.corners[3 * t + c] + 1;
    Rcpp::List result = mesh_result_list(vertices, triangles);
    result["n_input_points"] = n;
    return result;
}
