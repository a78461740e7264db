#' Maximum-likelihood fit of a Gaussian SPDE model
#'
#' Fits y = X beta + A u + eps by maximum likelihood: u is the SPDE field of
#' [spde_precision()] on `mesh` (a Matérn field of smoothness 1 in the plane
#' and on surfaces, 3/2 on a mesh from [mesh_1d()]) with practical range
#' `range` and marginal standard deviation `sigma`, A the projection of the
#' vertices to the observation locations ([projection_matrix()]), X the
#' fixed effects (an intercept and the `covariates`), eps independent
#' Gaussian noise with standard deviation `noise_sd`. With `barrier`, u is the
#' field of [barrier_precision()] instead.
#'
#' The log-likelihood is computed from sparse Cholesky factors alone: with
#' Q the field's precision and Q_y = Q + A'A / noise_sd^2,
#' log p(y) = (1/2) log|Q| - (1/2) log|Q_y| - (n/2) log(2 pi noise_sd^2) -
#' (1/2) (r'r / noise_sd^2 - b' Q_y^-1 b), r = y - X beta, b = A'r / noise_sd^2.
#' The symbolic analysis of the factorisation is made once and reused for
#' every parameter value. beta (by generalised least squares) and the
#' overall scale have closed forms, so the search ([stats::nlminb()]) runs
#' over log(range) and log(noise_sd / sigma) only; it starts from a fifth of
#' the extent of the locations and from the variance of the least-squares
#' residuals split equally between field and noise (or from `start`).
#'
#' Standard errors: the Hessian of the log-likelihood (beta profiled out) in
#' log(range), log(sigma) and log(noise_sd) is computed by central
#' differences; its negative inverse is the covariance of the log
#' estimates, and the delta method brings it to the natural scale. The
#' covariance of beta is that of generalised least squares, (X' V^-1 X)^-1
#' at the estimates (V the covariance of y); beta and the other parameters
#' are taken as uncorrelated (their expected information is zero).
#'
#' Accuracy: the SPDE field on a mesh approximates the Matérn field, and
#' the approximation's error bounds what any fit can match. Measured on
#' 100 observations of a field of range 3 in a 10 x 10 square, the mesh
#' extended by one range beyond it, predictions at 40 points inside against
#' dense Matérn kriging (nu = 1, the fit's parameters): with mesh sides of
#' range / 5, range / 10 and range / 15 the largest error of the mean was
#' 10%, 4% and 1.6% of `sigma`, and that of the standard deviation 28%, 8%
#' and 4.6% of its value. Choose the mesh by [mesh_resolution]'s rules.
#'
#' Space-time models ([spacetime_precision()]) are not fitted: their
#' temporal parameter would be a third parameter of the precision, which the
#' search does not hold.
#'
#' @param y The observations: a numeric vector, one value per location.
#' @param locations The observation locations, as [projection_matrix()]
#'   takes them (a matrix, a data frame with x and y, sf points; a numeric
#'   vector on a 1-D mesh). Locations outside the mesh get a warning and
#'   take the value of their nearest vertex.
#' @param mesh A `korvane_mesh` (planar or surface) or a `korvane_mesh_1d`.
#' @param covariates `NULL` (an intercept alone), or the fixed effects with
#'   one row per observation: a data frame (expanded by
#'   [stats::model.matrix()], factors into contrasts) or a numeric matrix
#'   (columns named `x1`, `x2`, ... when it has no names). The intercept is
#'   always in the model.
#' @param barrier `NULL` for the stationary field; `TRUE` for the barrier
#'   model of [barrier_precision()] with the mesh's own barrier triangles,
#'   or a logical vector with one value per triangle.
#' @param range_fraction The barrier model's range in the barrier as a
#'   fraction of `range` (held fixed).
#' @param start Optional starting values: a named vector with `range`,
#'   `sigma` and `noise_sd`.
#' @param control A list of controls for [stats::nlminb()] (default `rel.tol = 1e-8`).
#' @return A `korvane_spde_fit`: a list with `coefficients`, the call, the
#'   log-likelihood, the covariance of the estimates (see [vcov()] method),
#'   the optimiser's report (`convergence`, `message`, `evaluations`) and
#'   what [predict()] needs. Methods: `coef()`, `vcov()`, `summary()`,
#'   `logLik()`, `print()`, `predict()`.
#' @seealso [predict.korvane_spde_fit()], [spde_precision()],
#'   [projection_matrix()].
#' @examples
#' set.seed(1)
#' box <- cbind(c(0, 10, 10, 0), c(0, 0, 10, 10))
#' m <- mesh_polygon(box, max_edge = 0.8)
#' Q <- spde_precision(fem_matrices(m), range = 4, sigma = 1)
#' u <- gmrf_sample(Q)[, 1]
#' loc <- cbind(runif(300, 0, 10), runif(300, 0, 10))
#' elevation <- runif(300)
#' y <- 2 + 0.5 * elevation + as.vector(projection_matrix(m, loc) %*% u) +
#'   rnorm(300, sd = 0.2)
#' fit <- spde_fit(y, loc, m, covariates = data.frame(elevation))
#' fit
#' summary(fit)
#' predict(fit, rbind(c(5, 5), c(1, 9)), covariates = data.frame(elevation = c(0.5, 0.5)))
#' @export
spde_fit <- function(y, locations, mesh, covariates = NULL, barrier = NULL,
                     range_fraction = 0.2, start = NULL, control = list()) {
  call <- match.call()
  a <- projection_matrix(mesh, locations)
  n <- nrow(a)
  y <- check_values(y, "y")
  if (length(y) != n) {
    stop(sprintf("`y` must have one value per location (%d); it has %d.", n, length(y)),
         call. = FALSE)
  }
  design <- fixed_effects(covariates, n)
  spec <- field_spec(mesh, barrier, range_fraction)
  start <- starting_values(start, y, design$x, location_extent(mesh, a, locations))
  model <- likelihood_model(y, a, design$x, spec$shapes(start[["range"]]), spec$values1,
                            start[["range"]], spec$log_det1)
  estimate <- maximise_likelihood(model, start, control)
  pieces <- likelihood_pieces(model, estimate$range, estimate$eta)
  g <- gls(pieces)
  scale2 <- g$quadratic / n
  sigma <- sqrt(scale2)
  noise_sd <- estimate$eta * sigma
  beta <- stats::setNames(g$beta, colnames(design$x))
  vcov_log <- log_parameter_covariance(model, estimate, pieces, g)
  structure(list(
    coefficients = c(range = estimate$range, sigma = sigma, noise_sd = noise_sd, beta),
    vcov_log = vcov_log,
    vcov_beta = noise_sd^2 * solve(g$mxx),
    log_likelihood = -0.5 * (n * log(2 * pi * scale2) + pieces$log_det_v + n),
    nobs = n, call = call, convergence = estimate$convergence, message = estimate$message,
    evaluations = estimate$evaluations, at_bound = estimate$at_bound,
    mesh = mesh, spec = spec[c("kind", "range_fraction", "dimension")], design = design$spec,
    model = model
  ), class = "korvane_spde_fit")
}

