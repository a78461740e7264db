# Gaussian Markov random fields: exact variances, draws and posteriors,
# checked against dense linear algebra on small meshes.

dense_cov <- function(Q) chol2inv(chol(as.matrix(Q)))
rel_err <- function(a, b) max(abs(a - b) / abs(b))

gmrf_cases <- local({
  cache <- NULL
  function() {
    if (!is.null(cache)) return(cache)
    d <- korvane_sample_domain()
    planar <- mesh_polygon(d$boundary, d$holes, max_area = 0.04)
    sphere <- mesh_sphere(radius = 1, max_edge = 0.12)
    box <- cbind(c(0, 10, 10, 0), c(0, 0, 4, 4))
    wall <- cbind(c(4.8, 5.2, 5.2, 4.8), c(-1, -1, 3, 3))
    barrier <- mesh_polygon(box, barrier = wall, max_edge = 0.3)
    coarse <- mesh_polygon(d$boundary, d$holes, max_area = 1)
    years <- mesh_1d(2001:2006)
    line <- mesh_1d(seq(0, 50, length.out = 400))
    cache <<- list(
      planar = list(mesh = planar, Q = spde_precision(fem_matrices(planar), range = 2, sigma = 1.5),
                    locations = cbind(runif(300, 1, 9), runif(300, 1, 5))),
      sphere = list(mesh = sphere, Q = spde_precision(fem_matrices(sphere), range = 0.8, sigma = 2),
                    locations = cbind(lon = runif(300, -180, 180), lat = runif(300, -80, 80))),
      barrier = list(mesh = barrier, Q = barrier_precision(barrier, range = 3, sigma = 1),
                     locations = cbind(runif(300, 0.2, 9.8), runif(300, 0.2, 3.8))),
      spacetime = list(mesh = coarse, time = years,
                       Q = spacetime_precision(space = list(fem = fem_matrices(coarse), range = 3, sigma = 1),
                                               time = ar1_precision(years$n, rho = 0.7)),
                       locations = cbind(runif(300, 1, 9), runif(300, 1, 5)),
                       times = runif(300, 2001, 2006)),
      line = list(mesh = line, Q = spde_precision(fem_matrices(line), range = 10, sigma = 1),
                  locations = runif(300, 0, 50))
    )
    # each precision's dense inverse, computed once
    cache <<- lapply(cache, function(case) c(case, list(S = dense_cov(case$Q))))
    cache
  }
})

# the cases place some locations outside on purpose (their flags are kept)
case_projection <- function(case) suppressWarnings(
  if (is.null(case$time)) projection_matrix(case$mesh, case$locations) else
    spacetime_projection(case$mesh, case$locations, time = case$times, mesh_time = case$time)
)

test_that("variances agree with a dense inverse on planar, sphere, barrier, space-time and 1-D precisions", {
  set.seed(11)
  for (name in names(gmrf_cases())) {
    case <- gmrf_cases()[[name]]
    S <- case$S
    expect_lt(rel_err(gmrf_variances(case$Q), diag(S)), 1e-10)
    A <- case_projection(case)
    v <- gmrf_variances(case$Q, A)
    expect_lt(rel_err(as.vector(v), rowSums((as.matrix(A) %*% S) * as.matrix(A))), 1e-10)
    expect_identical(attr(v, "outside"), outside_locations(A), info = name)
  }
  expect_gt(nrow(gmrf_cases()$planar$Q), 1000)
})

test_that("rows beyond the factor's pattern (aggregates, dense rows) are exact too", {
  case <- gmrf_cases()$planar
  n <- nrow(case$Q)
  S <- case$S
  set.seed(3)
  A <- rbind(
    Matrix::sparseMatrix(i = rep(1:3, each = 40), j = sample(n, 120), x = runif(120), dims = c(3, n)),
    Matrix::Matrix(runif(n), 1, n, sparse = TRUE),                # every vertex
    Matrix::sparseMatrix(i = c(1, 1), j = c(1, n), x = c(1, -1), dims = c(1, n)), # a far pair
    project_quietly(case$mesh, case$locations[1:5, ])           # ordinary rows among them
  )
  dense <- as.matrix(A)
  expect_lt(rel_err(gmrf_variances(case$Q, A), rowSums((dense %*% S) * dense)), 1e-10)
  # a base matrix works as well
  expect_lt(rel_err(gmrf_variances(as.matrix(case$Q), dense[1:4, ]), rowSums((dense[1:4, ] %*% S) * dense[1:4, ])),
            1e-10)
})

