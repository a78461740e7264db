// The quality mesher's pipeline (read, merge, region, refine, report), shared
// by cpp_quality_mesh (the plane) and cpp_sphere_quality_mesh (stereographic
// images of points on the unit sphere, bounds on the sphere's chords).
#ifndef KORVANE_MESH_QUALITY_H
#define KORVANE_MESH_QUALITY_H

#include <Rcpp.h>

namespace korvane
{

Rcpp::List quality_mesh(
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
    bool sphere);

} // namespace korvane

#endif
