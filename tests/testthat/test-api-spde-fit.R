# spde_fit(), its methods and predict(), checked against dense computations:
# the multivariate normal density of y, generalised least squares, the
# kriging equations with the GMRF's covariance and with the Matern covariance.

fit_box <- function(max_edge, lo = 0, hi = 10) {
  mesh_polygon(cbind(c(lo, hi, hi, lo), c(lo, lo, hi, hi)), max_edge = max_edge)
}

# A draw of the SPDE field on the mesh, from the dense covariance.
draw_field <- function(q) {
  as.vector(backsolve(chol(as.matrix(q)), stats::rnorm(nrow(q))))
}

dense_log_density <- function(y, x, beta, a, q, noise_sd) {
  a <- as.matrix(a)
  v <- a %*% solve(as.matrix(q), t(a)) + noise_sd^2 * diag(length(y))
  r <- y - x %*% beta
  -0.5 * (length(y) * log(2 * pi) + as.numeric(determinant(v)$modulus) + sum(r * solve(v, r)))
}

# Universal kriging of x0' beta + a0' u with the covariance `s` of u.
dense_kriging <- function(y, x, a, s, noise_sd, x0, a0) {
  a <- as.matrix(a)
  a0 <- as.matrix(a0)
  v <- a %*% s %*% t(a) + noise_sd^2 * diag(length(y))
  vi_x <- solve(v, x)
  cov_beta <- solve(crossprod(x, vi_x))
  beta <- cov_beta %*% crossprod(vi_x, y)
  c0 <- a %*% s %*% t(a0)
  vi_c0 <- solve(v, c0)
  g <- x0 - t(crossprod(vi_x, c0))
  list(mean = as.vector(x0 %*% beta + crossprod(vi_c0, y - x %*% beta)),
       sd = sqrt(diag(a0 %*% s %*% t(a0)) - colSums(c0 * vi_c0) + rowSums((g %*% cov_beta) * g)),
       beta = as.vector(beta))
}

test_that("the log-likelihood is the dense multivariate normal log-density", {
  set.seed(11)
  m <- fit_box(1.2)
  wall <- cbind(c(4.8, 5.2, 5.2, 4.8), c(-1, -1, 7, 7))
  mb <- mesh_polygon(cbind(c(0, 10, 10, 0), c(0, 0, 10, 10)), barrier = wall, max_edge = 1.2)
  m1 <- mesh_1d(seq(0, 10, by = 0.5))
  n <- 60
  loc <- cbind(runif(n, 0, 10), runif(n, 0, 10))
  t1 <- runif(n, 0, 10)
  z <- cbind(elevation = rnorm(n), slope = runif(n))
  y <- as.vector(1 + z %*% c(0.5, -1) + 2 * sin(loc[, 1] / 2 + t1 / 3) + rnorm(n, sd = 0.3))
  cases <- list(
    list(name = "stationary", mesh = m, loc = loc, barrier = NULL,
         q = function(r, s) spde_precision(fem_matrices(m), range = r, sigma = s)),
    list(name = "barrier", mesh = mb, loc = loc, barrier = TRUE,
         q = function(r, s) barrier_precision(mb, range = r, sigma = s)),
    list(name = "1-D", mesh = m1, loc = t1, barrier = NULL,
         q = function(r, s) spde_precision(fem_matrices(m1), range = r, sigma = s))
  )
  parameters <- rbind(c(range = 3, sigma = 1, noise_sd = 0.5), c(8, 0.3, 1.5), c(1, 2, 0.05))
  x <- cbind(1, z)
  for (case in cases) {
    fit <- spde_fit(y, case$loc, case$mesh, covariates = z, barrier = case$barrier)
    a <- projection_matrix(case$mesh, case$loc)
    for (k in seq_len(nrow(parameters))) {
      p <- parameters[k, ]
      beta <- c(1, 0.4, -0.8)
      ours <- korvane:::spde_log_likelihood(fit$model, p[[1]], p[[2]], p[[3]], beta)
      dense <- dense_log_density(y, x, beta, a, case$q(p[[1]], p[[2]]), p[[3]])
      expect_equal(ours, dense, tolerance = 1e-9, info = paste(case$name, k))
    }
    # at the estimates: the maximised log-likelihood and the GLS beta
    cf <- coef(fit)
    q <- case$q(cf[["range"]], cf[["sigma"]])
    dense <- dense_kriging(y, x, a, solve(as.matrix(q)), cf[["noise_sd"]], x[1, , drop = FALSE],
                           a[1, , drop = FALSE])
    expect_equal(unname(cf[-(1:3)]), dense$beta, tolerance = 1e-8, info = case$name)
    expect_equal(as.numeric(logLik(fit)),
                 dense_log_density(y, x, cf[-(1:3)], a, q, cf[["noise_sd"]]),
                 tolerance = 1e-9, info = case$name)
  }
})