# The fixed effects' matrix (intercept first) and how to build it again for
# new locations.
fixed_effects <- function(covariates, n, spec = NULL) {
  if (is.null(covariates) && (is.null(spec) || spec$kind == "none")) {
    x <- matrix(1, n, 1, dimnames = list(NULL, "(Intercept)"))
    return(list(x = x, spec = list(kind = "none", names = colnames(x))))
  }
  if (is.null(covariates)) {
    stop("`covariates` is needed: the model was fitted with covariates.", call. = FALSE)
  }
  if (!is.null(spec) && spec$kind == "none") {
    stop("The model was fitted without covariates; give `covariates = NULL`.", call. = FALSE)
  }
  if (!is.data.frame(covariates) && !(is.matrix(covariates) && is.numeric(covariates))) {
    stop(sprintf("`covariates` must be a data frame or a numeric matrix, not %s.",
                 describe(covariates)), call. = FALSE)
  }
  if (NROW(covariates) != n) {
    stop(sprintf("`covariates` must have one row per location (%d); it has %d.", n,
                 NROW(covariates)), call. = FALSE)
  }
  x <- if (is.data.frame(covariates)) data_frame_effects(covariates, spec) else
    matrix_effects(covariates, spec)
  if (!is.null(spec)) return(list(x = x$x, spec = spec))
  clash <- intersect(colnames(x$x), c("range", "sigma", "noise_sd"))
  if (length(clash)) {
    stop(sprintf("`covariates` has a column named `%s`, the name of a model parameter; rename it.",
                 clash[1]), call. = FALSE)
  }
  if (qr(x$x)$rank < ncol(x$x)) {
    stop("`covariates` has columns that are linearly dependent (with the intercept or each other).",
         call. = FALSE)
  }
  x$spec$names <- colnames(x$x)
  x
}

