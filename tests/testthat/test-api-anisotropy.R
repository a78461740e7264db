# Anisotropic models: the stiffness of div(H grad), its precision and the
# covariance it gives.

test_that("H = I gives today's matrices bit for bit, whatever form H takes", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_edge = 0.3, min_angle = 25)
  nt <- nrow(m$triangles)
  left <- m$vertices[m$triangles[, 1], 1] < 5
  identity_forms <- list(
    matrix = diag(2),
    angle = anisotropy_matrix(0, 1),
    per_triangle = cbind(rep(1, nt), 0, 1),
    array = array(diag(2), c(2, 2, nt))
  )
  for (form in names(identity_forms)) {
    h <- identity_forms[[form]]
    for (parallel in c(FALSE, TRUE)) {
      aniso <- fem_matrices(m, parallel = parallel, anisotropy = h)
      expect_identical(aniso[c("c0", "c1", "g1", "g2")], fem_matrices(m), label = form)
      expect_identical(aniso$anisotropy_det, 1)
    }
    expect_identical(fem_matrices(m, triangles = left, anisotropy = h)[1:4],
                     fem_matrices(m, triangles = left), label = form)
  }
})

test_that("the stiffness is the sum of area grad phi_i' H grad phi_j, one H per triangle", {
  m <- mesh_polygon(cbind(c(0, 3, 3, 0), c(0, 0, 2, 2)), max_edge = 0.6)
  nt <- nrow(m$triangles)
  set.seed(3)
  h <- anisotropy_matrix(runif(nt, 0, 180), runif(nt, 0.3, 4)) * runif(nt, 0.5, 2)
  chosen <- sort(sample(nt, nt %/% 2))
  n <- nrow(m$vertices)
  reference <- function(rows) {
    g <- matrix(0, n, n)
    for (t in rows) {
      idx <- m$triangles[t, ]
      # gradients of the three hats: rows of the inverse of the affine map
      grads <- solve(rbind(1, t(m$vertices[idx, ])))[, 2:3]
      area <- abs(det(rbind(1, t(m$vertices[idx, ])))) / 2
      H <- matrix(h[t, c(1, 2, 2, 3)], 2)
      g[idx, idx] <- g[idx, idx] + area * grads %*% H %*% t(grads)
    }
    g
  }
  for (rows in list(seq_len(nt), chosen)) {
    fem <- fem_matrices(m, triangles = rows, anisotropy = h)
    g <- reference(rows)
    expect_equal(as.matrix(fem$g1), g, tolerance = 1e-12, ignore_attr = TRUE)
    c0 <- Matrix::diag(fem$c0)
    inv <- ifelse(c0 > 0, 1 / c0, 0)
    expect_equal(as.matrix(fem$g2), g %*% diag(inv) %*% g, tolerance = 1e-12, ignore_attr = TRUE)
    expect_identical(fem$c1, fem_matrices(m, triangles = rows)$c1)
  }
  # the same H given as 2 x 2 x n array, and per triangle vs once
  arr <- array(t(h[, c(1, 2, 2, 3)]), c(2, 2, nt))
  expect_identical(fem_matrices(m, anisotropy = arr), fem_matrices(m, anisotropy = h))
  one <- anisotropy_matrix(40, 3)
  expect_identical(fem_matrices(m, anisotropy = one)$g1,
                   fem_matrices(m, anisotropy = matrix(one[c(1, 2, 4)], nt, 3, byrow = TRUE))$g1)
})