test_that("the estimates maximise the likelihood and their covariance is its curvature", {
  set.seed(12)
  m <- fit_box(1)
  n <- 150
  loc <- cbind(runif(n, 0, 10), runif(n, 0, 10))
  y <- 2 + sin(loc[, 1] / 2) + cos(loc[, 2] / 3) + rnorm(n, sd = 0.3)
  fit <- spde_fit(y, loc, m)
  cf <- coef(fit)
  f <- function(p) korvane:::spde_log_likelihood(fit$model, exp(p[1]), exp(p[2]), exp(p[3]))
  theta <- log(cf[c("range", "sigma", "noise_sd")])
  # no step of 1% in any direction improves it
  for (d in list(c(1, 0, 0), c(0, 1, 0), c(0, 0, 1), c(1, -1, 0), c(0, 1, -1))) {
    expect_lte(f(theta + 0.01 * d), as.numeric(logLik(fit)) + 1e-6)
    expect_lte(f(theta - 0.01 * d), as.numeric(logLik(fit)) + 1e-6)
  }
  # the covariance on the log scale is the inverse of stats::optimHess()'s Hessian
  expect_equal(unname(vcov(fit, scale = "log")[1:3, 1:3]), unname(solve(-stats::optimHess(theta, f))),
               tolerance = 2e-3)
})

test_that("fits of simulated data find the true parameters within two standard errors", {
  truth <- c(range = 3, sigma = 1, noise_sd = 0.3, "(Intercept)" = 1, slope = 2)
  m <- fit_box(0.7)
  q <- spde_precision(fem_matrices(m), range = truth[["range"]], sigma = truth[["sigma"]])
  covered <- logical(0)
  for (seed in 1:3) {
    set.seed(seed)
    n <- 800
    loc <- cbind(runif(n, 0, 10), runif(n, 0, 10))
    slope <- runif(n)
    u <- draw_field(q)
    y <- truth[[4]] + truth[[5]] * slope + as.vector(projection_matrix(m, loc) %*% u) +
      rnorm(n, sd = truth[["noise_sd"]])
    fit <- spde_fit(y, loc, m, covariates = data.frame(slope = slope))
    expect_equal(names(coef(fit)), names(truth))
    se <- summary(fit)$coefficients[, "Std. Error"]
    expect_true(all(is.finite(se) & se > 0))
    # range, sigma and noise_sd on the log scale, where the likelihood is near normal
    z_log <- abs(log(coef(fit)[1:3] / truth[1:3])) / sqrt(diag(vcov(fit, scale = "log"))[1:3])
    z_beta <- abs(coef(fit)[4:5] - truth[4:5]) / se[4:5]
    covered <- c(covered, z_log < 2, z_beta < 2)
  }
  expect_gte(mean(covered), 0.8)
})

test_that("predict() gives the kriging mean and exact standard deviation of the GMRF", {
  set.seed(13)
  m <- fit_box(1.1)
  n <- 80
  loc <- cbind(runif(n, 0, 10), runif(n, 0, 10))
  z <- data.frame(depth = rnorm(n), soil = factor(sample(c("clay", "sand"), n, TRUE)))
  y <- 1 + 0.3 * z$depth + (z$soil == "sand") + sin(loc[, 1]) + rnorm(n, sd = 0.4)
  fit <- spde_fit(y, loc, m, covariates = z)
  expect_equal(names(coef(fit))[-(1:3)], c("(Intercept)", "depth", "soilsand"))
  new <- cbind(c(0.5, 5, 9.7, 3), c(0.5, 5, 2, 8))
  z0 <- data.frame(depth = c(0, 1, -1, 2), soil = c("sand", "clay", "clay", "sand"))
  pred <- predict(fit, new, covariates = z0)
  cf <- coef(fit)
  q <- spde_precision(fem_matrices(m), range = cf[["range"]], sigma = cf[["sigma"]])
  x0 <- cbind(1, z0$depth, z0$soil == "sand")
  dense <- dense_kriging(y, cbind(1, z$depth, z$soil == "sand"), projection_matrix(m, loc),
                         solve(as.matrix(q)), cf[["noise_sd"]], x0, projection_matrix(m, new))
  expect_s3_class(pred, "data.frame")
  expect_equal(pred$mean, dense$mean, tolerance = 1e-8)
  expect_equal(pred$sd, dense$sd, tolerance = 1e-8)
  with_noise <- predict(fit, new, covariates = z0, noise = TRUE)
  expect_equal(with_noise$sd^2, dense$sd^2 + cf[["noise_sd"]]^2, tolerance = 1e-10)
})

