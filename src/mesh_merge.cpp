#include "mesh_merge.h"
#include "messages.h"
#include "routines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace korvane
{

std::vector<int> merge_points(const PointList& pts, double cutoff)
{
    const std::size_t n = pts.size();
    std::vector<int> rep(n);
    if(cutoff <= 0)
    {
        // each point against the earlier kept points of the same bits, in a
        // table of kept points open-addressed by the coordinates' hash
        std::size_t size = 16;
        while(size < 2 * n)
            size <<= 1;
        std::vector<int> table(size, -1);
        for(std::size_t i = 0; i < n; ++i)
        {
            const double x = pts[i].x + 0.0, y = pts[i].y + 0.0; // -0 == 0
            std::uint64_t hx, hy;
            std::memcpy(&hx, &x, 8);
            std::memcpy(&hy, &y, 8);
            std::uint64_t h = hx * 0x9E3779B97F4A7C15ULL ^ hy;
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 32;
            std::size_t at = static_cast<std::size_t>(h) & (size - 1);
            rep[i] = static_cast<int>(i);
            for(; table[at] >= 0; at = (at + 1) & (size - 1))
                if(pts[table[at]].x == x && pts[table[at]].y == y)
                {
                    rep[i] = table[at];
                    break;
                }
            if(rep[i] == static_cast<int>(i))
                table[at] = static_cast<int>(i);
        }
        return rep;
    }
    const Box b = bounding_box(pts);
    const double xmin = b.xmin, ymin = b.ymin;
    // Cells no smaller than cutoff, and few enough to index in 64 bits.
    const double cell = std::max(cutoff, std::ldexp(std::max(b.xmax - b.xmin, b.ymax - b.ymin), -30));
    const double cut2 = cutoff * cutoff;
    std::unordered_map<std::uint64_t, std::vector<int> > grid;
    for(std::size_t i = 0; i < n; ++i)
    {
        const std::int64_t cx = static_cast<std::int64_t>(std::floor((pts[i].x - xmin) / cell));
        const std::int64_t cy = static_cast<std::int64_t>(std::floor((pts[i].y - ymin) / cell));
        int best = -1;
        for(std::int64_t dx = -1; dx <= 1; ++dx)
            for(std::int64_t dy = -1; dy <= 1; ++dy)
            {
                const std::unordered_map<std::uint64_t, std::vector<int> >::const_iterator it =
                    grid.find(static_cast<std::uint64_t>(cx + dx) << 32 ^
                              static_cast<std::uint64_t>(cy + dy));
                if(it == grid.end())
                    continue;
                for(const int j : it->second)
                {
                    const double ex = pts[j].x - pts[i].x, ey = pts[j].y - pts[i].y;
                    if(ex * ex + ey * ey < cut2 && (best < 0 || j < best))
                        best = j;
                }
            }
        rep[i] = best < 0 ? static_cast<int>(i) : best;
        if(best < 0)
            grid[static_cast<std::uint64_t>(cx) << 32 ^ static_cast<std::uint64_t>(cy)].push_back(
                static_cast<int>(i));
    }
    return rep;
}

KeptPoints keep_merged(const PointList& pts, double cutoff)
{
    const std::vector<int> rep = merge_points(pts, cutoff);
    const std::size_t n = pts.size();
    std::vector<int> kept_index(n, -1);
    KeptPoints out;
    for(std::size_t i = 0; i < n; ++i)
        if(rep[i] == static_cast<int>(i))
        {
            kept_index[i] = static_cast<int>(out.points.size());
            out.points.push_back(pts[i]);
        }
    out.of_input.resize(n);
    for(std::size_t i = 0; i < n; ++i)
        out.of_input[i] = kept_index[rep[i]];
    return out;
}

} // namespace korvane

// The 1-based row each point is merged into (its own row when kept).
Rcpp::IntegerVector cpp_merge_points(Rcpp::NumericMatrix points, double cutoff)
{
    if(points.ncol() != 2)
        Rcpp::stop("points must have 2 columns (x and y); it has " + std::to_string(points.ncol()));
    if(!(cutoff >= 0 && std::isfinite(cutoff)))
        Rcpp::stop("cutoff must be a finite number >= 0, not " + korvane::number(cutoff));
    const std::vector<int> rep = korvane::merge_points(korvane::read_points(points), cutoff);
    Rcpp::IntegerVector out(rep.size());
    for(std::size_t i = 0; i < rep.size(); ++i)
        out[i] = rep[i] + 1;
    return out;
}
