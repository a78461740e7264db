# The entry layer: registration, argument conversion and error transport.

routine <- function(name) get(name, envir = asNamespace("korvane"))

test_that("the nine routines are registered first, in order, then those added after them", {
  reg <- getDLLRegisteredRoutines("korvane")$.Call
  expect_equal(
    vapply(reg, `[[`, "", "name"),
    c("_korvane_cpp_triangulate", "_korvane_cpp_ruppert_refine",
      "_korvane_cpp_fem_matrices", "_korvane_cpp_fem_matrices_parallel",
      "_korvane_cpp_fem_matrices_p2", "_korvane_cpp_fem_matrices_nonstationary",
      "_korvane_cpp_projection_matrix", "_korvane_cpp_fem_matrices_3d",
      "_korvane_cpp_projection_matrix_3d", "_korvane_cpp_quality_mesh",
      "_korvane_cpp_triplets_csc", "_korvane_cpp_fem_matrices_csc",
      "_korvane_cpp_fem_second_order", "_korvane_cpp_projection_csc",
      "_korvane_cpp_first_duplicate", "_korvane_cpp_mesh_sides",
      "_korvane_cpp_projection_surface_csc", "_korvane_cpp_kronecker_csc",
      "_korvane_cpp_row_kronecker_csc"),
    ignore_attr = TRUE
  )
  expect_equal(vapply(reg, `[[`, 0L, "numParameters"),
               c(3, 6, 2, 2, 2, 4, 3, 2, 3, 10, 5, 4, 3, 3, 1, 2, 3, 4, 5), ignore_attr = TRUE)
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