data_frame_effects <- function(covariates, spec) {
  for (k in seq_along(covariates)) {
    bad <- which(is.na(covariates[[k]]) |
                   (is.numeric(covariates[[k]]) & !is.finite(covariates[[k]])))
    if (length(bad)) {
      stop(sprintf("`covariates` column `%s` has a missing or non-finite value in row %d.",
                   names(covariates)[k], bad[1]), call. = FALSE)
    }
  }
  if (is.null(spec)) {
    frame <- stats::model.frame(~ ., data = covariates)
    terms <- attr(frame, "terms")
    x <- stats::model.matrix(terms, frame)
    return(list(x = x, spec = list(kind = "data.frame", terms = terms,
                                   xlev = stats::.getXlevels(terms, frame))))
  }
  if (spec$kind != "data.frame") {
    stop("`covariates` must be a numeric matrix, as in the fit.", call. = FALSE)
  }
  missing <- setdiff(all.vars(spec$terms), names(covariates))
  if (length(missing)) {
    stop(sprintf("`covariates` has no column `%s`, a covariate of the fit.", missing[1]),
         call. = FALSE)
  }
  frame <- stats::model.frame(spec$terms, covariates, xlev = spec$xlev)
  list(x = stats::model.matrix(spec$terms, frame))
}

matrix_effects <- function(covariates, spec) {
  bad <- which(!is.finite(covariates), arr.ind = TRUE)
  if (length(bad)) {
    stop(sprintf("`covariates` has a missing or non-finite value in row %d.", min(bad[, 1])),
         call. = FALSE)
  }
  if (!is.null(spec)) {
    if (spec$kind != "matrix" || ncol(covariates) != length(spec$names) - 1) {
      stop(sprintf("`covariates` must be a numeric matrix of %d columns, as in the fit.",
                   length(spec$names) - 1), call. = FALSE)
    }
    return(list(x = cbind(1, unname(covariates))))
  }
  names <- colnames(covariates)
  if (is.null(names)) names <- paste0("x", seq_len(ncol(covariates)))
  x <- cbind(1, unname(covariates))
  storage.mode(x) <- "double"
  colnames(x) <- c("(Intercept)", names)
  list(x = x, spec = list(kind = "matrix"))
}

# The field's precision with sigma = 1 as a function of the range, and the
# matrices whose patterns hold it.
field_spec <- function(mesh, barrier, range_fraction) {
  if (is.null(barrier)) {
    fem <- fem_matrices(mesh)
    dimension <- if (is.null(fem$dimension)) 2 else fem$dimension
    parts <- NULL
    values1 <- function(range, on) {
      if (is.null(parts)) parts <<- lapply(fem[c("c0", "g1", "g2")], on)
      p <- spde_parameters(range = range, sigma = 1, dimension = dimension)
      k2 <- p[["kappa"]]^2
      p[["tau"]]^2 * (k2 * k2 * parts$c0 + 2 * k2 * parts$g1 + parts$g2)
    }
    return(list(kind = "stationary", dimension = dimension, values1 = values1,
                shapes = function(range) fem[c("c0", "g1", "g2")],
                log_det1 = stationary_log_det(fem, dimension)))
  }
  if (!inherits(mesh, "korvane_mesh")) {
    stop("`barrier` needs a `mesh` of triangles (a korvane_mesh).", call. = FALSE)
  }
  if (isTRUE(barrier)) barrier <- NULL
  precision <- function(range) barrier_precision(mesh, barrier, range, 1, range_fraction)
  list(kind = "barrier", range_fraction = range_fraction, dimension = 2,
       values1 = function(range, on) on(precision(range)),
       shapes = function(range) list(precision(range)))
}

