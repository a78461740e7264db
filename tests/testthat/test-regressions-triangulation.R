# Faults found by the robustness suite in the triangulation routines.

triangulate <- function(points, edges = NULL, min_dist = 0) {
  .Call(korvane:::`_korvane_cpp_triangulate`, points, edges, min_dist)
}

test_that("a negative or NaN min_dist is refused instead of looping in CDT", {
  set.seed(5)
  pts <- matrix(runif(20), 10)
  ring <- cbind(1:8, c(2:8, 1L))
  for (d in c(-1e-12, -1, -Inf, NaN, NA)) {
    expect_error(triangulate(pts, ring, d), "min_dist must be a number >= 0", fixed = TRUE)
  }
  expect_error(triangulate(pts, NULL, -1), "min_dist must be a number >= 0, not -1", fixed = TRUE)
  expect_equal(triangulate(pts, ring, Inf)$n_input_points, 10L)
})

test_that("points far from unit scale triangulate like their unit-scale copy", {
  # Coordinates near 1e154 crashed CDT, near 1e200 or at 1e-100 with constraint
  # edges it looped for ever.
  set.seed(11)
  unit <- matrix(runif(60, -1, 1), 30)
  square <- rbind(c(-1, -1), c(1, -1), c(1, 1), c(-1, 1))
  with_box <- rbind(square, unit * 0.9)
  ring <- cbind(1:4, c(2:4, 1L))
  for (e in c(-700, -330, -200, 200, 512, 1000)) {
    s <- 2^e
    for (case in list(list(unit, NULL), list(with_box, ring))) {
      ref <- triangulate(case[[1]], case[[2]])
      got <- triangulate(case[[1]] * s, case[[2]])
      expect_identical(got$triangles, ref$triangles)
      expect_identical(got$vertices, ref$vertices * s)
    }
  }
})

test_that("vertices added at crossings are put back at the caller's scale", {
  square <- rbind(c(0, 0), c(2, 0), c(2, 2), c(0, 2))
  sides_and_diagonals <- rbind(cbind(1:4, c(2:4, 1L)), c(1L, 3L), c(2L, 4L))
  for (s in c(1, 2^-400, 2^400)) {
    m <- triangulate(square * s, sides_and_diagonals)
    expect_identical(m$vertices, rbind(square, c(1, 1)) * s)
    expect_identical(m$n_triangles, 4L)
  }
})

test_that("points that no double can tell apart at the set's scale are an error, not a hang", {
  pts <- rbind(c(0.2, 0.3), c(3e-201, 7e199), c(5e199, 7e199), c(5e-201, 7e-201), c(0.7, 6e199))
  expect_error(triangulate(pts), "Duplicate vertex")
})

test_that("a point set spanning more than 2^128 between magnitudes ends instead of hanging", {
  # Found through refinement without constraint edges, whose points drifted
  # out to 1e90 around a unit circle: CDT's predicates underflowed and its
  # walk went round for ever. Such points now collapse onto the origin.
  a <- 2 * pi * (1:20) / 20
  pts <- rbind(cbind(cos(a), sin(a)) * 1e-45, c(1, 0), c(0, 1), c(-1, -1))
  expect_error(triangulate(pts), "Duplicate vertex")
  expect_error(triangulate(pts, cbind(21:23, c(22:23, 21L))), "Duplicate vertex")
  # A single coordinate that small is just taken as 0 and kept as given.
  lone <- rbind(c(1e-45, 1e-45), c(1, 0), c(0, 1), c(-1, -1))
  expect_identical(triangulate(lone)$vertices, lone)
})
