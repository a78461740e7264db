# Linear elements in the plane (the serial routine).

test_that("the unit right triangle gives its exact element matrices in order", {
  r <- cpp_fem_matrices(unit_vertices, unit_triangle)
  expect_identical(r$C_i, rep(0:2, each = 3))
  expect_identical(r$C_j, rep(0:2, times = 3))
  expect_identical(r$G_i, r$C_i)
  expect_identical(r$G_j, r$C_j)
  expect_identical(r$C_x, c(1/12, 1/24, 1/24, 1/24, 1/12, 1/24, 1/24, 1/24, 1/12))
  expect_identical(r$G_x, c(1, -0.5, -0.5, -0.5, 0.5, 0, -0.5, 0, 0.5))
  expect_identical(r$n, 3L)
})

test_that("reversing a triangle lists the same triplets in its new local order", {
  forward <- cpp_fem_matrices(unit_vertices, unit_triangle)
  reversed <- cpp_fem_matrices(unit_vertices, matrix(c(1L, 3L, 2L), 1))
  expect_identical(reversed$C_i, rep(c(0L, 2L, 1L), each = 3))
  expect_identical(reversed$C_j, rep(c(0L, 2L, 1L), times = 3))
  expect_identical(sorted_triplets(reversed$C_i, reversed$C_j, reversed$C_x),
                   sorted_triplets(forward$C_i, forward$C_j, forward$C_x))
  expect_identical(sorted_triplets(reversed$G_i, reversed$G_j, reversed$G_x),
                   sorted_triplets(forward$G_i, forward$G_j, forward$G_x))
})

test_that("triangles follow row order, nine mass then nine stiffness entries each", {
  vertices <- rbind(unit_vertices, c(1, 1))
  triangles <- rbind(c(2L, 4L, 3L), c(1L, 2L, 3L))
  r <- cpp_fem_matrices(vertices, triangles)
  expect_identical(r$C_i, c(rep(c(1L, 3L, 2L), each = 3), rep(0:2, each = 3)))
  expect_identical(r$G_j, c(rep(c(1L, 3L, 2L), times = 3), rep(0:2, times = 3)))
})

test_that("the matrices integrate linear fields exactly on a square mesh", {
  mesh <- square_mesh(6)
  r <- cpp_fem_matrices(mesh$vertices, mesh$triangles)
  C <- mass_matrix(r)
  G <- stiffness_matrix(r)
  x <- mesh$vertices[, 1]
  u <- x + 2 * mesh$vertices[, 2] - 3
  expect_equal(sum(r$C_x), 1)                            # area of the square
  expect_equal(drop(x %*% C %*% x), 1/3)                 # integral of x^2
  expect_equal(drop(u %*% G %*% u), 5)                   # |grad u|^2 times area
  expect_equal(rowSums(G), rep(0, nrow(G)))
  expect_equal(G, t(G))
  expect_equal(C, t(C))
})

test_that("NaN coordinates give NaN values, still appended", {
  vertices <- rbind(unit_vertices, c(NaN, 1))
  r <- cpp_fem_matrices(vertices, rbind(unit_triangle, c(2L, 4L, 3L)))
  expect_length(r$C_x, 18)
  expect_false(anyNA(r$C_x[1:9]))
  expect_true(all(is.nan(c(r$C_x[10:18], r$G_x[10:18]))))
})

test_that("reads outside the matrices warn once per read and skip the triangle", {
  vertices <- rbind(unit_vertices, c(1, 1))
  # Vertex 5 of 4: its y read (position 8 of 8) falls outside; the other
  # triangle stays.
  out <- collect_warnings(cpp_fem_matrices(vertices, rbind(c(2L, 5L, 3L), c(1L, 2L, 3L))))
  expect_identical(out$warnings, oob(8, 8))
  expect_identical(out$value, cpp_fem_matrices(vertices, unit_triangle))

  # Two triangle columns: the third-column read of each row falls outside.
  out <- collect_warnings(cpp_fem_matrices(vertices, cbind(1:2, 2:3)))
  expect_identical(out$warnings, c(oob(4, 4), oob(5, 4)))
  expect_length(out$value$C_x, 0)

  # One vertex column: every y read falls outside.
  out <- collect_warnings(cpp_fem_matrices(unit_vertices[, 1, drop = FALSE], unit_triangle))
  expect_identical(out$warnings, c(oob(3, 3), oob(4, 3), oob(5, 3)))
  expect_length(out$value$G_x, 0)
})

test_that("a bounds warning turned into an error ends the call cleanly", {
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(cpp_fem_matrices(unit_vertices, matrix(c(1L, 2L, 4L), 1)), "subscript out of bounds")
  expect_identical(cpp_fem_matrices(unit_vertices, unit_triangle)$n, 3L)
})
