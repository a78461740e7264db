// Entry layer: one wrapper per routine and the registration table.
//
// Each wrapper converts its SEXP arguments to the declared Rcpp types (no copy
// when the R type already matches), calls the routine inside Rcpp's
// random-number scope and turns any exception into an R error
// (KORVANE_BEGIN / KORVANE_END, around Rcpp's BEGIN_RCPP / END_RCPP).
#include "routines.h"
#include "mesh_ring_table.h"

#include <R_ext/Rdynload.h>

using namespace Rcpp;

#define KORVANE_ARG(T, name) traits::input_parameter<T>::type name(name##SEXP)

// The result is held in an RObject declared before the random-number scope,
// so it stays protected while the scope's destructor writes the seed back.
#define KORVANE_BEGIN                                                          \
    BEGIN_RCPP                                                                 \
    RObject rcpp_result_gen;                                                   \
    RNGScope rcpp_rngScope_gen;

#define KORVANE_END(call)                                                      \
    rcpp_result_gen = wrap(call);                                              \
    return rcpp_result_gen;                                                    \
    END_RCPP

extern "C" SEXP _korvane_cpp_triangulate(SEXP pointsSEXP, SEXP edgesSEXP, SEXP min_distSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_ARG(Nullable<IntegerMatrix>, edges);
    KORVANE_ARG(double, min_dist);
    KORVANE_END(cpp_triangulate(points, edges, min_dist))
}

extern "C" SEXP _korvane_cpp_ruppert_refine(
    SEXP pointsSEXP, SEXP edgesSEXP, SEXP min_angleSEXP,
    SEXP max_areaSEXP, SEXP max_steinerSEXP, SEXP min_distSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_ARG(Nullable<IntegerMatrix>, edges);
    KORVANE_ARG(double, min_angle);
    KORVANE_ARG(double, max_area);
    KORVANE_ARG(int, max_steiner);
    KORVANE_ARG(double, min_dist);
    KORVANE_END(cpp_ruppert_refine(points, edges, min_angle, max_area, max_steiner, min_dist))
}

// The five assembly routines share one signature shape: (vertices, triangles).
#define KORVANE_MESH_WRAPPER(routine)                                          \
    extern "C" SEXP _korvane_##routine(SEXP verticesSEXP, SEXP trianglesSEXP)  \
    {                                                                          \
        KORVANE_BEGIN                                                          \
        KORVANE_ARG(NumericMatrix, vertices);                                  \
        KORVANE_ARG(IntegerMatrix, triangles);                                 \
        KORVANE_END(routine(vertices, triangles))                              \
    }

KORVANE_MESH_WRAPPER(cpp_fem_matrices)
KORVANE_MESH_WRAPPER(cpp_fem_matrices_parallel)
KORVANE_MESH_WRAPPER(cpp_fem_matrices_p2)
KORVANE_MESH_WRAPPER(cpp_fem_matrices_3d)

extern "C" SEXP _korvane_cpp_fem_matrices_nonstationary(
    SEXP verticesSEXP, SEXP trianglesSEXP, SEXP kappaSEXP, SEXP tauSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, vertices);
    KORVANE_ARG(IntegerMatrix, triangles);
    KORVANE_ARG(NumericVector, kappa);
    KORVANE_ARG(NumericVector, tau);
    KORVANE_END(cpp_fem_matrices_nonstationary(vertices, triangles, kappa, tau))
}

// Every projection routine takes (locations, vertices, triangles).
#define KORVANE_PROJECTION_WRAPPER(routine)                                    \
    extern "C" SEXP _korvane_##routine(                                        \
        SEXP locationsSEXP, SEXP verticesSEXP, SEXP trianglesSEXP)             \
    {                                                                          \
        KORVANE_BEGIN                                                          \
        KORVANE_ARG(NumericMatrix, locations);                                 \
        KORVANE_ARG(NumericMatrix, vertices);                                  \
        KORVANE_ARG(IntegerMatrix, triangles);                                 \
        KORVANE_END(routine(locations, vertices, triangles))                   \
    }

KORVANE_PROJECTION_WRAPPER(cpp_projection_matrix)
KORVANE_PROJECTION_WRAPPER(cpp_projection_matrix_3d)

extern "C" SEXP _korvane_cpp_triplets_csc(
    SEXP iSEXP, SEXP jSEXP, SEXP valuesSEXP, SEXP nrowSEXP, SEXP ncolSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(IntegerVector, i);
    KORVANE_ARG(IntegerVector, j);
    KORVANE_ARG(List, values);
    KORVANE_ARG(int, nrow);
    KORVANE_ARG(int, ncol);
    KORVANE_END(cpp_triplets_csc(i, j, values, nrow, ncol))
}