test_that("constrained variances equal the dense conditional covariance", {
  case <- gmrf_cases()$barrier
  n <- nrow(case$Q)
  S <- case$S
  set.seed(5)
  C <- rbind(rep(1, n), runif(n))
  conditional <- S - S %*% t(C) %*% solve(C %*% S %*% t(C), C %*% S)
  A <- projection_matrix(case$mesh, case$locations[1:50, ])
  dense_A <- as.matrix(A)
  cases <- list(matrix = C, list = list(C = C, e = c(3, -1)), sparse = Matrix::Matrix(C, sparse = TRUE))
  for (name in names(cases)) {
    expect_lt(rel_err(gmrf_variances(case$Q, constraints = cases[[name]]), diag(conditional)), 1e-9)
    expect_lt(rel_err(as.vector(gmrf_variances(case$Q, A, cases[[name]])),
                      rowSums((dense_A %*% conditional) * dense_A)), 1e-9)
  }
  # a single constraint as a plain vector
  expect_lt(rel_err(gmrf_variances(case$Q, constraints = rep(1, n)),
                    diag(S - S %*% rep(1, n) %*% t(rep(1, n)) %*% S / sum(S))), 1e-9)
})

test_that("the user's precision is left as it was", {
  Q <- gmrf_cases()$barrier$Q
  expect_s4_class(Q, "dsCMatrix")
  before <- serialize(Q, NULL)
  gmrf_variances(Q)
  gmrf_sample(Q)
  gmrf_posterior(Q, Matrix::Diagonal(nrow(Q))[1:3, ], 1:3, 1)
  expect_identical(serialize(Q, NULL), before)
  expect_length(Q@factors, 0)
})

