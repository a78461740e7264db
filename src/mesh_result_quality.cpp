#include "mesh_result_quality.h"
#include "mesh_result.h"
#include "mesh_sides.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace korvane
{

namespace
{

struct SegmentsOut
{
    std::vector<int> a, b, group;
};

// The segment sides of triangle T, each inner segment from one side only, as
// 1-based output vertex numbers and 1-based groups (NA for none).
void add_segment_sides(
    const RefineMesh& mesh,
    const SegmentPieces& pieces,
    const MeshTri& T,
    const std::vector<int>& number,
    SegmentsOut& out)
{
    for(int i = 0; i < 3; ++i)
    {
        const int u = T.v[i], w = T.v[next3(i)];
        if(!(T.seg >> i & 1) || (T.nbr[i] >= 0 && u > w))
            continue;
        const int piece = pieces.piece_of(u, w);
        out.a.push_back(number[std::min(u, w)]);
        out.b.push_back(number[std::max(u, w)]);
        out.group.push_back(piece >= 0 && mesh.segments[piece].group >= 0
                                ? mesh.segments[piece].group + 1
                                : NA_INTEGER);
    }
}

Rcpp::CharacterVector unmet_names(unsigned unmet)
{
    std::vector<std::string> names;
    if(unmet & FAILS_ANGLE)
        names.push_back("min_angle");
    if(unmet & FAILS_AREA)
        names.push_back("max_area");
    if(unmet & FAILS_EDGE)
        names.push_back("max_edge");
    return Rcpp::wrap(names);
}

} // namespace

Rcpp::List build_quality_result(
    const RefineMesh& mesh,
    const RefineOutcome& outcome,
    const KeptPoints& kept,
    int exponent)
{
    // Used vertices numbered from 1 in the mesh's order, NA for the others;
    // triangles in slot order.
    const std::size_t nv_all = mesh.points.size();
    int nt = 0;
    std::vector<int> number = used_vertex_rows(nv_all, [&](const auto& mark) {
        for(const MeshTri& T : mesh.tris)
            if(T.alive)
            {
                ++nt;
                for(int c = 0; c < 3; ++c)
                    mark(T.v[c]);
            }
    });
    // rows are numbered in order, so the count is the last row's number plus 1
    int nv = 0;
    for(int& k : number)
    {
        nv = k >= 0 ? k + 1 : nv;
        k = k >= 0 ? k + 1 : NA_INTEGER;
    }

    // Kept input points as they came; the others back from CDT's frame.
    Rcpp::NumericMatrix vertices(Rcpp::no_init(nv, 2));
    double* const vx = vertices.begin();
    double* const vy = vx + nv;
    const std::size_t n_kept = std::min(kept.points.size(), nv_all);
    for(std::size_t v = 0; v < n_kept; ++v)
        if(number[v] != NA_INTEGER)
        {
            vx[number[v] - 1] = kept.points[v].x;
            vy[number[v] - 1] = kept.points[v].y;
        }
    const PowerOfTwo to_caller(-exponent);
    for(std::size_t v = n_kept; v < nv_all; ++v)
        if(number[v] != NA_INTEGER)
        {
            vx[number[v] - 1] = to_caller(mesh.points[v].x);
            vy[number[v] - 1] = to_caller(mesh.points[v].y);
        }

    const SegmentPieces pieces(mesh);
    Rcpp::IntegerMatrix triangles(Rcpp::no_init(nt, 3));
    Rcpp::IntegerVector region(Rcpp::no_init(nt));
    Rcpp::LogicalVector sharp(Rcpp::no_init(nt));
    Rcpp::LogicalVector barrier(Rcpp::no_init(nt));
    int* const corner0 = triangles.begin();
    int* const corner1 = corner0 + nt;
    int* const corner2 = corner1 + nt;
    int* const region_of = region.begin();
    int* const sharp_of = sharp.begin();
    int* const barrier_of = barrier.begin();
    unsigned unmet = 0;
    SegmentsOut segs;
    // Each side once, as output vertex numbers, smaller first: an inner side
    // from the triangle where it runs upwards (numbering keeps the order).
    std::vector<std::pair<int, int> > sides;
    sides.reserve(3 * static_cast<std::size_t>(nt));
    int t = 0;
    for(std::size_t slot = 0; slot < mesh.tris.size(); ++slot)
    {
        const MeshTri& T = mesh.tris[slot];
        if(!T.alive)
            continue;
        const int n0 = number[T.v[0]], n1 = number[T.v[1]], n2 = number[T.v[2]];
        corner0[t] = n0;
        corner1[t] = n1;
        corner2[t] = n2;
        if(T.nbr[0] < 0 || n0 < n1)
            sides.push_back(std::minmax(n0, n1));
        if(T.nbr[1] < 0 || n1 < n2)
            sides.push_back(std::minmax(n1, n2));
        if(T.nbr[2] < 0 || n2 < n0)
            sides.push_back(std::minmax(n2, n0));
        region_of[t] = T.region + 1;
        barrier_of[t] = T.barrier != 0;
        // as the refinement judged it
        const unsigned judged = mesh.judged[slot];
        unsigned f = judged & (FAILS_ANGLE | FAILS_AREA | FAILS_EDGE);
        const bool excused = (f & FAILS_ANGLE) && (mesh.left_alone[slot] || (judged & ANGLE_EXCUSED));
        sharp_of[t] = excused;
        if(excused)
            f &= ~static_cast<unsigned>(FAILS_ANGLE);
        unmet |= f;
        if(T.seg)
            add_segment_sides(mesh, pieces, T, number, segs);
        ++t;
    }
    const int ne = static_cast<int>(sides.size());
    Rcpp::IntegerMatrix edges(Rcpp::no_init(ne, 2));
    write_ordered_sides(sides, nv, edges.begin(), edges.begin() + ne);

    const int ns = static_cast<int>(segs.a.size());
    Rcpp::IntegerMatrix seg_out(Rcpp::no_init(ns, 2));
    Rcpp::IntegerVector seg_group_out(Rcpp::no_init(ns));
    for(int s = 0; s < ns; ++s)
    {
        seg_out[s] = segs.a[s];
        seg_out[s + ns] = segs.b[s];
        seg_group_out[s] = segs.group[s];
    }

    const int n = static_cast<int>(kept.of_input.size());
    Rcpp::IntegerVector input_vertex(Rcpp::no_init(n));
    int n_outside = 0;
    for(int i = 0; i < n; ++i)
    {
        input_vertex[i] = number[kept.of_input[i]];
        if(input_vertex[i] == NA_INTEGER)
            ++n_outside;
    }

    Rcpp::IntegerVector vanished(mesh.vanished_groups.size());
    for(std::size_t g = 0; g < mesh.vanished_groups.size(); ++g)
        vanished[g] = mesh.vanished_groups[g] + 1;

    return Rcpp::List::create(
        Rcpp::_["vertices"] = vertices,
        Rcpp::_["triangles"] = triangles,
        Rcpp::_["edges"] = edges,
        Rcpp::_["n_vertices"] = nv,
        Rcpp::_["n_triangles"] = nt,
        Rcpp::_["n_edges"] = ne,
        Rcpp::_["n_input_points"] = n,
        Rcpp::_["n_steiner"] = static_cast<int>(outcome.n_steiner),
        Rcpp::_["segments"] = seg_out,
        Rcpp::_["segment_group"] = seg_group_out,
        Rcpp::_["region"] = region,
        Rcpp::_["sharp"] = sharp,
        Rcpp::_["barrier"] = barrier,
        Rcpp::_["unmet"] = unmet_names(unmet),
        Rcpp::_["budget_exhausted"] = outcome.budget_ran_out,
        Rcpp::_["input_vertex"] = input_vertex,
        Rcpp::_["n_outside_points"] = n_outside,
        Rcpp::_["n_put_on_segment"] = mesh.n_put_on_segment,
        Rcpp::_["vanished_groups"] = vanished);
}

} // namespace korvane
