# The entry layer: registration, argument conversion and error transport.

routine <- function(name) get(name, envir = asNamespace("korvane"))

test_that("the nine routines are registered first, in order, then those added after them", {
  reg <- getDLLRegisteredRoutines("korvane")$.Call
  # name = number of arguments, in the order of the registration table
  expected <- c(
    cpp_triangulate = 3, cpp_ruppert_refine = 6, cpp_fem_matrices = 2,
    cpp_fem_matrices_parallel = 2, cpp_fem_matrices_p2 = 2,
    cpp_fem_matrices_nonstationary = 4, cpp_projection_matrix = 3,
    cpp_fem_matrices_3d = 2, cpp_projection_matrix_3d = 3,
    # registered after the nine
    cpp_quality_mesh = 10,
    cpp_triplets_csc = 5,
    cpp_fem_matrices_csc = 4,
    cpp_fem_second_order = 3,
    cpp_projection_csc = 3,
    cpp_first_duplicate = 1,
    cpp_mesh_sides = 2,
    cpp_projection_surface_csc = 3,
    cpp_merge_points = 2,
    cpp_integration_polygons = 8,
    cpp_integration_lines = 6,
    cpp_integration_sphere = 8,
    cpp_kronecker_csc = 4,
    cpp_row_kronecker_csc = 5,
    cpp_lonlat_directions = 1,
    cpp_projection_1d = 4,
    cpp_delaunay_points = 1,
    cpp_ring_table = 4,
    cpp_ring_areas = 5,
    cpp_selected_inverse = 2,
    cpp_projected_variances = 4,
    cpp_fem_matrices_anisotropic_csc = 5,
    cpp_sphere_quality_mesh = 9
  )
  expect_equal(vapply(reg, `[[`, "", "name"), paste0("_korvane_", names(expected)),
               ignore_attr = TRUE)
  expect_equal(vapply(reg, `[[`, 0L, "numParameters"), unname(expected), ignore_attr = TRUE)
  expect_false(getLoadedDLLs()[["korvane"]][["dynamicLookup"]])
  expect_error(.Call(routine("_korvane_cpp_triangulate"), 1, 2),
               "Incorrect number of arguments (2), expecting 3", fixed = TRUE)
})

test_that("each registered routine has one R function of its name and arity", {
  reg <- getDLLRegisteredRoutines("korvane")$.Call
  for (r in reg) {
    name <- sub("^_korvane_", "", r$name)
    expect_true(is.function(routine(name)), label = name)
    expect_length(formals(routine(name)), r$numParameters)
  }
})

test_that("argument conversion failures carry Rcpp's messages", {
  tri <- routine("_korvane_cpp_triangulate")
  refine <- routine("_korvane_cpp_ruppert_refine")
  cases <- list(
    list(quote(.Call(tri, c(0, 1, 2, 3), NULL, 0)), "Not a matrix."),
    list(quote(.Call(tri, matrix(letters[1:8], 4), NULL, 0)),
         "Not compatible with requested type: [type=character; target=double]."),
    list(quote(.Call(tri, unit_square, matrix("1", 1, 2), 0)),
         "Not compatible with requested type: [type=character; target=integer]."),
    list(quote(.Call(tri, unit_square, NULL, c(0, 1))), "Expecting a single value: [extent=2]."),
    list(quote(.Call(refine, unit_square, NULL, 20, 0, 1:2, 0)), "Expecting a single value: [extent=2]."),
    list(quote(.Call(refine, unit_square, NULL, 20, 0, NULL, 0)), "Expecting a single value: [extent=0].")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("matching R types are converted: integer points, double edges", {
  tri <- routine("_korvane_cpp_triangulate")
  pts <- matrix(c(0L, 2L, 2L, 0L, 0L, 0L, 2L, 2L), 4)
  edges <- cbind(c(1, 2, 3, 4), c(2, 3, 4, 1))
  expect_identical(
    .Call(tri, pts, edges, 0),
    .Call(tri, pts * 1.0, matrix(as.integer(edges), 4), 0)
  )
})

test_that("a read past the end warns with the position and the length", {
  tri <- routine("_korvane_cpp_triangulate")
  one_column <- matrix(1:3, ncol = 1)
  warnings <- collect_warnings(expect_error(.Call(tri, unit_square, one_column, 0),
                                            "edges must have 2 columns"))$warnings
  expect_equal(warnings, sprintf("subscript out of bounds (index %d >= vector size 3)", 3:5))
})

test_that("warnings turned into errors unwind cleanly", {
  tri <- routine("_korvane_cpp_triangulate")
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(.Call(tri, unit_square, matrix(1:3, ncol = 1), 0), "subscript out of bounds")
  # the session goes on and the routine still works
  options(old)
  expect_equal(.Call(tri, unit_square, NULL, 0)$n_triangles, 2L)
})
