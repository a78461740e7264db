// cpp_sphere_quality_mesh: a quality mesh of a region on the unit sphere,
// given by the stereographic images of its rings and lines. The plane
// mesher's pipeline runs on the images: Delaunay on the images is Delaunay on
// the sphere (the projection takes circles to circles); the angle and side
// bounds are judged on the chords between the points on the sphere.
#include "mesh_quality.h"
#include "routines.h"

Rcpp::List cpp_sphere_quality_mesh(
    Rcpp::NumericMatrix points,
    Rcpp::IntegerMatrix segments,
    Rcpp::IntegerVector segment_group,
    Rcpp::IntegerVector group_kind,
    Rcpp::CharacterVector group_name,
    double min_angle,
    Rcpp::NumericVector max_edge,
    double max_steiner,
    double cutoff)
{
    Rcpp::NumericVector no_area = Rcpp::NumericVector::create(R_PosInf, R_PosInf);
    return korvane::quality_mesh(points, segments, segment_group, group_kind, group_name, min_angle,
                                 no_area, max_edge, max_steiner, cutoff, true);
}
