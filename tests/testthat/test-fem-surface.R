# Linear elements on triangulated surfaces in space.

test_that("the worked examples give their values in order", {
  flat <- cpp_fem_matrices_3d(cbind(unit_vertices, 0), unit_triangle)
  planar <- cpp_fem_matrices(unit_vertices, unit_triangle)
  expect_identical(flat[c("C_i", "C_j", "C_x", "G_i", "G_j", "n")],
                   planar[c("C_i", "C_j", "C_x", "G_i", "G_j", "n")])
  expect_equal(flat$G_x, planar$G_x, tolerance = 1e-15)

  tilted <- cpp_fem_matrices_3d(rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 1)), unit_triangle)
  s <- sqrt(2)
  expect_equal(tilted$C_x, s / 2 * c(1/6, 1/12, 1/12, 1/12, 1/6, 1/12, 1/12, 1/12, 1/6),
               tolerance = 1e-15)
  expect_equal(tilted$G_x, c(3 * s / 4, -s / 2, -s / 4, -s / 2, s / 2, 0, -s / 4, 0, s / 4),
               tolerance = 1e-15)
  expect_identical(tilted$G_i, rep(0:2, each = 3))
})

test_that("a flat mesh gives the planar triplets in the same order", {
  mesh <- square_mesh(6)
  flat <- cpp_fem_matrices_3d(cbind(mesh$vertices, 0), mesh$triangles)
  planar <- cpp_fem_matrices(mesh$vertices, mesh$triangles)
  expect_identical(flat[c("C_i", "C_j", "C_x", "G_i", "G_j")],
                   planar[c("C_i", "C_j", "C_x", "G_i", "G_j")])
  expect_equal(flat$G_x, planar$G_x, tolerance = 1e-12)
})

test_that("rotating and moving a curved surface changes no value", {
  mesh <- square_mesh(5)
  v <- mesh$vertices
  surface <- cbind(v, 0.3 * sin(3 * v[, 1]) * cos(2 * v[, 2]))
  angle <- function(a, i, j) {
    r <- diag(3)
    r[c(i, j), c(i, j)] <- rbind(c(cos(a), -sin(a)), c(sin(a), cos(a)))
    r
  }
  rotation <- angle(0.7, 1, 2) %*% angle(-1.1, 2, 3) %*% angle(0.4, 1, 3)
  moved <- sweep(surface %*% t(rotation), 2, c(5, -3, 12), "+")
  a <- cpp_fem_matrices_3d(surface, mesh$triangles)
  b <- cpp_fem_matrices_3d(moved, mesh$triangles)
  expect_identical(b$C_i, a$C_i)
  expect_identical(b$G_j, a$G_j)
  expect_equal(b$C_x, a$C_x, tolerance = 1e-12)
  expect_equal(b$G_x, a$G_x, tolerance = 1e-10)
})

test_that("on a curved surface stiffness rows sum to zero and mass to the area", {
  mesh <- square_mesh(5)
  v <- mesh$vertices
  surface <- cbind(v, 0.5 * v[, 1]^2 - v[, 2])
  r <- cpp_fem_matrices_3d(surface, mesh$triangles)
  corner <- function(k) surface[mesh$triangles[, k], ]
  cross <- function(a, b) cbind(a[, 2] * b[, 3] - a[, 3] * b[, 2],
                                a[, 3] * b[, 1] - a[, 1] * b[, 3],
                                a[, 1] * b[, 2] - a[, 2] * b[, 1])
  areas <- sqrt(rowSums(cross(corner(2) - corner(1), corner(3) - corner(1))^2)) / 2
  expect_equal(sum(r$C_x), sum(areas))
  G <- stiffness_matrix(r)
  expect_equal(rowSums(G), rep(0, nrow(G)))
  expect_equal(G, t(G))
  # On the plane z = y the field u = y has surface gradient of squared length 1/2.
  plane <- cbind(v, v[, 2])
  u <- v[, 2]
  expect_equal(drop(u %*% stiffness_matrix(cpp_fem_matrices_3d(plane, mesh$triangles)) %*% u),
               sqrt(2) * 0.5)
})

test_that("a metric determinant below 1e-30 keeps the mass and drops the stiffness", {
  cases <- list(
    # area 2e-15, computed det 0
    list(v = rbind(c(0, 0, 0), c(1, 0, 0), c(1, 4e-15, 0)), stiffness = FALSE),
    # area 1.07e-15, computed det 2^-99 (about 1.58e-30) after cancellation
    list(v = rbind(c(0, 0, 0), c(0.000382, 0, 0), c(0.000287, 5.6e-12, 0)), stiffness = TRUE),
    # area 2e-15, a sound triangle
    list(v = rbind(c(0, 0, 0), c(2e-7, 0, 0), c(0, 2e-8, 0)), stiffness = TRUE)
  )
  for (case in cases) {
    r <- cpp_fem_matrices_3d(case$v, unit_triangle)
    expect_length(r$C_x, 9)
    expect_length(r$G_x, if (case$stiffness) 9 else 0)
  }
})

test_that("NaN coordinates give NaN values in both families", {
  r <- cpp_fem_matrices_3d(rbind(c(0, 0, 0), c(1, 0, NaN), c(0, 1, 0)), unit_triangle)
  expect_length(r$G_x, 9)
  expect_true(all(is.nan(c(r$C_x, r$G_x))))
})

test_that("a vertex matrix without z warns per z read and skips every triangle", {
  vertices <- rbind(unit_vertices, c(1, 1))
  out <- collect_warnings(cpp_fem_matrices_3d(vertices, rbind(unit_triangle, c(2L, 4L, 3L))))
  expect_identical(out$warnings, oob(c(8, 9, 10, 9, 11, 10), 8))
  expect_length(out$value$C_x, 0)
})
