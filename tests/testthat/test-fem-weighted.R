# Linear matrices weighted by the mean squared vertex values of kappa and tau.

weighted_names <- c("Ck_i", "Ck_j", "Ck_x", "Gk_i", "Gk_j", "Gk_x", "Ct_i", "Ct_j", "Ct_x", "n")

# The unit right triangle with kappa = (1, 2, 3), tau = 1: wk = 14/3, wt = 1.
weighted_example <- list(
  vertices = unit_vertices,
  triangles = unit_triangle,
  kappa = c(1, 2, 3),
  tau = c(1, 1, 1),
  Ck_x = c(7/18, 7/36, 7/36, 7/36, 7/18, 7/36, 7/36, 7/36, 7/18),
  Gk_x = c(14/3, -7/3, -7/3, -7/3, 7/3, 0, -7/3, 0, 7/3),
  Ct_x = c(1/12, 1/24, 1/24, 1/24, 1/12, 1/24, 1/24, 1/24, 1/12)
)

test_that("the worked example gives its values in the serial order", {
  ex <- weighted_example
  r <- cpp_fem_matrices_nonstationary(ex$vertices, ex$triangles, ex$kappa, ex$tau)
  expect_identical(names(r), weighted_names)
  for (m in c("Ck", "Gk", "Ct")) {
    expect_identical(r[[paste0(m, "_i")]], rep(0:2, each = 3), label = m)
    expect_identical(r[[paste0(m, "_j")]], rep(0:2, times = 3), label = m)
    expect_equal(r[[paste0(m, "_x")]], ex[[paste0(m, "_x")]], tolerance = 1e-15, label = m)
  }
  expect_identical(r$n, 3L)
  expect_true(all(vapply(r, function(x) is.null(attributes(x)), TRUE)))
})

test_that("unit and constant weights reproduce the serial values bit for bit", {
  mesh <- square_mesh(8)
  nv <- nrow(mesh$vertices)
  plain <- cpp_fem_matrices(mesh$vertices, mesh$triangles)
  r <- cpp_fem_matrices_nonstationary(mesh$vertices, mesh$triangles, rep(1, nv), rep(2, nv))
  expect_identical(r$Ck_x, plain$C_x)
  expect_identical(r$Gk_x, plain$G_x)
  expect_identical(r$Ct_x, 4 * plain$C_x)
  for (m in c("Ck", "Gk", "Ct")) {
    expect_identical(r[[paste0(m, "_i")]], plain$C_i)
    expect_identical(r[[paste0(m, "_j")]], plain$C_j)
  }
})

test_that("each triangle is scaled by the mean of its squared weights", {
  mesh <- square_mesh(5)
  nv <- nrow(mesh$vertices)
  set.seed(2)
  kappa <- runif(nv, -2, 2)
  tau <- runif(nv, -2, 2)
  plain <- cpp_fem_matrices(mesh$vertices, mesh$triangles)
  r <- cpp_fem_matrices_nonstationary(mesh$vertices, mesh$triangles, kappa, tau)
  mean_square <- function(w) rep(rowMeans(matrix(w[mesh$triangles]^2, ncol = 3)), each = 9)
  expect_equal(r$Ck_x, plain$C_x * mean_square(kappa))
  expect_equal(r$Gk_x, plain$G_x * mean_square(kappa))
  expect_equal(r$Ct_x, plain$C_x * mean_square(tau))
  # Only squares enter.
  expect_identical(cpp_fem_matrices_nonstationary(mesh$vertices, mesh$triangles, -kappa, -tau), r)
})

test_that("zero and NaN weights give zero and NaN values, still appended", {
  vertices <- rbind(unit_vertices, c(1, 1))
  triangles <- rbind(unit_triangle, c(2L, 4L, 3L))
  r <- cpp_fem_matrices_nonstationary(vertices, triangles, c(0, 0, 0, 1), c(1, 1, 1, NaN))
  expect_length(r$Ck_x, 18)
  expect_identical(r$Ck_x[1:9], rep(0, 9))
  expect_identical(r$Gk_x[1:9], rep(0, 9))
  expect_identical(r$Ct_x[1:9], cpp_fem_matrices(unit_vertices, unit_triangle)$C_x)
  expect_true(all(is.nan(r$Ct_x[10:18])))
  expect_false(anyNA(c(r$Ck_x, r$Gk_x)))
})

test_that("weights missing for a vertex warn per read and skip the triangle", {
  vertices <- rbind(unit_vertices, c(1, 1), c(2, 2))
  triangles <- rbind(unit_triangle, c(2L, 4L, 3L), c(4L, 4L, 5L))
  # kappa has no value for vertex 4, tau none for 4 and 5; the third triangle
  # is degenerate and never reads its weights.
  out <- collect_warnings(cpp_fem_matrices_nonstationary(vertices, triangles, c(1, 1, 1), c(1, 1, 1)))
  expect_identical(out$warnings, c(oob(3, 3), oob(3, 3)))
  expect_identical(out$value$Ck_i, rep(0:2, each = 3))
  expect_identical(out$value$Ct_x, cpp_fem_matrices(unit_vertices, unit_triangle)$C_x)
})

test_that("no triangles gives nine empty arrays and the vertex count", {
  r <- cpp_fem_matrices_nonstationary(unit_vertices, matrix(integer(), 0, 3), numeric(), numeric())
  expect_identical(names(r), weighted_names)
  expect_identical(unname(lengths(r)), c(rep(0L, 9), 1L))
  expect_identical(r$n, 3L)
})
