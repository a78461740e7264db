#include "projection_locator.h"

#include "projection_point_tree.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

namespace korvane
{

TriLocator::TriLocator(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
    : n_tri_(triangles.nrow()),
      n_vert_(vertices.nrow()),
      xy_(vertices.begin()),
      tri_(triangles.begin()),
      xmin_(0),
      ymin_(0),
      cell_w_(0),
      cell_h_(0),
      nx_(1),
      ny_(1)
{
    corners_.resize(n_tri_ > 0 ? n_tri_ : 0);
    for(int t = 0; t < n_tri_; ++t)
        for(int k = 0; k < 3; ++k)
        {
            corners_[t].x[k] = x(vertex(t, k));
            corners_[t].y[k] = y(vertex(t, k));
        }
    build_adjacency();
    build_grid();
}

void TriLocator::build_adjacency()
{
    adj_.assign(n_tri_ > 0 ? 3 * static_cast<size_t>(n_tri_) : 0, -1);
    // edge key -> (triangle, slot) of the side still waiting for a partner
    std::unordered_map<std::int64_t, std::pair<int, int> > open;
    open.reserve(n_tri_ > 0 ? static_cast<size_t>(n_tri_) : 0);
    const std::int64_t stride = static_cast<std::int64_t>(n_vert_) + 1;
    for(int t = 0; t < n_tri_; ++t)
        for(int k = 0; k < 3; ++k)
        {
            const int a = vertex(t, k);
            const int b = vertex(t, (k + 1) % 3);
            const std::int64_t key = std::min(a, b) * stride + std::max(a, b);
            const auto it = open.find(key);
            if(it == open.end())
            {
                open.emplace(key, std::make_pair(t, k));
                continue;
            }
            const int t2 = it->second.first;
            const int k2 = it->second.second;
            adj_[3 * static_cast<size_t>(t) + k] = t2;
            adj_[3 * static_cast<size_t>(t2) + k2] = t;
            open.erase(it);
        }
}

void TriLocator::build_grid()
{
    double lo_x = xy_[0], hi_x = xy_[0];
    double lo_y = xy_[n_vert_], hi_y = xy_[n_vert_];
    for(int v = 1; v < n_vert_; ++v)
    {
        const double vx = xy_[v], vy = xy_[v + static_cast<R_xlen_t>(n_vert_)];
        if(vx < lo_x)
            lo_x = vx;
        if(vx > hi_x)
            hi_x = vx;
        if(vy < lo_y)
            lo_y = vy;
        if(vy > hi_y)
            hi_y = vy;
    }
    xmin_ = lo_x - 1e-10;
    ymin_ = lo_y - 1e-10;

    int g = static_cast<int>(std::sqrt(static_cast<double>(n_tri_)));
    if(g >= 1000)
        g = 1000;
    else if(g <= 1)
        g = 1;
    nx_ = ny_ = g;
    cell_w_ = ((hi_x + 1e-10) - xmin_) / g;
    cell_h_ = ((hi_y + 1e-10) - ymin_) / g;
    grid_.assign(static_cast<size_t>(g) * g, 0);

    std::vector<double> cx(n_tri_ > 0 ? n_tri_ : 0), cy(cx.size());
    std::vector<int> cell_of(cx.size());
    for(int t = 0; t < n_tri_; ++t)
    {
        const Corners& k = corners_[t];
        cx[t] = (k.x[0] + k.x[1] + k.x[2]) / 3;
        cy[t] = (k.y[0] + k.y[1] + k.y[2]) / 3;
        const int col = grid_cell((cx[t] - xmin_) / cell_w_, nx_);
        const int row = grid_cell((cy[t] - ymin_) / cell_h_, ny_);
        cell_of[t] = col + nx_ * row;
        grid_[cell_of[t]] = t;
    }
    if(n_tri_ >= 2)
        fill_empty_cells(cx, cy, cell_of);
}

namespace
{

typedef PointTree<2>::Point Point2;

// Centroids bucketed by grid cell, for finding the centroid nearest to a
// cell centre by searching rings of cells outward. Pruning uses only the
// actual centroid coordinates (the extremes per grid column and row), never
// the nominal cell bounds, so rounding in the bucketing cannot make it skip
// a centroid.
class CentroidRings
{
public:
    CentroidRings(const std::vector<double>& cx, const std::vector<double>& cy,
                  const std::vector<int>& cell_of, int nx, int ny)
        : cx_(cx), cy_(cy), nx_(nx), ny_(ny), first_(static_cast<size_t>(nx) * ny + 1, 0)
    {
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<double> col_lo(nx, inf), col_hi(nx, -inf), row_lo(ny, inf), row_hi(ny, -inf);
        const int n = static_cast<int>(cx.size());
        // centroids that are not finite are never nearer than 1e30
        for(int t = 0; t < n; ++t)
            if(std::isfinite(cx[t]) && std::isfinite(cy[t]))
            {
                ++first_[cell_of[t] + 1];
                const int c = cell_of[t] % nx, r = cell_of[t] / nx;
                col_lo[c] = std::min(col_lo[c], cx[t]);
                col_hi[c] = std::max(col_hi[c], cx[t]);
                row_lo[r] = std::min(row_lo[r], cy[t]);
                row_hi[r] = std::max(row_hi[r], cy[t]);
            }
        for(size_t i = 1; i < first_.size(); ++i)
            first_[i] += first_[i - 1];
        members_.resize(first_.back());
        std::vector<int> fill(first_.begin(), first_.end() - 1);
        for(int t = 0; t < n; ++t) // ascending within each cell
            if(std::isfinite(cx[t]) && std::isfinite(cy[t]))
                members_[fill[cell_of[t]]++] = t;
        // x of every centroid in columns >= c is at least right_lo_[c], and
        // at most left_hi_[c] in columns <= c; rows likewise with y
        right_lo_ = least_from_here_on(col_lo);
        left_hi_ = greatest_up_to_here(col_hi);
        up_lo_ = least_from_here_on(row_lo);
        down_hi_ = greatest_up_to_here(row_hi);
    }

    // Searches rings 0 .. max_ring around cell (c, r); true when that
    // settled the nearest centroid to q (in best and best_id).
    bool search(const Point2& q, int c, int r, int max_ring, double& best, int& best_id) const
    {
        for(int k = 0; k <= max_ring; ++k)
        {
            if(k > 0 && !may_hold_nearer(gap_beyond(q, c, r, k), 0, best, best_id))
                return true;
            if(c - k <= 0 && c + k >= nx_ - 1 && r - k <= 0 && r + k >= ny_ - 1)
            {
                scan_ring(q, c, r, k, best, best_id);
                return true;
            }
            scan_ring(q, c, r, k, best, best_id);
        }
        return !may_hold_nearer(gap_beyond(q, c, r, max_ring + 1), 0, best, best_id);
    }

private:
    // a[c] replaced by the least of a[c], a[c + 1], ...
    static std::vector<double> least_from_here_on(std::vector<double> a)
    {
        for(int c = static_cast<int>(a.size()) - 2; c >= 0; --c)
            a[c] = std::min(a[c], a[c + 1]);
        return a;
    }

    // a[c] replaced by the greatest of a[0], ..., a[c]
    static std::vector<double> greatest_up_to_here(std::vector<double> a)
    {
        for(size_t c = 1; c < a.size(); ++c)
            a[c] = std::max(a[c], a[c - 1]);
        return a;
    }

    static double squared_gap(double g)
    {
        return g > 0 ? g * g : 0;
    }

    // Lower bound of the squared distance from q to every centroid in cells
    // at least k columns or k rows away from (c, r).
    double gap_beyond(const Point2& q, int c, int r, int k) const
    {
        double gap = std::numeric_limits<double>::infinity();
        if(c + k < nx_)
            gap = std::min(gap, squared_gap(right_lo_[c + k] - q[0]));
        if(c - k >= 0)
            gap = std::min(gap, squared_gap(q[0] - left_hi_[c - k]));
        if(r + k < ny_)
            gap = std::min(gap, squared_gap(up_lo_[r + k] - q[1]));
        if(r - k >= 0)
            gap = std::min(gap, squared_gap(q[1] - down_hi_[r - k]));
        return gap;
    }

    void scan_cell(const Point2& q, int c, int r, double& best, int& best_id) const
    {
        if(c < 0 || c >= nx_ || r < 0 || r >= ny_)
            return;
        const size_t cell = c + static_cast<size_t>(nx_) * r;
        for(int i = first_[cell]; i < first_[cell + 1]; ++i)
        {
            const int t = members_[i];
            const double d = squared_distance<2>(q, Point2{{cx_[t], cy_[t]}});
            if(nearer(d, t, best, best_id))
            {
                best = d;
                best_id = t;
            }
        }
    }

    void scan_ring(const Point2& q, int c, int r, int k, double& best, int& best_id) const
    {
        if(k == 0)
        {
            scan_cell(q, c, r, best, best_id);
            return;
        }
        for(int i = c - k; i <= c + k; ++i)
        {
            scan_cell(q, i, r - k, best, best_id);
            scan_cell(q, i, r + k, best, best_id);
        }
        for(int j = r - k + 1; j <= r + k - 1; ++j)
        {
            scan_cell(q, c - k, j, best, best_id);
            scan_cell(q, c + k, j, best, best_id);
        }
    }

    const std::vector<double>& cx_;
    const std::vector<double>& cy_;
    int nx_, ny_;
    std::vector<int> first_, members_;
    std::vector<double> right_lo_, left_hi_, up_lo_, down_hi_;
};

} // namespace

// Every cell still holding 0 gets the triangle whose centroid lies nearest
// to the cell centre, the lowest index among equal distances; it keeps 0
// when no centroid is nearer than 1e30. A cell that the first pass gave
// triangle 0 is searched again, just like an empty one. Rings of cells
// answer most cells at once; where the centroids are far from a cell (a
// mesh with large empty parts) a tree over the centroids takes over.
void TriLocator::fill_empty_cells(const std::vector<double>& cx, const std::vector<double>& cy,
                                  const std::vector<int>& cell_of)
{
    const CentroidRings rings(cx, cy, cell_of, nx_, ny_);
    std::unique_ptr<PointTree<2> > tree;
    const int max_ring = 3;
    for(int r = 0; r < ny_; ++r)
        for(int c = 0; c < nx_; ++c)
        {
            int& cell = grid_[c + static_cast<size_t>(nx_) * r];
            if(cell != 0)
                continue;
            const Point2 centre{{(c + 0.5) * cell_w_ + xmin_, (r + 0.5) * cell_h_ + ymin_}};
            // every distance from a centre that is not finite is NaN or
            // infinite: no centroid is nearer than 1e30
            if(!std::isfinite(centre[0]) || !std::isfinite(centre[1]))
                continue;
            double best = 1e30;
            int best_id = -1;
            if(!rings.search(centre, c, r, max_ring, best, best_id))
            {
                if(!tree)
                {
                    std::vector<Point2> points(cx.size());
                    for(size_t t = 0; t < cx.size(); ++t)
                        points[t] = Point2{{cx[t], cy[t]}};
                    tree.reset(new PointTree<2>(points));
                }
                best_id = tree->nearest(centre, best_id);
            }
            if(best_id >= 0)
                cell = best_id;
        }
}

int TriLocator::walk(double px, double py, int start) const
{
    if(n_tri_ <= 0 || start < 0 || start >= n_tri_)
        return -1;
    int t = start;
    for(int step = 0; step < n_tri_; ++step)
    {
        double lA, lB, lC;
        int slot = 1;
        if(coordinates(t, px, py, lA, lB, lC))
        {
            if(lA >= -1e-8 && lB >= -1e-8 && lC >= -1e-8)
                return t;
            // cross the side opposite the most negative coordinate,
            // ties going to A before B before C
            const double m = lB < lA ? lB : lA;
            if(lC < m)
                slot = 0;
            else if(lA <= lB)
                slot = 1;
            else
                slot = 2;
        }
        t = adj_[3 * static_cast<size_t>(t) + slot];
        if(t < 0)
            return -1;
    }
    return -1;
}

} // namespace korvane
