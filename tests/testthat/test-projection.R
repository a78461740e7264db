# The planar projection matrix: weights, the nearest-vertex fallback, the
# projection result list and the argument checks.

triplets <- function(i, j, x, nrow, ncol) {
  list(i = as.integer(i), j = as.integer(j), x = x, nrow = as.integer(nrow),
       ncol = as.integer(ncol))
}

test_that("locations in the unit square get barycentric weights or their nearest vertex", {
  cases <- list(
    list(c(0.5, 0.25), 0:2, c(0.5, 0.25, 0.25)),
    list(c(1, 1), 2, 1),           # on a vertex
    list(c(0.5, 0.5), c(0, 2), c(0.5, 0.5)), # on the diagonal
    list(c(2, 2), 2, 1),           # outside, nearest (1,1)
    list(c(0.5, -3), 0, 1),        # (0,0) and (1,0) equally near
    list(c(NaN, 0.5), 0, 1),       # nearer than 1e30 to nothing
    list(c(0.25, 0.75), c(0, 2, 3), c(0.25, 0.25, 0.5))
  )
  for (case in cases) {
    expect_identical(cpp_projection_matrix(rbind(case[[1]]), unit_square, square_halves),
                     triplets(rep(0, length(case[[2]])), case[[2]], case[[3]], 1, 4),
                     label = paste(case[[1]], collapse = ", "))
  }
  centroid <- cpp_projection_matrix(rbind(c(2, 1) / 3), unit_square, square_halves)
  expect_identical(centroid$j, 0:2)
  expect_equal(centroid$x, rep(1 / 3, 3))
})

test_that("weights are clamped, rescaled and filtered", {
  # just outside side 1-2 but within the walk's tolerance: the negative
  # coordinate becomes 0 and the other two are rescaled to sum to 1
  res <- cpp_projection_matrix(rbind(c(0.25, -5e-9)), unit_square, square_halves)
  expect_identical(res$j, 0:1)
  expect_equal(res$x, c(0.75, 0.25 + 5e-9) / (1 + 5e-9), tolerance = 1e-14)
  # a weight of about 1e-16 is left out and the rest is not rescaled again
  res <- cpp_projection_matrix(rbind(c(1e-16, 1e-16)), unit_square, square_halves)
  expect_identical(res$j, 0L)
  expect_identical(res$x, 1 - 1e-16)
})

test_that("the result list has five plain elements in a fixed order", {
  set.seed(1)
  loc <- cbind(runif(30, -0.5, 1.5), runif(30, -0.5, 1.5))
  verts <- rbind(unit_square, c(9, 9)) # a vertex that no triangle uses
  res <- cpp_projection_matrix(loc, verts, square_halves)
  expect_named(res, c("i", "j", "x", "nrow", "ncol"))
  expect_identical(lapply(res, typeof),
                   list(i = "integer", j = "integer", x = "double",
                        nrow = "integer", ncol = "integer"))
  expect_true(all(vapply(res, function(e) is.null(attributes(e)), TRUE)))
  expect_identical(res$nrow, 30L)
  expect_identical(res$ncol, 5L)
  # rows in order, one to three distinct columns each, weights summing to 1
  expect_identical(unique(res$i), 0:29)
  expect_false(is.unsorted(res$i))
  expect_true(all(table(res$i) <= 3))
  expect_false(anyDuplicated(paste(res$i, res$j)) > 0)
  expect_true(all(res$x > 0))
  expect_equal(as.vector(tapply(res$x, res$i, sum)), rep(1, 30))
})

test_that("no locations or no triangles still give a well-formed result", {
  expect_identical(cpp_projection_matrix(matrix(numeric(), 0, 2), unit_square, square_halves),
                   triplets(integer(), integer(), numeric(), 0, 4))
  # a zero-row location matrix is not read, whatever its width
  expect_identical(cpp_projection_matrix(matrix(numeric(), 0, 1), unit_square, square_halves),
                   triplets(integer(), integer(), numeric(), 0, 4))
  no_triangles <- matrix(integer(), 0, 3)
  expect_identical(cpp_projection_matrix(rbind(c(0.9, 0.2), c(0.1, 0.6)), unit_square, no_triangles),
                   triplets(0:1, c(1, 3), c(1, 1), 2, 4))
})

test_that("integer and double inputs are converted", {
  res <- cpp_projection_matrix(rbind(c(1L, 1L)), matrix(as.integer(unit_square), 4), square_halves * 1)
  expect_identical(res, triplets(0, 2, 1, 1, 4))
})

test_that("unusable arguments stop with a message naming them", {
  loc <- rbind(c(0.5, 0.5))
  bad <- function(...) rbind(square_halves, c(...))
  cases <- list(
    list(loc, unit_square, bad(1L, 2L, 5L),
         "triangles: row 3 holds vertex number 5; vertex numbers must lie in 1..4"),
    list(loc, unit_square, bad(0L, 2L, 3L),
         "triangles: row 3 holds vertex number 0; vertex numbers must lie in 1..4"),
    list(loc, unit_square, bad(1L, NA, 3L),
         "triangles: row 3 holds vertex number NA; vertex numbers must lie in 1..4"),
    list(loc, unit_square, square_halves[, 1:2],
         "triangles must have 3 columns (vertex numbers); it has 2"),
    list(loc, unit_square[, 1, drop = FALSE], square_halves,
         "vertices must have 2 columns (x and y); it has 1"),
    list(loc, unit_square[0, ], square_halves, "vertices must have at least one row"),
    list(matrix(numeric(), 0, 2), unit_square[0, ], matrix(integer(), 0, 3),
         "vertices must have at least one row"),
    list(loc[, 1, drop = FALSE], unit_square, square_halves,
         "locations must have 2 columns (x and y); it has 1")
  )
  for (case in cases) {
    expect_error(cpp_projection_matrix(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
  }
})
