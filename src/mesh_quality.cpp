// cpp_quality_mesh: a quality mesh of a region given by rings, lines and
// points, triangulated once and refined in place.
#include "mesh_cdt.h"
#include "mesh_merge.h"
#include "mesh_refine.h"
#include "mesh_region.h"
#include "mesh_result.h"
#include "messages.h"
#include "r_access.h"
#include "routines.h"

#include <algorithm>
#include <cmath>

using namespace korvane;

namespace
{

// The largest smallest-angle bound the refinement is known to reach.
const double MAX_MIN_ANGLE = 33;

// The size floor, as a power of two times the diameter of the input: sides and
// segment pieces are never made shorter, thinner features are left alone, and
// a point closer than it to a segment lies on the segment.
const int FLOOR_EXPONENT = -40;

void check_bound(const Rcpp::NumericVector& v, const char* what)
{
    if(v.size() != 2)
        Rcpp::stop(std::string(what) + " must have 2 values (region, outer extension); it has " +
                   std::to_string(v.size()));
    for(int r = 0; r < 2; ++r)
        if(!(v[r] > 0))
            Rcpp::stop(std::string(what) + " must be positive (Inf for no bound), not " +
                       number(v[r]));
}

std::vector<Group> read_groups(const Rcpp::IntegerVector& kind, const Rcpp::CharacterVector& name)
{
    if(kind.size() != name.size())
        Rcpp::stop("group_kind and group_name must have the same length");
    std::vector<Group> groups(kind.size());
    for(R_xlen_t g = 0; g < kind.size(); ++g)
    {
        if(kind[g] == NA_INTEGER || kind[g] < OUTER_RING || kind[g] > BARRIER_HOLE)
            Rcpp::stop("group_kind: value " + std::to_string(g + 1) + " must be 1 to 6");
        groups[g].kind = kind[g];
        groups[g].name = Rcpp::as<std::string>(name[g]);
    }
    return groups;
}

std::vector<GroupedSegment> read_grouped_segments(
    const Rcpp::IntegerMatrix& segments,
    const Rcpp::IntegerVector& group,
    int n_points,
    int n_groups)
{
    const R_xlen_t m = segments.nrow();
    if(m > 0 && segments.ncol() != 2)
        Rcpp::stop("segments must have 2 columns (vertex numbers); it has " +
                   std::to_string(segments.ncol()));
    if(group.size() != m)
        Rcpp::stop("segment_group must have one value per segment (" + std::to_string(m) +
                   "); it has " + std::to_string(group.size()));
    validate_vertex_numbers(segments, 2, n_points, "segments");
    std::vector<GroupedSegment> out(m);
    for(R_xlen_t l = 0; l < m; ++l)
    {
        const int g = group[l];
        if(g == NA_INTEGER || g < 1 || g > n_groups)
            Rcpp::stop("segment_group: value " + std::to_string(l + 1) + " must lie in 1.." +
                       std::to_string(n_groups));
        out[l].a = segments[l] - 1;
        out[l].b = segments[l + m] - 1;
        out[l].group = g - 1;
    }
    return out;
}

} // namespace

