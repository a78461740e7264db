// The computational routines reached from R through init.cpp: the nine, then
// those added after them.
#ifndef KORVANE_ROUTINES_H
#define KORVANE_ROUTINES_H

#include <Rcpp.h>

// triangulation
Rcpp::List cpp_triangulate(
    Rcpp::NumericMatrix points,
    Rcpp::Nullable<Rcpp::IntegerMatrix> edges,
    double min_dist);
Rcpp::List cpp_ruppert_refine(
    Rcpp::NumericMatrix points,
    Rcpp::Nullable<Rcpp::IntegerMatrix> edges,
    double min_angle,
    double max_area,
    int max_steiner,
    double min_dist);

// finite-element assembly
Rcpp::List cpp_fem_matrices(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles);
Rcpp::List cpp_fem_matrices_parallel(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles);
Rcpp::List cpp_fem_matrices_p2(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles);
Rcpp::List cpp_fem_matrices_nonstationary(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    Rcpp::NumericVector kappa,
    Rcpp::NumericVector tau);
Rcpp::List cpp_fem_matrices_3d(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles);

// projection
Rcpp::List cpp_projection_matrix(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles);
Rcpp::List cpp_projection_matrix_3d(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles);

// routines added after the nine above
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
    double cutoff);
// compressed-column results (sparse_columns.h)
Rcpp::List cpp_triplets_csc(
    Rcpp::IntegerVector i,
    Rcpp::IntegerVector j,
    Rcpp::List values,
    int nrow,
    int ncol);
Rcpp::List cpp_fem_matrices_csc(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    int unit_exponent,
    bool parallel);
Rcpp::List cpp_fem_second_order(Rcpp::List c1, Rcpp::List g1, int n);
Rcpp::IntegerVector cpp_first_duplicate(Rcpp::NumericMatrix points);
// distinct triangle sides and how many triangles have each (mesh_sides.cpp)
Rcpp::List cpp_mesh_sides(Rcpp::IntegerMatrix triangles, int n_vertices);
Rcpp::List cpp_projection_csc(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles);
Rcpp::List cpp_projection_surface_csc(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles);
// the input point each point is merged into (mesh_merge.cpp)
Rcpp::IntegerVector cpp_merge_points(Rcpp::NumericMatrix points, double cutoff);
// integration weights over regions and lines (integration_weights.cpp)
Rcpp::List cpp_integration_polygons(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    Rcpp::NumericMatrix rings,
    Rcpp::IntegerVector ring_start,
    Rcpp::IntegerVector ring_region,
    Rcpp::LogicalVector ring_hole,
    Rcpp::CharacterVector ring_name,
    Rcpp::CharacterVector region_name);
Rcpp::List cpp_integration_lines(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    Rcpp::NumericMatrix lines,
    Rcpp::IntegerVector line_start,
    Rcpp::IntegerVector line_region,
    Rcpp::CharacterVector region_name);
Rcpp::List cpp_integration_sphere(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    Rcpp::NumericMatrix rings,
    Rcpp::IntegerVector ring_start,
    Rcpp::IntegerVector ring_region,
    Rcpp::LogicalVector ring_hole,
    Rcpp::CharacterVector ring_name,
    Rcpp::CharacterVector region_name);
// Kronecker products of compressed columns (spacetime_kronecker.cpp)
Rcpp::List cpp_kronecker_csc(
    Rcpp::List a,
    Rcpp::List b,
    Rcpp::IntegerVector a_dim,
    Rcpp::IntegerVector b_dim);
Rcpp::List cpp_row_kronecker_csc(Rcpp::List a, Rcpp::List b, int n_row, int a_ncol, int b_ncol);
// Longitude and latitude to points on the unit sphere (sphere_lonlat.cpp)
Rcpp::NumericMatrix cpp_lonlat_directions(Rcpp::NumericMatrix lonlat);
// The projection of a one-dimensional mesh, as its transpose's compressed
// columns with the outside flags (projection_1d.cpp)
Rcpp::List cpp_projection_1d(
    Rcpp::NumericVector values,
    Rcpp::NumericVector knots,
    int degree,
    std::string boundary);
// Linear elements with the anisotropic stiffness of div(H grad), straight
// into columns (fem_linear_csc.cpp)
Rcpp::List cpp_fem_matrices_anisotropic_csc(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    int unit_exponent,
    bool parallel,
    Rcpp::NumericMatrix anisotropy);
// The Delaunay triangulation of points alone, covering their convex hull
// (mesh_delaunay.cpp)
Rcpp::List cpp_delaunay_points(Rcpp::NumericMatrix points);
// Selected inversion of a precision matrix from its Cholesky factor, and the
// variances of linear combinations read from it (gmrf_selinv.cpp)
Rcpp::NumericVector cpp_selected_inverse(Rcpp::List factor, int n);
Rcpp::NumericVector cpp_projected_variances(
    Rcpp::List sigma, Rcpp::IntegerVector position, Rcpp::List at, int n_rows);
// A quality mesh on the unit sphere from the stereographic images of its
// rings and lines (sphere_mesh.cpp)
Rcpp::List cpp_sphere_quality_mesh(
    Rcpp::NumericMatrix points,
    Rcpp::IntegerMatrix segments,
    Rcpp::IntegerVector segment_group,
    Rcpp::IntegerVector group_kind,
    Rcpp::CharacterVector group_name,
    double min_angle,
    Rcpp::NumericVector max_edge,
    double max_steiner,
    double cutoff);

#endif