extern "C" SEXP _korvane_cpp_fem_matrices_csc(
    SEXP verticesSEXP, SEXP trianglesSEXP, SEXP unit_exponentSEXP, SEXP parallelSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, vertices);
    KORVANE_ARG(IntegerMatrix, triangles);
    KORVANE_ARG(int, unit_exponent);
    KORVANE_ARG(bool, parallel);
    KORVANE_END(cpp_fem_matrices_csc(vertices, triangles, unit_exponent, parallel))
}

extern "C" SEXP _korvane_cpp_fem_second_order(SEXP c1SEXP, SEXP g1SEXP, SEXP nSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(List, c1);
    KORVANE_ARG(List, g1);
    KORVANE_ARG(int, n);
    KORVANE_END(cpp_fem_second_order(c1, g1, n))
}

KORVANE_PROJECTION_WRAPPER(cpp_projection_csc)

extern "C" SEXP _korvane_cpp_first_duplicate(SEXP pointsSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_END(cpp_first_duplicate(points))
}

KORVANE_PROJECTION_WRAPPER(cpp_projection_surface_csc)

extern "C" SEXP _korvane_cpp_quality_mesh(
    SEXP pointsSEXP, SEXP segmentsSEXP, SEXP segment_groupSEXP, SEXP group_kindSEXP,
    SEXP group_nameSEXP, SEXP min_angleSEXP, SEXP max_areaSEXP, SEXP max_edgeSEXP,
    SEXP max_steinerSEXP, SEXP cutoffSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_ARG(IntegerMatrix, segments);
    KORVANE_ARG(IntegerVector, segment_group);
    KORVANE_ARG(IntegerVector, group_kind);
    KORVANE_ARG(CharacterVector, group_name);
    KORVANE_ARG(double, min_angle);
    KORVANE_ARG(NumericVector, max_area);
    KORVANE_ARG(NumericVector, max_edge);
    KORVANE_ARG(double, max_steiner);
    KORVANE_ARG(double, cutoff);
    KORVANE_END(cpp_quality_mesh(
        points, segments, segment_group, group_kind, group_name, min_angle, max_area,
        max_edge, max_steiner, cutoff))
}

extern "C" SEXP _korvane_cpp_mesh_sides(SEXP trianglesSEXP, SEXP n_verticesSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(IntegerMatrix, triangles);
    KORVANE_ARG(int, n_vertices);
    KORVANE_END(cpp_mesh_sides(triangles, n_vertices))
}

extern "C" SEXP _korvane_cpp_merge_points(SEXP pointsSEXP, SEXP cutoffSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_ARG(double, cutoff);
    KORVANE_END(cpp_merge_points(points, cutoff))
}

#define KORVANE_RING_WRAPPER(routine)                                          \
    extern "C" SEXP _korvane_##routine(                                        \
        SEXP verticesSEXP, SEXP trianglesSEXP, SEXP ringsSEXP, SEXP ring_startSEXP, \
        SEXP ring_regionSEXP, SEXP ring_holeSEXP, SEXP ring_nameSEXP, SEXP region_nameSEXP) \
    {                                                                          \
        KORVANE_BEGIN                                                          \
        KORVANE_ARG(NumericMatrix, vertices);                                  \
        KORVANE_ARG(IntegerMatrix, triangles);                                 \
        KORVANE_ARG(NumericMatrix, rings);                                     \
        KORVANE_ARG(IntegerVector, ring_start);                                \
        KORVANE_ARG(IntegerVector, ring_region);                               \
        KORVANE_ARG(LogicalVector, ring_hole);                                 \
        KORVANE_ARG(CharacterVector, ring_name);                               \
        KORVANE_ARG(CharacterVector, region_name);                             \
        KORVANE_END(routine(vertices, triangles, rings, ring_start, ring_region, \
                            ring_hole, ring_name, region_name))                \
    }

KORVANE_RING_WRAPPER(cpp_integration_polygons)
KORVANE_RING_WRAPPER(cpp_integration_sphere)

extern "C" SEXP _korvane_cpp_integration_lines(
    SEXP verticesSEXP, SEXP trianglesSEXP, SEXP linesSEXP, SEXP line_startSEXP,
    SEXP line_regionSEXP, SEXP region_nameSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, vertices);
    KORVANE_ARG(IntegerMatrix, triangles);
    KORVANE_ARG(NumericMatrix, lines);
    KORVANE_ARG(IntegerVector, line_start);
    KORVANE_ARG(IntegerVector, line_region);
    KORVANE_ARG(CharacterVector, region_name);
    KORVANE_END(cpp_integration_lines(vertices, triangles, lines, line_start, line_region, region_name))
}