test_that("bad precisions, projections and constraints get errors naming them", {
  Q <- gmrf_cases()$line$Q
  n <- nrow(Q)
  not_pd <- Q
  not_pd[5, 5] <- -1
  indefinite <- Matrix::Matrix(c(1, 2, 2, 1), 2, 2, sparse = TRUE)
  asym <- as(Q, "generalMatrix")
  asym[3, 4] <- asym[3, 4] + 1
  bad_value <- as.matrix(Q)
  bad_value[2, 2] <- NA
  cases <- list(
    list(quote(gmrf_variances(Q[1:5, ])), "`Q` must be a square matrix; it is 5 x 400"),
    list(quote(gmrf_variances(asym)), "`Q` must be symmetric; its entries \\[4, 3\\] and \\[3, 4\\] differ"),
    list(quote(gmrf_variances(not_pd)), "`Q` is not positive definite: its diagonal entry in row 5"),
    list(quote(gmrf_variances(indefinite)), "`Q` is not positive definite\\."),
    list(quote(gmrf_variances(bad_value)), "`Q` has a missing or non-finite value at \\[2, 2\\]"),
    list(quote(gmrf_variances("Q")), "`Q` must be a numeric matrix or sparse Matrix"),
    list(quote(gmrf_variances(Q, A = matrix(1, 2, 3))), "`A` must have one column per row of `Q` \\(400\\); it has 3"),
    list(quote(gmrf_variances(Q, constraints = matrix(1, 1, 3))), "`constraints` C must have one column"),
    list(quote(gmrf_variances(Q, constraints = list(C = matrix(1, 1, n), e = 1:2))), "`constraints` e must hold 1"),
    list(quote(gmrf_variances(Q, constraints = rbind(rep(1, n), rep(2, n)))), "`constraints` rows are linearly dependent"),
    list(quote(gmrf_sample(Q, n = -1)), "`n` must be a single whole number"),
    list(quote(gmrf_sample(Q, mean = 1:3)), "`mean` must have one value per"),
    list(quote(gmrf_posterior(Q, Matrix::Diagonal(n)[1:3, ], c(1, NA, 2), 1)), "`y` has a missing or non-finite value at position 2"),
    list(quote(gmrf_posterior(Q, Matrix::Diagonal(n)[1:3, ], 1:2, 1)), "`y` must have one value per row of `A` \\(3\\)"),
    list(quote(gmrf_posterior(Q, Matrix::Diagonal(n)[1:3, ], 1:3, c(1, 0, 1))), "`noise_sd` must be positive and finite; position 2"),
    list(quote(gmrf_posterior(Q, Matrix::Diagonal(n)[1:3, ], 1:3, 1:2)), "`noise_sd` must be a single number or one per observation")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("draws have the covariance solve(Q) within sampling error and set.seed reproduces them", {
  m <- mesh_points(as.matrix(expand.grid(1:5, 1:5)) + 0)
  Q <- spde_precision(fem_matrices(m), range = 2, sigma = 1)
  S <- dense_cov(Q)
  set.seed(42)
  n_draws <- 1e4
  x <- gmrf_sample(Q, n = n_draws, mean = 2)
  expect_equal(dim(x), c(nrow(Q), n_draws))
  # With the mean known, each empirical covariance is an average of n_draws
  # independent products with variance S_ij^2 + S_ii S_jj: within 5 standard
  # errors of S (all 325 entries: a false alarm has odds below 1e-4).
  emp <- tcrossprod(x - 2) / n_draws
  z <- (emp - S) / sqrt((S^2 + tcrossprod(diag(S))) / n_draws)
  expect_lt(max(abs(z)), 5)
  expect_lt(max(abs(rowMeans(x) - 2) / sqrt(diag(S) / n_draws)), 5)
  # the same seed and n give the same bits; more draws leave the first ones
  # as they were up to the rounding of blocked triangular solves
  set.seed(42)
  first <- gmrf_sample(Q, n = 3, mean = 2)
  set.seed(42)
  expect_identical(gmrf_sample(Q, n = 3, mean = 2), first)
  expect_equal(first, x[, 1:3], tolerance = 1e-13)
})

test_that("constrained draws satisfy the constraints and have the conditional covariance", {
  m <- mesh_points(as.matrix(expand.grid(1:5, 1:5)) + 0)
  Q <- spde_precision(fem_matrices(m), range = 2, sigma = 1)
  n <- nrow(Q)
  S <- dense_cov(Q)
  C <- rbind(rep(1, n), c(1, rep(0, n - 1)))
  e <- c(4, -1)
  set.seed(7)
  x <- gmrf_sample(Q, n = 1e4, constraints = list(C = C, e = e))
  expect_lt(max(abs(C %*% x - e)), 1e-10)
  conditional <- S - S %*% t(C) %*% solve(C %*% S %*% t(C), C %*% S)
  conditional_mean <- S %*% t(C) %*% solve(C %*% S %*% t(C), e)
  emp <- tcrossprod(x - as.vector(conditional_mean)) / ncol(x)
  ok <- diag(conditional) > 1e-12
  z <- (emp - conditional)[ok, ok] / sqrt((conditional^2 + tcrossprod(diag(conditional)))[ok, ok] / ncol(x))
  expect_lt(max(abs(z)), 5)
})

test_that("the posterior equals the dense formulas, with and without constraints", {
  case <- gmrf_cases()$spacetime
  n <- nrow(case$Q)
  set.seed(9)
  A <- case_projection(case)[1:120, ]
  y <- rnorm(120)
  noise <- runif(120, 0.2, 1)
  prior_mean <- rnorm(n)
  post <- gmrf_posterior(case$Q, A, y, noise_sd = noise, mean = prior_mean)
  dense_A <- as.matrix(A)
  Qp <- as.matrix(case$Q) + t(dense_A) %*% diag(1 / noise^2) %*% dense_A
  Sp <- solve(Qp)
  mp <- prior_mean + Sp %*% t(dense_A) %*% ((y - dense_A %*% prior_mean) / noise^2)
  expect_lt(max(abs(post$mean - mp)) / max(abs(mp)), 1e-10)
  expect_lt(rel_err(post$sd, sqrt(diag(Sp))), 1e-10)
  expect_lt(max(abs(as.matrix(post$precision) - Qp)) / max(abs(Qp)), 1e-14)
  # one noise level for all, and constraints
  C <- matrix(rep(1, n), 1)
  post_c <- gmrf_posterior(case$Q, A, y, noise_sd = 0.5, constraints = list(C = C, e = 2))
  Qp <- as.matrix(case$Q) + crossprod(dense_A) / 0.25
  Sp <- solve(Qp)
  mp <- Sp %*% t(dense_A) %*% y / 0.25
  k <- Sp %*% t(C) %*% solve(C %*% Sp %*% t(C))
  expect_lt(max(abs(post_c$mean - (mp - k %*% (C %*% mp - 2)))) / max(abs(mp)), 1e-9)
  expect_lt(rel_err(post_c$sd, sqrt(diag(Sp - k %*% C %*% Sp))), 1e-9)
  set.seed(1)
  draws <- post_c$sample(4)
  expect_equal(dim(draws), c(n, 4))
  expect_lt(max(abs(C %*% draws - 2)), 1e-9)
})

test_that("posterior draws have the posterior mean and covariance within sampling error", {
  m <- mesh_points(as.matrix(expand.grid(1:4, 1:4)) + 0)
  Q <- spde_precision(fem_matrices(m), range = 2, sigma = 1)
  A <- projection_matrix(m, rbind(c(1.5, 1.5), c(3.2, 2.7), c(2, 4)))
  post <- gmrf_posterior(Q, A, c(1, -1, 0.5), noise_sd = 0.3)
  Sp <- solve(as.matrix(post$precision))
  set.seed(8)
  x <- post$sample(1e4)
  emp <- tcrossprod(x - post$mean) / ncol(x)
  z <- (emp - Sp) / sqrt((Sp^2 + tcrossprod(diag(Sp))) / ncol(x))
  expect_lt(max(abs(z)), 5)
  expect_equal(post$sd, sqrt(diag(Sp)), tolerance = 1e-10)
})
