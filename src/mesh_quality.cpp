// cpp_quality_mesh: a quality mesh of a region given by rings, lines and
// points, triangulated once and refined in place.
#include "mesh_cdt.h"
#include "mesh_merge.h"
#include "mesh_quality.h"
#include "mesh_refine.h"
#include "mesh_region.h"
#include "mesh_result_quality.h"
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

// Refinement's arrays are reserved for at most this many triangles up front
// (about 60 MB); larger meshes grow as they go.
const double MAX_RESERVED_TRIANGLES = 1 << 21;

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

// The bounds in CDT's frame (caller's coordinates times 2^exponent).
RefineBounds frame_bounds(
    double min_angle,
    const Rcpp::NumericVector& max_area,
    const Rcpp::NumericVector& max_edge,
    double max_steiner,
    double size_floor,
    int exponent,
    bool sphere)
{
    RefineBounds bounds;
    bounds.sphere = sphere;
    bounds.unscale2 = std::ldexp(1.0, -2 * exponent);
    bounds.min_angle_deg = min_angle;
    for(int r = 0; r < 2; ++r)
    {
        bounds.max_area[r] = std::ldexp(max_area[r], 2 * exponent);
        bounds.max_edge[r] = std::ldexp(max_edge[r], exponent);
    }
    bounds.max_steiner = max_steiner;
    bounds.shortest_length = size_floor;
    return bounds;
}

// Room for what refinement will add, so that the mesh is not copied as it
// grows: from each part's area and its area (or else edge) bound, twice
// the triangles of that area (a refined mesh's triangles average a fair
// fraction of the bound), at most what the Steiner budget allows.
void reserve_for_bounds(RefineMesh& mesh, const RefineBounds& bounds)
{
    double twice_area[2] = {0, 0};
    for(const MeshTri& T : mesh.tris)
    {
        const MeshPoint& a = mesh.points[T.v[0]];
        const MeshPoint& b = mesh.points[T.v[1]];
        const MeshPoint& c = mesh.points[T.v[2]];
        twice_area[T.region != 0] += (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    }
    double wanted = static_cast<double>(mesh.tris.size());
    if(bounds.sphere)
    {
        // the images' areas say nothing of the sizes on the sphere: the whole
        // sphere's area (4 pi, in the frame's units) at the smaller side bound
        const double edge = std::min(bounds.max_edge[0], bounds.max_edge[1]);
        wanted += 2 * (8 * M_PI / bounds.unscale2) / (edge * edge);
    }
    else
    {
        for(int r = 0; r < 2; ++r)
            if(std::isfinite(bounds.max_area[r]))
                wanted += twice_area[r] / bounds.max_area[r];
            else if(std::isfinite(bounds.max_edge[r]))
                wanted += 2 * twice_area[r] / (bounds.max_edge[r] * bounds.max_edge[r]);
    }
    const double budget = static_cast<double>(mesh.tris.size()) + 2 * bounds.max_steiner + 16;
    wanted = std::min(std::min(wanted, budget), MAX_RESERVED_TRIANGLES);
    if(!(wanted > static_cast<double>(mesh.tris.size())))
        return;
    const std::size_t n_tris = static_cast<std::size_t>(wanted);
    const std::size_t n_points = mesh.points.size() + n_tris / 2;
    mesh.tris.reserve(n_tris);
    mesh.left_alone.reserve(n_tris);
    mesh.judged.reserve(n_tris);
    mesh.points.reserve(n_points);
    mesh.on_segment.reserve(n_points);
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
    return korvane::quality_mesh(points, segments, segment_group, group_kind, group_name, min_angle,
                                 max_area, max_edge, max_steiner, cutoff, false);
}

Rcpp::List korvane::quality_mesh(
    Rcpp::NumericMatrix points,
    Rcpp::IntegerMatrix segments,
    Rcpp::IntegerVector segment_group,
    Rcpp::IntegerVector group_kind,
    Rcpp::CharacterVector group_name,
    double min_angle,
    Rcpp::NumericVector max_area,
    Rcpp::NumericVector max_edge,
    double max_steiner,
    double cutoff,
    bool sphere)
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

    // Read.
    const PointList input = read_points(points);
    const std::vector<Group> groups = read_groups(group_kind, group_name);
    std::vector<GroupedSegment> segs =
        read_grouped_segments(segments, segment_group, n, static_cast<int>(groups.size()));

    // Merge: merged points are left out; the kept ones keep their input order.
    const KeptPoints kept = keep_merged(input, cutoff);
    for(GroupedSegment& s : segs)
    {
        s.a = kept.of_input[s.a];
        s.b = kept.of_input[s.b];
    }
    if(kept.points.size() < 3)
        Rcpp::stop("points: fewer than 3 distinct points are left after merging");

    // Region, in CDT's frame.
    const CdtFrame frame = unit_frame(kept.points);
    const int e = frame.exponent;
    const PointList frame_points = e != 0 ? to_cdt(kept.points, frame) : kept.points;
    const Box box = bounding_box(frame_points);
    const double size_floor =
        std::ldexp(std::hypot(box.xmax - box.xmin, box.ymax - box.ymin), FLOOR_EXPONENT);
    // Merging leaves no feature narrower than the cutoff: a point that close
    // to a segment is put on it, as one within the size floor always is.
    const double on_segment = std::max(size_floor, std::ldexp(cutoff, e));
    RefineMesh mesh = region_mesh(frame_points, segs, groups, on_segment, e, cutoff > 0);
    if(mesh.tris.empty())
        Rcpp::stop("nothing is left to mesh once points closer than `cutoff` = " + number(cutoff) +
                   " are merged and points that close to a ring are put on it; lower `cutoff`");

    // Refine.
    const RefineBounds bounds =
        frame_bounds(min_angle, max_area, max_edge, max_steiner, size_floor, e, sphere);
    reserve_for_bounds(mesh, bounds);
    const RefineOutcome outcome = refine_mesh(mesh, bounds);

    // Report.
    return build_quality_result(mesh, outcome, kept, e);
}
