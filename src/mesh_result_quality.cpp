#include "mesh_result_quality.h"
#include "mesh_result.h"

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
    const RefineBounds& bounds,
    const RefineOutcome& outcome,
    const KeptPoints& kept,
    int exponent)
{
    const std::size_t nv_all = mesh.points.size();
    PointList out_points(nv_all);
    for(std::size_t v = 0; v < nv_all; ++v)
        out_points[v] = v < kept.points.size()
            ? kept.points[v]
            : CDT::V2d<double>(std::ldexp(mesh.points[v].x, -exponent),
                               std::ldexp(mesh.points[v].y, -exponent));
    CDT::TriangleVec out_tris;
    std::vector<int> tri_slot;
    for(std::size_t t = 0; t < mesh.tris.size(); ++t)
        if(mesh.tris[t].alive)
        {
            CDT::Triangle T;
            for(int c = 0; c < 3; ++c)
                T.vertices[c] = static_cast<CDT::VertInd>(mesh.tris[t].v[c]);
            out_tris.push_back(T);
            tri_slot.push_back(static_cast<int>(t));
        }
    const std::vector<int> rows = used_vertex_rows(nv_all, out_tris);
    Rcpp::List result = build_mesh_result(out_points, out_tris, rows);
    std::vector<int> number(nv_all);
    for(std::size_t v = 0; v < nv_all; ++v)
        number[v] = rows[v] >= 0 ? rows[v] + 1 : NA_INTEGER;

    const Criteria criteria(bounds);
    const SegmentPieces pieces(mesh);
    const int nt = static_cast<int>(out_tris.size());
    Rcpp::IntegerVector region(nt);
    Rcpp::LogicalVector sharp(nt);
    Rcpp::LogicalVector barrier(nt);
    unsigned unmet = 0;
    SegmentsOut segs;
    for(int t = 0; t < nt; ++t)
    {
        const MeshTri& T = mesh.tris[tri_slot[t]];
        region[t] = T.region + 1;
        barrier[t] = T.barrier != 0;
        const Judgement q = criteria.judge(mesh, T);
        unsigned f = q.fails;
        if((f & FAILS_ANGLE) && (mesh.left_alone[tri_slot[t]] || q.angle_excused))
        {
            sharp[t] = true;
            f &= ~static_cast<unsigned>(FAILS_ANGLE);
        }
        unmet |= f;
        add_segment_sides(mesh, pieces, T, number, segs);
    }
    const int ns = static_cast<int>(segs.a.size());
    Rcpp::IntegerMatrix seg_out(ns, 2);
    Rcpp::IntegerVector seg_group_out(ns);
    for(int s = 0; s < ns; ++s)
    {
        seg_out[s] = segs.a[s];
        seg_out[s + ns] = segs.b[s];
        seg_group_out[s] = segs.group[s];
    }

    const int n = static_cast<int>(kept.of_input.size());
    Rcpp::IntegerVector input_vertex(n);
    int n_outside = 0;
    for(int i = 0; i < n; ++i)
    {
        input_vertex[i] = number[kept.of_input[i]];
        if(input_vertex[i] == NA_INTEGER)
            ++n_outside;
    }

    result["n_input_points"] = n;
    result["n_steiner"] = static_cast<int>(outcome.n_steiner);
    result["segments"] = seg_out;
    result["segment_group"] = seg_group_out;
    result["region"] = region;
    result["sharp"] = sharp;
    result["barrier"] = barrier;
    result["unmet"] = unmet_names(unmet);
    result["budget_exhausted"] = outcome.budget_ran_out;
    result["input_vertex"] = input_vertex;
    result["n_outside_points"] = n_outside;
    result["n_put_on_segment"] = mesh.n_put_on_segment;
    return result;
}

} // namespace korvane
