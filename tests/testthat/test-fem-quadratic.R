# Quadratic (P2) elements: corners in columns 1-3, midpoints of edges 1-2, 2-3
# and 3-1 in columns 4-6.

p2_unit <- with_midpoints(unit_vertices, unit_triangle, true_coordinates = TRUE)

test_that("the unit right triangle gives the 24 mass entries in order", {
  r <- cpp_fem_matrices_p2(p2_unit$vertices, p2_unit$triangles)
  expected <- rbind(
    c(0, 0, 1/60), c(0, 1, -1/360), c(0, 2, -1/360), c(0, 4, -1/90),
    c(1, 0, -1/360), c(1, 1, 1/60), c(1, 2, -1/360), c(1, 5, -1/90),
    c(2, 0, -1/360), c(2, 1, -1/360), c(2, 2, 1/60), c(2, 3, -1/90),
    c(3, 2, -1/90), c(3, 3, 4/45), c(3, 4, 2/45), c(3, 5, 2/45),
    c(4, 0, -1/90), c(4, 3, 2/45), c(4, 4, 4/45), c(4, 5, 2/45),
    c(5, 1, -1/90), c(5, 3, 2/45), c(5, 4, 2/45), c(5, 5, 4/45))
  expect_identical(r$C_i, as.integer(expected[, 1]))
  expect_identical(r$C_j, as.integer(expected[, 2]))
  expect_equal(r$C_x, expected[, 3], tolerance = 1e-15)
  expect_identical(r$n, 6L)
})

test_that("the summed stiffness matrices match the reference triangles", {
  cases <- list(
    list(corners = rbind(c(0, 0), c(1, 0), c(0, 1)),
         K = rbind(c(1, 1/6, 1/6, -2/3, 0, -2/3),
                   c(1/6, 1/2, 0, -2/3, 0, 0),
                   c(1/6, 0, 1/2, 0, 0, -2/3),
                   c(-2/3, -2/3, 0, 8/3, -4/3, 0),
                   c(0, 0, 0, -4/3, 8/3, -4/3),
                   c(-2/3, 0, -2/3, 0, -4/3, 8/3))),
    list(corners = rbind(c(0, 0), c(1, 0), c(1, 1)),
         K = rbind(c(1/2, 1/6, 0, -2/3, 0, 0),
                   c(1/6, 1, 1/6, -2/3, -2/3, 0),
                   c(0, 1/6, 1/2, 0, -2/3, 0),
                   c(-2/3, -2/3, 0, 8/3, 0, -4/3),
                   c(0, -2/3, -2/3, 0, 8/3, -4/3),
                   c(0, 0, 0, -4/3, -4/3, 8/3))))
  for (case in cases) {
    p2 <- with_midpoints(case$corners, unit_triangle)
    expect_equal(stiffness_matrix(cpp_fem_matrices_p2(p2$vertices, p2$triangles)), case$K, tolerance = 1e-14)
    # Clockwise listing (midpoint columns following their edges) changes nothing.
    cw <- with_midpoints(case$corners, matrix(c(1L, 3L, 2L), 1))
    K_cw <- stiffness_matrix(cpp_fem_matrices_p2(cw$vertices, cw$triangles))
    node <- c(1, 2, 3, 6, 5, 4)  # the same corners; edge 1-2 is node 6 there, 1-3 node 4
    expect_equal(K_cw[node, node], case$K, tolerance = 1e-14)
  }
})

test_that("the matrices integrate quadratic fields exactly on a square mesh", {
  mesh <- square_mesh(4)
  p2 <- with_midpoints(mesh$vertices, mesh$triangles, true_coordinates = TRUE)
  r <- cpp_fem_matrices_p2(p2$vertices, p2$triangles)
  C <- mass_matrix(r)
  K <- stiffness_matrix(r)
  x <- p2$vertices[, 1]
  y <- p2$vertices[, 2]
  expect_equal(sum(r$C_x), 1)
  expect_equal(drop(x %*% C %*% x), 1/3)                       # integral of x^2
  expect_equal(drop((x + 2 * y) %*% K %*% (x + 2 * y)), 5)     # |grad|^2 = 5
  expect_equal(drop((x^2) %*% K %*% (x^2)), 4/3)               # integral of 4 x^2
  expect_equal(rowSums(K), rep(0, nrow(K)))
  expect_equal(K, t(K))
})

test_that("midpoint rows are never read", {
  mesh <- square_mesh(3)
  p2 <- with_midpoints(mesh$vertices, mesh$triangles, true_coordinates = TRUE)
  moved <- p2
  midpoint_rows <- seq(nrow(mesh$vertices) + 1, nrow(p2$vertices))
  moved$vertices[midpoint_rows, ] <- NaN
  expect_identical(cpp_fem_matrices_p2(moved$vertices, moved$triangles), cpp_fem_matrices_p2(p2$vertices, p2$triangles))
})

test_that("stiffness entries of magnitude 1e-20 or less are left out", {
  # On a corner-at-origin right triangle of width 1000 and height h, the
  # entry between corners 0 and 1 is (h / 1000) / 6.
  entry_01 <- function(h) {
    p2 <- with_midpoints(rbind(c(0, 0), c(1000, 0), c(0, h)), unit_triangle)
    r <- cpp_fem_matrices_p2(p2$vertices, p2$triangles)
    r$G_x[r$G_i == 0 & r$G_j == 1]
  }
  expect_equal(entry_01(7e-17), 7e-20 / 6, tolerance = 1e-10)   # 1.17e-20: kept
  expect_length(entry_01(5e-17), 0)                             # 8.3e-21: left out
})

test_that("NaN corners contribute nothing", {
  vertices <- rbind(unit_vertices, c(NaN, 0))
  p2 <- with_midpoints(vertices, rbind(unit_triangle, c(2L, 4L, 3L)))
  r <- cpp_fem_matrices_p2(p2$vertices, p2$triangles)
  expect_identical(r$C_i[1], 0L)
  expect_length(r$C_x, 24)
  expect_false(anyNA(c(r$C_x, r$G_x)))
})

test_that("reads outside the matrices warn and skip the triangle", {
  # Three columns only: each row's three midpoint reads fall outside.
  out <- collect_warnings(cpp_fem_matrices_p2(unit_vertices, unit_triangle))
  expect_identical(out$warnings, c(oob(3, 3), oob(4, 3), oob(5, 3)))
  expect_length(out$value$C_x, 0)
  # A midpoint node past the last row is refused like a corner past it.
  out <- collect_warnings(cpp_fem_matrices_p2(p2_unit$vertices, matrix(c(1:5, 9L), 1)))
  expect_identical(out$warnings,
                   "triangles: row 1 holds vertex number 9 but vertices has 6 rows; the triangle is skipped")
  expect_length(out$value$G_x, 0)
})