test_that("on a fine mesh predictions agree with dense Matern kriging", {
  # nu = 1: C(d) = sigma^2 kappa d K_1(kappa d), kappa = sqrt(8) / range
  matern <- function(d, range, sigma) {
    kd <- sqrt(8) / range * d
    ifelse(kd == 0, sigma^2, sigma^2 * kd * besselK(pmax(kd, 1e-300), 1))
  }
  set.seed(14)
  range <- 3
  m <- fit_box(range / 10, lo = -range, hi = 10 + range) # extended by the range
  n <- 100
  loc <- cbind(runif(n, 0, 10), runif(n, 0, 10))
  coarse <- fit_box(0.6, lo = -range, hi = 10 + range)
  u <- draw_field(spde_precision(fem_matrices(coarse), range = range, sigma = 1))
  y <- 1 + as.vector(projection_matrix(coarse, loc) %*% u) + rnorm(n, sd = 0.2)
  fit <- spde_fit(y, loc, m)
  cf <- coef(fit)
  new <- cbind(runif(40, 1, 9), runif(40, 1, 9))
  pred <- predict(fit, new)
  points <- rbind(loc, new)
  s <- matern(as.matrix(stats::dist(points)), cf[["range"]], cf[["sigma"]])
  # the kriging of the field at the points themselves: A and A0 are identities
  dense <- dense_kriging(y, matrix(1, n), diag(n + 40)[1:n, ], s, cf[["noise_sd"]],
                         matrix(1, 40), diag(n + 40)[n + 1:40, ])
  mean_error <- max(abs(pred$mean - dense$mean)) / cf[["sigma"]]
  sd_error <- max(abs(pred$sd / dense$sd - 1))
  # measured: 0.041 and 0.082 (sides range / 5: 0.10 and 0.28; range / 15: 0.016 and 0.046)
  expect_lt(mean_error, 0.06)
  expect_lt(sd_error, 0.12)
})

test_that("methods give named estimates, covariances on both scales and a logLik", {
  set.seed(15)
  m <- fit_box(1.5)
  loc <- cbind(runif(60, 0, 10), runif(60, 0, 10))
  y <- cos(loc[, 2] / 2) + rnorm(60, sd = 0.5)
  fit <- spde_fit(y, loc, m, covariates = cbind(loc[, 1]))
  expect_equal(names(coef(fit)), c("range", "sigma", "noise_sd", "(Intercept)", "x1"))
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_equal(attr(ll, "df"), 5)
  expect_equal(attr(ll, "nobs"), 60)
  expect_equal(nobs(fit), 60)
  expect_equal(AIC(fit), -2 * as.numeric(ll) + 10)
  v <- vcov(fit)
  vl <- vcov(fit, scale = "log")
  theta <- coef(fit)[1:3]
  expect_equal(v[1:3, 1:3], vl[1:3, 1:3] * outer(theta, theta), ignore_attr = TRUE)
  expect_equal(rownames(vl)[1:3], c("log(range)", "log(sigma)", "log(noise_sd)"))
  expect_equal(v[4:5, 4:5], vl[4:5, 4:5])
  expect_true(isSymmetric(v))
  expect_output(print(fit), "stationary field")
  expect_output(print(summary(fit)), "Std. Error")
  tab <- summary(fit)$coefficients
  expect_true(all(tab[, "2.5 %"] < tab[, "Estimate"] & tab[, "Estimate"] < tab[, "97.5 %"]))
  expect_true(all(tab[1:3, "2.5 %"] > 0))
})

test_that("bad input gets errors that name the argument, outside locations a warning", {
  set.seed(16)
  m <- fit_box(2)
  loc <- cbind(runif(30, 0, 10), runif(30, 0, 10))
  y <- sin(loc[, 1] / 2) + rnorm(30, sd = 0.2)
  z <- data.frame(a = rnorm(30))
  cases <- list(
    list(quote(spde_fit(y[-1], loc, m)), "`y` must have one value per location \\(30\\)"),
    list(quote(spde_fit(replace(y, 4, NA), loc, m)), "`y` has a missing .* position 4"),
    list(quote(spde_fit(y, loc, m, covariates = z[-1, , drop = FALSE])),
         "`covariates` must have one row per location"),
    list(quote(spde_fit(y, loc, m, covariates = data.frame(a = replace(z$a, 7, NA)))),
         "column `a` .* row 7"),
    list(quote(spde_fit(y, loc, m, covariates = cbind(z$a, 2 * z$a))), "linearly dependent"),
    list(quote(spde_fit(y, loc, m, covariates = data.frame(range = z$a))), "named `range`"),
    list(quote(spde_fit(y, loc, m, covariates = list(1))), "data frame or a numeric matrix"),
    list(quote(spde_fit(y, loc, m, start = c(range = -1, sigma = 1, noise_sd = 1))), "`start`"),
    list(quote(spde_fit(y, loc, "mesh")), "`mesh` must be a korvane mesh")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  fit <- spde_fit(y, loc, m, covariates = z)
  expect_error(predict(fit, loc[1:2, ]), "`covariates` is needed")
  expect_error(predict(fit, loc[1:2, ], covariates = data.frame(b = 1:2)), "no column `a`")
  expect_error(predict(fit, loc[1:2, ], covariates = z[1:2, , drop = FALSE], noise = NA), "`noise`")
  expect_warning(predict(fit, rbind(c(5, 5), c(30, 30)), covariates = z[1:2, , drop = FALSE]),
                 "1 of 2 rows of `newlocations` (50%) lies outside the mesh", fixed = TRUE)
  expect_warning(spde_fit(c(y, 0), rbind(loc, c(-20, 5)), m),
                 "1 of 31 rows of `locations` (3.23%) lies outside the mesh", fixed = TRUE)
})
