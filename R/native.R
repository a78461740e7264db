# The one door from R to the native routines: one function per registered
# routine, named after it, used by the package, the tests, the benchmarks and
# the robustness suite. Defaults are only the values that switch an option off
# (no edges, no proximity radius, no bound); every other argument is passed as
# the caller gives it, so a test of conversions or argument errors reaches the
# routine with exactly its value.

# triangulation
cpp_triangulate <- function(points, edges = NULL, min_dist = 0) {
  .Call(`_korvane_cpp_triangulate`, points, edges, min_dist)
}
cpp_ruppert_refine <- function(points, edges = NULL, min_angle = 0, max_area = 0,
                               max_steiner = 1000L, min_dist = 0) {
  .Call(`_korvane_cpp_ruppert_refine`, points, edges, min_angle, max_area,
        max_steiner, min_dist)
}
cpp_quality_mesh <- function(points, segments, segment_group, group_kind, group_name,
                             min_angle, max_area, max_edge, max_steiner, cutoff) {
  .Call(`_korvane_cpp_quality_mesh`, points, segments, segment_group, group_kind,
        group_name, min_angle, max_area, max_edge, max_steiner, cutoff)
}
cpp_sphere_quality_mesh <- function(points, segments, segment_group, group_kind, group_name,
                                    min_angle, max_edge, max_steiner, cutoff) {
  .Call(`_korvane_cpp_sphere_quality_mesh`, points, segments, segment_group, group_kind,
        group_name, min_angle, max_edge, max_steiner, cutoff)
}
cpp_mesh_sides <- function(triangles, n_vertices) {
  .Call(`_korvane_cpp_mesh_sides`, triangles, n_vertices)
}
cpp_first_duplicate <- function(points) {
  .Call(`_korvane_cpp_first_duplicate`, points)
}
cpp_merge_points <- function(points, cutoff) {
  .Call(`_korvane_cpp_merge_points`, points, cutoff)
}
cpp_delaunay_points <- function(points) {
  .Call(`_korvane_cpp_delaunay_points`, points)
}
cpp_ring_table <- function(xs, min_vertices, rings, wide) {
  .Call(`_korvane_cpp_ring_table`, xs, min_vertices, rings, wide)
}
cpp_ring_areas <- function(points, segments, segment_group, n_groups, unit) {
  .Call(`_korvane_cpp_ring_areas`, points, segments, segment_group, n_groups, unit)
}

# assembly
cpp_fem_matrices <- function(vertices, triangles) {
  .Call(`_korvane_cpp_fem_matrices`, vertices, triangles)
}
cpp_fem_matrices_parallel <- function(vertices, triangles) {
  .Call(`_korvane_cpp_fem_matrices_parallel`, vertices, triangles)
}
cpp_fem_matrices_p2 <- function(vertices, triangles) {
  .Call(`_korvane_cpp_fem_matrices_p2`, vertices, triangles)
}
cpp_fem_matrices_3d <- function(vertices, triangles) {
  .Call(`_korvane_cpp_fem_matrices_3d`, vertices, triangles)
}
cpp_fem_matrices_nonstationary <- function(vertices, triangles, kappa, tau) {
  .Call(`_korvane_cpp_fem_matrices_nonstationary`, vertices, triangles, kappa, tau)
}
cpp_triplets_csc <- function(i, j, values, nrow, ncol) {
  .Call(`_korvane_cpp_triplets_csc`, i, j, values, nrow, ncol)
}
cpp_fem_matrices_csc <- function(vertices, triangles, unit_exponent, parallel) {
  .Call(`_korvane_cpp_fem_matrices_csc`, vertices, triangles, unit_exponent, parallel)
}
cpp_fem_matrices_anisotropic_csc <- function(vertices, triangles, unit_exponent, parallel, anisotropy) {
  .Call(`_korvane_cpp_fem_matrices_anisotropic_csc`, vertices, triangles, unit_exponent, parallel,
        anisotropy)
}
cpp_fem_second_order <- function(c1, g1, n) {
  .Call(`_korvane_cpp_fem_second_order`, c1, g1, n)
}

# projection
cpp_projection_matrix <- function(locations, vertices, triangles) {
  .Call(`_korvane_cpp_projection_matrix`, locations, vertices, triangles)
}
cpp_projection_matrix_3d <- function(locations, vertices, triangles) {
  .Call(`_korvane_cpp_projection_matrix_3d`, locations, vertices, triangles)
}
cpp_projection_csc <- function(locations, vertices, triangles) {
  .Call(`_korvane_cpp_projection_csc`, locations, vertices, triangles)
}
cpp_projection_surface_csc <- function(locations, vertices, triangles) {
  .Call(`_korvane_cpp_projection_surface_csc`, locations, vertices, triangles)
}

# integration
cpp_integration_polygons <- function(vertices, triangles, rings, ring_start, ring_region,
                                     ring_hole, ring_name, region_name) {
  .Call(`_korvane_cpp_integration_polygons`, vertices, triangles, rings, ring_start,
        ring_region, ring_hole, ring_name, region_name)
}
cpp_integration_lines <- function(vertices, triangles, lines, line_start, line_region, region_name) {
  .Call(`_korvane_cpp_integration_lines`, vertices, triangles, lines, line_start, line_region,
        region_name)
}
cpp_integration_sphere <- function(vertices, triangles, rings, ring_start, ring_region,
                                   ring_hole, ring_name, region_name) {
  .Call(`_korvane_cpp_integration_sphere`, vertices, triangles, rings, ring_start,
        ring_region, ring_hole, ring_name, region_name)
}

# space-time
cpp_kronecker_csc <- function(a, b, a_dim, b_dim) {
  .Call(`_korvane_cpp_kronecker_csc`, a, b, a_dim, b_dim)
}
cpp_row_kronecker_csc <- function(a, b, n_row, a_ncol, b_ncol) {
  .Call(`_korvane_cpp_row_kronecker_csc`, a, b, n_row, a_ncol, b_ncol)
}
cpp_projection_1d <- function(values, knots, degree, boundary) {
  .Call(`_korvane_cpp_projection_1d`, values, knots, degree, boundary)
}

# the sphere
cpp_lonlat_directions <- function(lonlat) {
  .Call(`_korvane_cpp_lonlat_directions`, lonlat)
}

# Gaussian Markov random fields
cpp_selected_inverse <- function(factor, n) {
  .Call(`_korvane_cpp_selected_inverse`, factor, n)
}
cpp_projected_variances <- function(sigma, position, at, n_rows) {
  .Call(`_korvane_cpp_projected_variances`, sigma, position, at, n_rows)
}
