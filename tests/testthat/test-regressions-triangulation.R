# Faults found by the robustness suite in the triangulation routines.

triangulate <- function(points, edges = NULL, min_dist = 0) {
  .Call(korvane:::`_korvane_cpp_triangulate`, points, edges, min_dist)
}

test_that("a negative or NaN min_dist is refused where CDT would use it", {
  set.seed(5)
  pts <- matrix(runif(20), 10)
  ring <- cbind(1:8, c(2:8, 1L))
  for (d in c(-1e-12, -1, -Inf, NaN, NA)) {
    expect_error(triangulate(pts, ring, d), "min_dist must be a number >= 0", fixed = TRUE)
  }
  expect_error(triangulate(pts, ring, -1), "min_dist must be a number >= 0, not -1", fixed = TRUE)
  expect_equal(triangulate(pts, ring, Inf)$n_input_points, 10L)
  # Without constraint edges CDT never reads it, so any value gives the hull.
  hull <- triangulate(pts, NULL, 0)
  for (d in c(-1, -Inf, NaN, NA)) {
    expect_identical(triangulate(pts, NULL, d), hull)
    expect_identical(triangulate(pts, matrix(0L, 0, 2), d), hull)
  }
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

test_that("points whose magnitudes span more than 2^400 are refused, naming the rows", {
  # Before, such coordinates were moved to 0 and CDT reported duplicates.
  pts <- rbind(c(0.2, 0.3), c(3e-201, 7e199), c(5e199, 7e199), c(5e-201, 7e-201), c(0.7, 6e199))
  msg <- "points: row 2 has a coordinate of magnitude 3e-201, too small beside the magnitude 7e+199 in row 2"
  expect_error(triangulate(pts), msg, fixed = TRUE)
  expect_error(triangulate(pts, cbind(1:5, c(2:5, 1L))), msg, fixed = TRUE)
  # Just inside the span: 2^-399 beside 1.5 is triangulated as given.
  edge <- rbind(c(0, 0), c(1.5, 0), c(0, 1.5), c(2^-399, 0.5))
  expect_identical(triangulate(edge)$vertices, edge)
  expect_error(triangulate(rbind(edge[1:3, ], c(2^-402, 0.5))), "row 4 has a coordinate of magnitude")
})

test_that("tiny coordinates beside large ones are triangulated as given", {
  # A coordinate of 1e-40 used to become 0, putting the point on a side.
  inside <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1e-40, 0.5))
  m <- triangulate(inside)
  expect_identical(m$vertices, inside)
  expect_identical(m$n_triangles, 3L)

  # Four corners of a cell at scale s, the fourth lifted (d > 0: outside the
  # circle through the other three) or lowered (d < 0: inside) by 2^-30 of the
  # cell: the Delaunay diagonal is 1-3 or 2-4. In-circle tests on the cell are
  # of the fourth degree in s, so at 2^-300 beside points at 1 they underflow
  # unless CDT works at a larger scale.
  cell <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  box <- rbind(c(-1, -1), c(1, -1), c(1, 1), c(-1, 1))
  has_edge <- function(m, a, b) any(m$edges[, 1] == a & m$edges[, 2] == b)
  for (case in list(c(cell = -150, box = 0), c(cell = -300, box = 0),
                    c(cell = -300, box = 90), c(cell = -700, box = -400))) {
    for (d in c(2^-30, -2^-30)) {
      lifted <- cell
      lifted[4, 2] <- 1 + d
      pts <- rbind(lifted * 2^case[["cell"]] + 2^(case[["cell"]] + 1), box * 2^case[["box"]])
      for (edges in list(NULL, cbind(5:8, c(6:8, 5L)))) {
        m <- triangulate(pts, edges)
        expect_identical(m$vertices, pts)
        expect_identical(has_edge(m, 1L, 3L), d > 0, label = paste(case, collapse = " "))
        expect_identical(has_edge(m, 2L, 4L), d < 0, label = paste(case, collapse = " "))
      }
    }
  }

  # A circle of points at 1e-45 inside a unit triangle (once collapsed onto
  # the origin): every point stays, 2n - 2 - 3 triangles.
  a <- 2 * pi * (1:20) / 20
  pts <- rbind(cbind(cos(a), sin(a)) * 1e-45, c(1, 0), c(0, 1), c(-1, -1))
  for (edges in list(NULL, cbind(21:23, c(22:23, 21L)))) {
    m <- triangulate(pts, edges)
    expect_identical(m$vertices, pts)
    expect_identical(m$n_triangles, 41L)
  }
})