test_that("the covariance is the stretched and rotated Matern to the isotropic discretisation error", {
  m <- mesh_polygon(cbind(c(-5, 5, 5, -5), c(-5, -5, 5, 5)), max_edge = 0.15, min_angle = 25)
  centre <- which.min(rowSums(m$vertices^2))
  v <- sweep(m$vertices, 2, m$vertices[centre, ])
  unit <- replace(numeric(nrow(v)), centre, 1)
  # largest error of the covariance with the centre within two ranges, for
  # the field assembled with `H` and the closed form for `truth`
  error <- function(H, truth, range, sigma) {
    fem <- if (is.null(H)) fem_matrices(m) else fem_matrices(m, anisotropy = H)
    q <- Matrix::forceSymmetric(spde_precision(fem, range = range, sigma = sigma))
    cov <- as.vector(Matrix::solve(q, unit))
    r <- sqrt(rowSums((v %*% solve(truth)) * v))
    kappa <- sqrt(8) / range
    matern <- ifelse(r > 0, sigma^2 * kappa * r * besselK(kappa * r, 1), sigma^2)
    max(abs(cov - matern)[r < 2 * range]) / sigma^2
  }
  h30 <- anisotropy_matrix(30, 2)
  # the isotropic field at the shorter of the two ranges sets the bar
  bar <- error(NULL, diag(2), 1.5 / sqrt(2), 1)
  expect_lt(bar, 0.1)
  cases <- list(
    list(H = h30, range = 1.5, sigma = 1),
    list(H = 1.5 * h30, range = 1.5, sigma = 2), # det 2.25: sigma still the marginal sd
    list(H = matrix(c(2, 0.3, 0.3, 0.8), 2), range = 1.5, sigma = 0.5)
  )
  for (case in cases) {
    e <- error(case$H, case$H, case$range, case$sigma)
    expect_lt(e, bar)
    # the field turned by a right angle is far from this closed form
    turned <- matrix(c(case$H[4], -case$H[2], -case$H[3], case$H[1]), 2)
    expect_gt(error(turned, case$H, case$range, case$sigma), 3 * bar)
  }
})

test_that("anisotropy arguments are checked", {
  m <- mesh_polygon(cbind(c(0, 3, 3, 0), c(0, 0, 2, 2)), max_edge = 1)
  nt <- nrow(m$triangles)
  good <- cbind(rep(2, nt), 0.5, 1)
  cases <- list(
    list(matrix(c(1, 0.2, 0.3, 1), 2), "`anisotropy` is not symmetric"),
    list(matrix(c(1, 2, 2, 1), 2), "`anisotropy` is not a finite positive-definite matrix"),
    list(matrix(c(-1, 0, 0, -1), 2), "not a finite positive-definite matrix"),
    list(matrix(c(NA, 0, 0, 1), 2), "not a finite positive-definite matrix"),
    list(replace(good, c(3, nt + 3), c(0, 0)), "positive-definite matrix for triangle 3"),
    list(good[-1, ], sprintf("one matrix per triangle \\(%d\\); it gives %d", nt, nt - 1)),
    list(array(c(1, 0, 1, 1), c(2, 2, nt)), "`anisotropy` is not symmetric for triangle 1"),
    list(matrix(1, 2, 4), "must be a 2 x 2 matrix, a matrix of 3 columns"),
    list(array(1, c(3, 3, nt)), "must be a 2 x 2 matrix, a matrix of 3 columns"),
    list("a", "must be a 2 x 2 matrix")
  )
  for (case in cases) expect_error(fem_matrices(m, anisotropy = case[[1]]), case[[2]])
  expect_error(fem_matrices(mesh_sphere(resolution = 2), anisotropy = diag(2)), "needs a planar mesh")
  expect_error(fem_matrices(mesh_1d(1:3), anisotropy = diag(2)), "needs a planar mesh")
  expect_error(anisotropy_matrix(NA, 2), "`angle` must be a vector of finite numbers")
  expect_error(anisotropy_matrix(10, 0), "`ratio` must hold positive finite numbers")
  expect_error(anisotropy_matrix(1:3, 1:2), "`ratio` must hold positive finite numbers")
  # sigma needs one determinant; tau does not
  varying <- fem_matrices(m, anisotropy = good * rep(1:2, length.out = nt))
  expect_identical(varying$anisotropy_det, NA_real_)
  expect_error(spde_precision(varying, range = 1, sigma = 1), "give `tau` instead")
  expect_s4_class(spde_precision(varying, range = 1, tau = 1), "dgCMatrix")
})