extern "C" SEXP _korvane_cpp_kronecker_csc(SEXP aSEXP, SEXP bSEXP, SEXP a_dimSEXP, SEXP b_dimSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(List, a);
    KORVANE_ARG(List, b);
    KORVANE_ARG(IntegerVector, a_dim);
    KORVANE_ARG(IntegerVector, b_dim);
    KORVANE_END(cpp_kronecker_csc(a, b, a_dim, b_dim))
}

extern "C" SEXP _korvane_cpp_row_kronecker_csc(
    SEXP aSEXP, SEXP bSEXP, SEXP n_rowSEXP, SEXP a_ncolSEXP, SEXP b_ncolSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(List, a);
    KORVANE_ARG(List, b);
    KORVANE_ARG(int, n_row);
    KORVANE_ARG(int, a_ncol);
    KORVANE_ARG(int, b_ncol);
    KORVANE_END(cpp_row_kronecker_csc(a, b, n_row, a_ncol, b_ncol))
}

extern "C" SEXP _korvane_cpp_lonlat_directions(SEXP lonlatSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, lonlat);
    KORVANE_END(cpp_lonlat_directions(lonlat))
}

extern "C" SEXP _korvane_cpp_projection_1d(
    SEXP valuesSEXP, SEXP knotsSEXP, SEXP degreeSEXP, SEXP boundarySEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericVector, values);
    KORVANE_ARG(NumericVector, knots);
    KORVANE_ARG(int, degree);
    KORVANE_ARG(std::string, boundary);
    KORVANE_END(cpp_projection_1d(values, knots, degree, boundary))
}

extern "C" SEXP _korvane_cpp_delaunay_points(SEXP pointsSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_END(cpp_delaunay_points(points))
}

extern "C" SEXP _korvane_cpp_ring_table(SEXP xsSEXP, SEXP min_verticesSEXP, SEXP ringsSEXP, SEXP wideSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(int, min_vertices);
    KORVANE_ARG(bool, rings);
    KORVANE_ARG(bool, wide);
    KORVANE_END(cpp_ring_table(xsSEXP, min_vertices, rings, wide))
}

extern "C" SEXP _korvane_cpp_ring_areas(
    SEXP pointsSEXP, SEXP segmentsSEXP, SEXP segment_groupSEXP, SEXP n_groupsSEXP, SEXP unitSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_ARG(IntegerMatrix, segments);
    KORVANE_ARG(IntegerVector, segment_group);
    KORVANE_ARG(int, n_groups);
    KORVANE_ARG(double, unit);
    KORVANE_END(cpp_ring_areas(points, segments, segment_group, n_groups, unit))
}

extern "C" SEXP _korvane_cpp_selected_inverse(SEXP factorSEXP, SEXP nSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(List, factor);
    KORVANE_ARG(int, n);
    KORVANE_END(cpp_selected_inverse(factor, n))
}

extern "C" SEXP _korvane_cpp_projected_variances(
    SEXP sigmaSEXP, SEXP positionSEXP, SEXP atSEXP, SEXP n_rowsSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(List, sigma);
    KORVANE_ARG(IntegerVector, position);
    KORVANE_ARG(List, at);
    KORVANE_ARG(int, n_rows);
    KORVANE_END(cpp_projected_variances(sigma, position, at, n_rows))
}

extern "C" SEXP _korvane_cpp_fem_matrices_anisotropic_csc(
    SEXP verticesSEXP, SEXP trianglesSEXP, SEXP unit_exponentSEXP, SEXP parallelSEXP, SEXP anisotropySEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, vertices);
    KORVANE_ARG(IntegerMatrix, triangles);
    KORVANE_ARG(int, unit_exponent);
    KORVANE_ARG(bool, parallel);
    KORVANE_ARG(NumericMatrix, anisotropy);
    KORVANE_END(cpp_fem_matrices_anisotropic_csc(vertices, triangles, unit_exponent, parallel, anisotropy))
}

extern "C" SEXP _korvane_cpp_sphere_quality_mesh(
    SEXP pointsSEXP, SEXP segmentsSEXP, SEXP segment_groupSEXP, SEXP group_kindSEXP,
    SEXP group_nameSEXP, SEXP min_angleSEXP, SEXP max_edgeSEXP, SEXP max_steinerSEXP,
    SEXP cutoffSEXP)
{
    KORVANE_BEGIN
    KORVANE_ARG(NumericMatrix, points);
    KORVANE_ARG(IntegerMatrix, segments);
    KORVANE_ARG(IntegerVector, segment_group);
    KORVANE_ARG(IntegerVector, group_kind);
    KORVANE_ARG(CharacterVector, group_name);
    KORVANE_ARG(double, min_angle);
    KORVANE_ARG(NumericVector, max_edge);
    KORVANE_ARG(double, max_steiner);
    KORVANE_ARG(double, cutoff);
    KORVANE_END(cpp_sphere_quality_mesh(
        points, segments, segment_group, group_kind, group_name, min_angle, max_edge,
        max_steiner, cutoff))
}