Rcpp::List cpp_quality_mesh(
    Rcpp::NumericMatrix points,
    Rcpp::IntegerMatrix segments,
    Rcpp::IntegerVector segment_group,
    Rcpp::IntegerVector group_kind,
    Rcpp::CharacterVector group_name,
    double min_angle,
    Rcpp::NumericVector max_area,
    Rcpp::NumericVector max_edge,
    double max_steiner,
    double cutoff)
{
    const int n = points.nrow();
    if(n < 3)
        Rcpp::stop("points: at least 3 points are needed, there are " + std::to_string(n));
    if(points.ncol() != 2)
        Rcpp::stop("points must have 2 columns (x and y); it has " + std::to_string(points.ncol()));
    if(!(min_angle >= 0 && min_angle <= MAX_MIN_ANGLE))
        Rcpp::stop("min_angle must lie between 0 and " + number(MAX_MIN_ANGLE) +
                   " degrees (the largest bound the mesher reaches); it is " + number(min_angle));
    check_bound(max_area, "max_area");
    check_bound(max_edge, "max_edge");
    if(!(max_steiner >= 0))
        Rcpp::stop("max_steiner must be a number >= 0, not " + number(max_steiner));
    if(!(cutoff >= 0 && std::isfinite(cutoff)))
        Rcpp::stop("cutoff must be a finite number >= 0, not " + number(cutoff));

    const PointList input = read_points(points);
    const std::vector<Group> groups = read_groups(group_kind, group_name);
    std::vector<GroupedSegment> segs =
        read_grouped_segments(segments, segment_group, n, static_cast<int>(groups.size()));

    // Merged points are left out of the triangulation; the kept ones keep
    // their input order.
    const std::vector<int> rep = merge_points(input, cutoff);
    std::vector<int> kept_index(n, -1);
    PointList kept;
    for(int i = 0; i < n; ++i)
        if(rep[i] == i)
        {
            kept_index[i] = static_cast<int>(kept.size());
            kept.push_back(input[i]);
        }
    for(GroupedSegment& s : segs)
    {
        s.a = kept_index[rep[s.a]];
        s.b = kept_index[rep[s.b]];
    }
    if(kept.size() < 3)
        Rcpp::stop("points: fewer than 3 distinct points are left after merging");

    const CdtFrame frame = unit_frame(kept);
    const int e = frame.exponent;
    const PointList frame_points = e != 0 ? to_cdt(kept, frame) : kept;
    const Box box = bounding_box(frame_points);
    const double size_floor =
        std::ldexp(std::hypot(box.xmax - box.xmin, box.ymax - box.ymin), FLOOR_EXPONENT);
    RefineMesh mesh = region_mesh(frame_points, segs, groups, size_floor, e);

    RefineBounds bounds;
    bounds.min_angle_deg = min_angle;
    for(int r = 0; r < 2; ++r)
    {
        bounds.max_area[r] = std::ldexp(max_area[r], 2 * e);
        bounds.max_edge[r] = std::ldexp(max_edge[r], e);
    }
    bounds.max_steiner = max_steiner;
    bounds.shortest_length = size_floor;

    const RefineOutcome outcome = refine_mesh(mesh, bounds);

    // Output: used vertices in order (kept input points exactly as given),
    // triangles in slot order.
    const std::size_t nv_all = mesh.points.size();
    PointList out_points(nv_all);
    for(std::size_t v = 0; v < nv_all; ++v)
        out_points[v] = v < kept.size()
            ? kept[v]
            : CDT::V2d<double>(std::ldexp(mesh.points[v].x, -e), std::ldexp(mesh.points[v].y, -e));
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
    Rcpp::List result = build_mesh_result(out_points, out_tris);

    std::vector<int> renumber(nv_all, 0);
    for(const CDT::Triangle& T : out_tris)
        for(int c = 0; c < 3; ++c)
            renumber[T.vertices[c]] = 1;
    int k = 0;
    for(std::size_t v = 0; v < nv_all; ++v)
        renumber[v] = renumber[v] ? ++k : NA_INTEGER;

    const int nt = static_cast<int>(out_tris.size());
    Rcpp::IntegerVector region(nt);
    Rcpp::LogicalVector sharp(nt);
    Rcpp::LogicalVector barrier(nt);
    unsigned unmet = 0;
    std::vector<int> seg_a, seg_b, seg_group;
    const Criteria criteria(bounds);
    const SegmentPieces pieces(mesh);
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
        for(int i = 0; i < 3; ++i)
        {
            const int u = T.v[i], w = T.v[next3(i)];
            if(!(T.seg >> i & 1) || (T.nbr[i] >= 0 && u > w))
                continue; // an inner segment is listed from one side only
            const int piece = pieces.piece_of(u, w);
            seg_a.push_back(renumber[std::min(u, w)]);
            seg_b.push_back(renumber[std::max(u, w)]);
            seg_group.push_back(piece >= 0 && mesh.segments[piece].group >= 0
                                    ? mesh.segments[piece].group + 1
                                    : NA_INTEGER);
        }
    }
    const int ns = static_cast<int>(seg_a.size());
    Rcpp::IntegerMatrix seg_out(ns, 2);
    Rcpp::IntegerVector seg_group_out(ns);
    for(int s = 0; s < ns; ++s)
    {
        seg_out[s] = seg_a[s];
        seg_out[s + ns] = seg_b[s];
        seg_group_out[s] = seg_group[s];
    }
    std::vector<std::string> unmet_names;
    if(unmet & FAILS_ANGLE)
        unmet_names.push_back("min_angle");
    if(unmet & FAILS_AREA)
        unmet_names.push_back("max_area");
    if(unmet & FAILS_EDGE)
        unmet_names.push_back("max_edge");

    Rcpp::IntegerVector input_vertex(n);
    int n_outside = 0;
    for(int i = 0; i < n; ++i)
    {
        input_vertex[i] = renumber[kept_index[rep[i]]];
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
    result["unmet"] = Rcpp::wrap(unmet_names);
    result["budget_exhausted"] = outcome.budget_ran_out;
    result["input_vertex"] = input_vertex;
    result["n_outside_points"] = n_outside;
    result["n_put_on_segment"] = mesh.n_put_on_segment;
    return result;
}
