#include "mesh_cdt.h"
#include "mesh_result.h"
#include "routines.h"

using namespace korvane;

Rcpp::List cpp_triangulate(
    Rcpp::NumericMatrix points,
    Rcpp::Nullable<Rcpp::IntegerMatrix> edges,
    double min_dist)
{
    const int n = points.nrow();
    if(n < 3)
        Rcpp::stop("Need at least 3 points for triangulation");
    if(points.ncol() != 2)
        Rcpp::stop("points must be an N x 2 matrix");

    const PointList point_list = read_points(points);
    const SegmentList segments = read_segments(edges, n);
    // CDT reads min_dist only while it inserts constraint edges.
    if(!segments.empty())
        check_min_dist(min_dist);

    CdtTriangulation cdt = make_triangulation(min_dist);
    Rcpp::List result;
    if(segments.empty())
    {
        insert_points(cdt, point_list);
        result = build_mesh_result(cdt.vertices, cdt.triangles, CDT::nSuperTriVerts);
    }
    else
    {
        insert_and_finalize(cdt, point_list, segments);
        result = build_mesh_result(cdt);
    }
    result["n_input_points"] = n;
    return result;
}
