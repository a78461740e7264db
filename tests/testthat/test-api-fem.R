# Sparse finite-element matrices built from the library's triplets.

domain_mesh <- function(max_area = 0.5) {
  d <- korvane_sample_domain()
  mesh_polygon(d$boundary, d$holes, min_angle = 20, max_area = max_area)
}

test_that("fem_matrices equals the matrices summed from the raw triplets", {
  m <- domain_mesh(2)
  fem <- fem_matrices(m)
  raw <- cpp_fem_matrices(m$vertices, m$triangles)
  n <- nrow(m$vertices)
  expect_s4_class(fem$c1, "dgCMatrix")
  expect_equal(as.matrix(fem$c1), summed_matrix(raw$C_i, raw$C_j, raw$C_x, n), ignore_attr = TRUE)
  expect_equal(as.matrix(fem$g1), summed_matrix(raw$G_i, raw$G_j, raw$G_x, n), ignore_attr = TRUE)
  c0 <- diag(rowSums(as.matrix(fem$c1)))
  expect_equal(as.matrix(fem$c0), c0, ignore_attr = TRUE)
  g <- as.matrix(fem$g1)
  expect_equal(as.matrix(fem$g2), g %*% solve(c0) %*% g, ignore_attr = TRUE)
  expect_equal(sum(fem$c1), mesh_area(m))
})

test_that("parallel assembly gives the same matrices", {
  m <- domain_mesh(0.2)
  serial <- fem_matrices(m)
  parallel <- fem_matrices(m, parallel = TRUE)
  for (k in names(serial)) expect_equal(parallel[[k]], serial[[k]], tolerance = 1e-12)
})

test_that("surface meshes get the Laplace-Beltrami matrices", {
  flat <- mesh_points(unit_square)
  lifted <- mesh_surface(cbind(flat$vertices, 0), flat$triangles)
  expect_equal(fem_matrices(lifted), fem_matrices(flat))
})

test_that("weighted matrices with unit fields equal the plain ones", {
  m <- domain_mesh(2)
  fem <- fem_matrices(m)
  w <- fem_matrices_weighted(m, kappa = 1, tau = rep(-2, nrow(m$vertices)))
  expect_equal(w$ck, fem$c1)
  expect_equal(w$gk, fem$g1)
  expect_equal(w$ct, 4 * fem$c1)
})

test_that("quadratic elements get one midpoint node per distinct side", {
  m <- mesh_points(unit_square)
  p2 <- fem_matrices_p2(m)
  expect_equal(nrow(p2$nodes), 4 + 5)
  expect_equal(dim(p2$triangles), c(2L, 6L))
  tri <- p2$triangles
  for (k in 1:3) {
    a <- tri[, k]
    b <- tri[, k %% 3 + 1]
    expect_equal(p2$nodes[tri[, 3 + k], ], (p2$nodes[a, ] + p2$nodes[b, ]) / 2)
  }
  # the shared diagonal has one node used by both triangles
  expect_equal(length(unique(as.vector(tri[, 4:6]))), 5L)
  expect_equal(sum(p2$c1), 1)
  # stiffness applied to a linear field gives its energy |grad u|^2 * area
  u <- p2$nodes[, 1] + 2 * p2$nodes[, 2]
  expect_equal(as.numeric(t(u) %*% p2$g1 %*% u), 5)
})

test_that("the SPDE precision is symmetric positive definite", {
  fem <- fem_matrices(domain_mesh(1))
  q <- spde_precision(fem, kappa = 2, tau = 0.5)
  expect_true(Matrix::isSymmetric(q))
  expect_equal(q, 0.25 * (16 * fem$c0 + 8 * fem$g1 + fem$g2))
  expect_s4_class(Matrix::Cholesky(methods::as(q, "symmetricMatrix")), "CHMfactor")
})

test_that("range and sigma map to kappa and tau by the Matern formulas", {
  fem <- fem_matrices(domain_mesh(1))
  kappa <- sqrt(8) / 3
  tau <- 1 / (sqrt(4 * pi) * kappa * 2)
  expect_equal(spde_precision(fem, range = 3, sigma = 2), spde_precision(fem, kappa = kappa, tau = tau))
  # range alone takes sigma = 1 and says so; kappa alone takes tau = 1
  expect_warning(q <- spde_precision(fem, range = 3), "Neither `sigma` nor `tau` given: taking sigma = 1")
  expect_equal(q, spde_precision(fem, range = 3, sigma = 1))
  expect_silent(q <- spde_precision(fem, kappa = kappa))
  expect_equal(q, spde_precision(fem, kappa = kappa, tau = 1))
  expect_equal(spde_precision(fem, kappa = 0.5, sigma = 2),
               spde_precision(fem, kappa = 0.5, tau = 1 / (sqrt(4 * pi) * 0.5 * 2)))
  expect_equal(spde_parameters(range = 3, sigma = 2), c(kappa = kappa, tau = tau, range = 3, sigma = 2))
  back <- spde_parameters(kappa = kappa, tau = tau)
  expect_equal(back[c("range", "sigma")], c(range = 3, sigma = 2))
  errors <- list(
    list(quote(spde_precision(fem, kappa = 1, range = 2)), "Give `kappa` or `range`, and only one of them"),
    list(quote(spde_precision(fem)), "Give `kappa` or `range`"),
    list(quote(spde_precision(fem, range = 2, tau = 1, sigma = 1)), "Give `tau` or `sigma`, not both"),
    list(quote(spde_precision(fem, range = 0)), "`range` must be a single positive finite number"),
    list(quote(spde_precision(fem, range = 1, sigma = -1)), "`sigma` must be a single positive"),
    list(quote(spde_precision(fem, kappa = 0, sigma = 1)), "`sigma` needs a positive `kappa`")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("sigma is the marginal standard deviation away from the boundary", {
  # a regular grid of side range / 10, checked one range from the boundary
  g <- seq(0, 8, by = 0.2)
  m <- mesh_points(as.matrix(expand.grid(g, g)))
  q <- spde_precision(fem_matrices(m), range = 2, sigma = 1.5)
  at <- projection_matrix(m, rbind(c(4, 4), c(2, 3)))
  variance <- diag(as.matrix(at %*% Matrix::solve(q, Matrix::t(at))))
  expect_equal(variance, rep(1.5^2, 2), tolerance = 0.1)
})