static const R_CallMethodDef call_methods[] = {
    {"_korvane_cpp_triangulate", (DL_FUNC)&_korvane_cpp_triangulate, 3},
    {"_korvane_cpp_ruppert_refine", (DL_FUNC)&_korvane_cpp_ruppert_refine, 6},
    {"_korvane_cpp_fem_matrices", (DL_FUNC)&_korvane_cpp_fem_matrices, 2},
    {"_korvane_cpp_fem_matrices_parallel", (DL_FUNC)&_korvane_cpp_fem_matrices_parallel, 2},
    {"_korvane_cpp_fem_matrices_p2", (DL_FUNC)&_korvane_cpp_fem_matrices_p2, 2},
    {"_korvane_cpp_fem_matrices_nonstationary", (DL_FUNC)&_korvane_cpp_fem_matrices_nonstationary, 4},
    {"_korvane_cpp_projection_matrix", (DL_FUNC)&_korvane_cpp_projection_matrix, 3},
    {"_korvane_cpp_fem_matrices_3d", (DL_FUNC)&_korvane_cpp_fem_matrices_3d, 2},
    {"_korvane_cpp_projection_matrix_3d", (DL_FUNC)&_korvane_cpp_projection_matrix_3d, 3},
    {"_korvane_cpp_quality_mesh", (DL_FUNC)&_korvane_cpp_quality_mesh, 10},
    {"_korvane_cpp_triplets_csc", (DL_FUNC)&_korvane_cpp_triplets_csc, 5},
    {"_korvane_cpp_fem_matrices_csc", (DL_FUNC)&_korvane_cpp_fem_matrices_csc, 4},
    {"_korvane_cpp_fem_second_order", (DL_FUNC)&_korvane_cpp_fem_second_order, 3},
    {"_korvane_cpp_projection_csc", (DL_FUNC)&_korvane_cpp_projection_csc, 3},
    {"_korvane_cpp_first_duplicate", (DL_FUNC)&_korvane_cpp_first_duplicate, 1},
    {"_korvane_cpp_mesh_sides", (DL_FUNC)&_korvane_cpp_mesh_sides, 2},
    {"_korvane_cpp_projection_surface_csc", (DL_FUNC)&_korvane_cpp_projection_surface_csc, 3},
    {"_korvane_cpp_merge_points", (DL_FUNC)&_korvane_cpp_merge_points, 2},
    {"_korvane_cpp_integration_polygons", (DL_FUNC)&_korvane_cpp_integration_polygons, 8},
    {"_korvane_cpp_integration_lines", (DL_FUNC)&_korvane_cpp_integration_lines, 6},
    {"_korvane_cpp_integration_sphere", (DL_FUNC)&_korvane_cpp_integration_sphere, 8},
    {"_korvane_cpp_kronecker_csc", (DL_FUNC)&_korvane_cpp_kronecker_csc, 4},
    {"_korvane_cpp_row_kronecker_csc", (DL_FUNC)&_korvane_cpp_row_kronecker_csc, 5},
    {"_korvane_cpp_lonlat_directions", (DL_FUNC)&_korvane_cpp_lonlat_directions, 1},
    {"_korvane_cpp_projection_1d", (DL_FUNC)&_korvane_cpp_projection_1d, 4},
    {"_korvane_cpp_delaunay_points", (DL_FUNC)&_korvane_cpp_delaunay_points, 1},
    {"_korvane_cpp_ring_table", (DL_FUNC)&_korvane_cpp_ring_table, 4},
    {"_korvane_cpp_ring_areas", (DL_FUNC)&_korvane_cpp_ring_areas, 5},
    {"_korvane_cpp_selected_inverse", (DL_FUNC)&_korvane_cpp_selected_inverse, 2},
    {"_korvane_cpp_projected_variances", (DL_FUNC)&_korvane_cpp_projected_variances, 4},
    {"_korvane_cpp_fem_matrices_anisotropic_csc", (DL_FUNC)&_korvane_cpp_fem_matrices_anisotropic_csc, 5},
    {"_korvane_cpp_sphere_quality_mesh", (DL_FUNC)&_korvane_cpp_sphere_quality_mesh, 9},
    {NULL, NULL, 0}};

extern "C" void R_init_korvane(DllInfo* dll)
{
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