# log|Q1| of the stationary field without factoring Q1: with K = kappa^2 c0 + g1
# and g2 = g1 c0^-1 g1 (c0 diagonal), Q1 = tau^2 K c0^-1 K, so
# log|Q1| = 2 n log(tau) + 2 log|K| - log|c0|. K has the pattern of g1, whose
# factor costs a fraction of that of the wider pattern of Q1.
stationary_log_det <- function(fem, dimension) {
  k_pattern <- union_pattern(fem[c("c0", "g1")])
  on <- function(m) values_on_pattern(k_pattern, m)
  c0 <- on(fem$c0)
  g1 <- on(fem$g1)
  template <- methods::new("dsCMatrix", Dim = dim(fem$c0), uplo = "U", p = k_pattern$p,
                           i = k_pattern$i, x = c0 + g1)
  factor <- NULL
  log_c0 <- sum(log(Matrix::diag(fem$c0)))
  n <- nrow(fem$c0)
  function(range) {
    p <- spde_parameters(range = range, sigma = 1, dimension = dimension)
    k <- with_values(template, p[["kappa"]]^2 * c0 + g1)
    factor <<- if (is.null(factor)) Matrix::Cholesky(k, perm = TRUE, LDL = FALSE, super = NA) else
      Matrix::update(factor, k)
    2 * n * log(p[["tau"]]) + 4 * half_log_det(factor) - log_c0
  }
}

location_extent <- function(mesh, a, locations) {
  coords <- if (inherits(mesh, "korvane_mesh_1d")) cbind(as.numeric(locations)) else
    as.matrix(a %*% mesh$vertices)
  sqrt(sum(apply(coords, 2, function(v) diff(range(v)))^2))
}

starting_values <- function(start, y, x, extent) {
  if (!is.null(start)) {
    if (!is.numeric(start) || !all(c("range", "sigma", "noise_sd") %in% names(start)) ||
        !all(is.finite(start[c("range", "sigma", "noise_sd")]) &
               start[c("range", "sigma", "noise_sd")] > 0)) {
      stop("`start` must be a named vector of positive numbers `range`, `sigma` and `noise_sd`.",
           call. = FALSE)
    }
    return(c(start[c("range", "sigma", "noise_sd")], extent = extent))
  }
  if (!(extent > 0)) {
    stop("`locations` must not all be at one place: the range cannot be estimated.", call. = FALSE)
  }
  residual_var <- sum(stats::lm.fit(x, y)$residuals^2) / max(1, length(y) - ncol(x))
  if (!(residual_var > 0)) {
    stop("`y` is fitted exactly by the fixed effects: there is no variation left to model.",
         call. = FALSE)
  }
  c(range = extent / 5, sigma = sqrt(residual_var / 2), noise_sd = sqrt(residual_var / 2),
    extent = extent)
}

# The search over log(range) and log(noise_sd / sigma), within bounds wide
# enough for any sensible model (the range from 1/1000 to 100 times the
# extent of the locations, the noise from 1/10^4 to 10^4 times sigma).
maximise_likelihood <- function(model, start, control) {
  extent <- start[["extent"]]
  lower <- c(log(extent / 1000), log(1e-4))
  upper <- c(log(extent * 100), log(1e4))
  p0 <- pmin(pmax(c(log(start[["range"]]), log(start[["noise_sd"]] / start[["sigma"]])),
                  lower), upper)
  objective <- function(p) -profile_log_likelihood(model, exp(p[1]), exp(p[2]))
  control <- utils::modifyList(list(rel.tol = 1e-8), as.list(control))
  opt <- stats::nlminb(p0, objective, lower = lower, upper = upper, control = control)
  at_bound <- c(range = FALSE, noise_sd = FALSE)
  near <- abs(opt$par - lower) < 1e-6 | abs(opt$par - upper) < 1e-6
  at_bound[] <- near
  if (any(near)) {
    warning(sprintf(paste0("The estimate of %s lies at the bound of the search; ",
                           "the data may not inform it, and its standard error is unreliable."),
                    paste(c("the range", "the noise's share")[near], collapse = " and ")),
            call. = FALSE)
  }
  if (opt$convergence != 0) {
    warning(sprintf("The likelihood's maximisation did not converge: %s.", opt$message),
            call. = FALSE)
  }
  list(range = exp(opt$par[1]), eta = exp(opt$par[2]), convergence = opt$convergence,
       message = opt$message, evaluations = opt$evaluations, at_bound = at_bound)
}

# The covariance of log(range), log(sigma), log(noise_sd) from the Hessian
# of the log-likelihood (beta profiled out). With a = log(range),
# e = log(eta), t = log(s): l = -n/2 log(2 pi) - n t - D(a, e)/2 - q(a, e) exp(-2t)/2,
# D = log|V1| and q the GLS quadratic form; D and q are differenced on a
# 3 x 3 stencil, the derivatives in t are exact.
log_parameter_covariance <- function(model, estimate, pieces, g, h = 0.005) {
  n <- model$n
  at <- function(da, de) {
    if (da == 0 && de == 0) return(c(pieces$log_det_v, g$quadratic))
    p <- likelihood_pieces(model, estimate$range * exp(da), estimate$eta * exp(de))
    c(p$log_det_v, gls(p)$quadratic)
  }
  steps <- expand.grid(da = c(-h, 0, h), de = c(-h, 0, h))
  values <- mapply(at, steps$da, steps$de)
  v <- function(i, j, k) values[k, steps$da == i * h & steps$de == j * h]
  second <- function(k) {
    c(aa = (v(1, 0, k) - 2 * v(0, 0, k) + v(-1, 0, k)) / h^2,
      ee = (v(0, 1, k) - 2 * v(0, 0, k) + v(0, -1, k)) / h^2,
      ae = (v(1, 1, k) - v(1, -1, k) - v(-1, 1, k) + v(-1, -1, k)) / (4 * h^2))
  }
  d2 <- second(1)
  q2 <- second(2)
  q <- g$quadratic
  qa <- (v(1, 0, 2) - v(-1, 0, 2)) / (2 * h)
  qe <- (v(0, 1, 2) - v(0, -1, 2)) / (2 * h)
  hess <- matrix(0, 3, 3)
  hess[1, 1] <- -d2[["aa"]] / 2 - q2[["aa"]] * n / (2 * q)
  hess[2, 2] <- -d2[["ee"]] / 2 - q2[["ee"]] * n / (2 * q)
  hess[1, 2] <- hess[2, 1] <- -d2[["ae"]] / 2 - q2[["ae"]] * n / (2 * q)
  hess[1, 3] <- hess[3, 1] <- qa * n / q
  hess[2, 3] <- hess[3, 2] <- qe * n / q
  hess[3, 3] <- -2 * n
  names <- c("range", "sigma", "noise_sd")
  # (log range, log sigma, log noise_sd) = (a, t, e + t)
  to_log <- rbind(c(1, 0, 0), c(0, 0, 1), c(0, 1, 1))
  info <- -hess
  ok <- all(is.finite(info)) && all(eigen(info, symmetric = TRUE, only.values = TRUE)$values > 0)
  if (!ok) {
    warning("The log-likelihood's Hessian is not negative definite at the estimate; standard errors are NA.",
            call. = FALSE)
    return(matrix(NA_real_, 3, 3, dimnames = list(names, names)))
  }
  cov <- to_log %*% solve(info) %*% t(to_log)
  dimnames(cov) <- list(names, names)
  cov
}
