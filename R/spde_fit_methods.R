#' Methods for SPDE model fits
#'
#' `coef()` gives the estimates `range`, `sigma`, `noise_sd` and the fixed
#' effects (`(Intercept)` and one per covariate column). `vcov()` gives
#' their covariance: by default on the natural scale, where that of range,
#' sigma and noise_sd comes by the delta method from their covariance on
#' the log scale (the negative inverse Hessian of the log-likelihood in
#' the log-parameters); `scale = "log"` gives the latter (rows and columns
#' `log(range)`, `log(sigma)`, `log(noise_sd)`; the fixed effects stay on
#' their own scale). Fixed effects and the other parameters are taken as
#' uncorrelated. `summary()` adds standard errors and 95% intervals (for
#' range, sigma and noise_sd from the log scale, so always positive).
#' `logLik()` gives the maximised log-likelihood with `df` the number of
#' estimated parameters (3 plus the fixed effects) and `nobs`.
#'
#' @param object,x A fit from [spde_fit()].
#' @param scale `"natural"` or `"log"`, see above.
#' @param ... Unused.
#' @return `coef()`: a named vector; `vcov()`: a matrix; `summary()`: a
#'   `summary.korvane_spde_fit` with a coefficient table `coefficients`;
#'   `logLik()`: a `logLik` object.
#' @name korvane_spde_fit-methods
#' @importFrom stats vcov logLik nobs predict
#' @examples
#' set.seed(2)
#' m <- mesh_polygon(cbind(c(0, 10, 10, 0), c(0, 0, 10, 10)), max_edge = 1)
#' loc <- cbind(runif(200, 0, 10), runif(200, 0, 10))
#' y <- sin(loc[, 1] / 2) + rnorm(200, sd = 0.3)
#' fit <- spde_fit(y, loc, m)
#' coef(fit)
#' vcov(fit, scale = "log")
#' logLik(fit)
#' AIC(fit)
NULL

#' @rdname korvane_spde_fit-methods
#' @export
vcov.korvane_spde_fit <- function(object, scale = c("natural", "log"), ...) {
  scale <- match.arg(scale)
  theta <- object$coefficients[c("range", "sigma", "noise_sd")]
  v <- object$vcov_log
  if (scale == "natural") {
    v <- v * outer(theta, theta)
  } else {
    dimnames(v) <- rep(list(sprintf("log(%s)", names(theta))), 2)
  }
  beta <- object$vcov_beta
  k <- nrow(beta)
  out <- matrix(0, 3 + k, 3 + k)
  out[1:3, 1:3] <- v
  out[3 + seq_len(k), 3 + seq_len(k)] <- beta
  names <- c(rownames(v), names(object$coefficients)[-(1:3)])
  dimnames(out) <- list(names, names)
  out
}

#' @rdname korvane_spde_fit-methods
#' @export
logLik.korvane_spde_fit <- function(object, ...) {
  structure(object$log_likelihood, df = length(object$coefficients), nobs = object$nobs,
            class = "logLik")
}

#' @rdname korvane_spde_fit-methods
#' @export
nobs.korvane_spde_fit <- function(object, ...) object$nobs

#' @rdname korvane_spde_fit-methods
#' @export
summary.korvane_spde_fit <- function(object, ...) {
  est <- object$coefficients
  theta <- est[c("range", "sigma", "noise_sd")]
  se_log <- sqrt(diag(object$vcov_log))
  beta <- est[-(1:3)]
  se_beta <- sqrt(diag(object$vcov_beta))
  z <- stats::qnorm(0.975)
  table <- cbind(Estimate = est, `Std. Error` = c(theta * se_log, se_beta),
                 `2.5 %` = c(theta * exp(-z * se_log), beta - z * se_beta),
                 `97.5 %` = c(theta * exp(z * se_log), beta + z * se_beta))
  structure(list(call = object$call, coefficients = table, log_likelihood = logLik(object),
                 nobs = object$nobs, model = object$spec$kind,
                 n_vertices = ncol(object$model$a), convergence = object$convergence),
            class = "summary.korvane_spde_fit")
}

#' @rdname korvane_spde_fit-methods
#' @export
print.summary.korvane_spde_fit <- function(x, ...) {
  cat(sprintf("SPDE model fit (%s field, %d vertices) to %d observations\n", x$model,
              x$n_vertices, x$nobs))
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  print(signif(x$coefficients, 4))
  cat(sprintf("\nLog-likelihood: %s (df = %d)%s\n", format(as.numeric(x$log_likelihood)),
              attr(x$log_likelihood, "df"),
              if (x$convergence != 0) "; the maximisation did not converge" else ""))
  invisible(x)
}

#' @rdname korvane_spde_fit-methods
#' @export
print.korvane_spde_fit <- function(x, ...) {
  cat(sprintf("SPDE model fit (%s field, %d vertices) to %d observations\n", x$spec$kind,
              ncol(x$model$a), x$nobs))
  print(signif(x$coefficients, 4))
  cat(sprintf("Log-likelihood: %s\n", format(x$log_likelihood)))
  invisible(x)
}

#' Predictions from an SPDE model fit
#'
#' Kriging with the estimated parameters: the mean and standard deviation
#' of x0' beta + u(s0) at new locations s0 given the observations, with
#' beta given a flat prior (universal kriging). The standard deviation is
#' exact: that of the field comes from the diagonal of A0 Q_y^-1 A0'
#' ([gmrf_variances()] on the posterior precision Q_y = Q + A'A / noise_sd^2,
#' A0 the projection to the new locations), and the fixed effects add
#' g' (X' V^-1 X)^-1 g with g = x0 - X' A Q_y^-1 A0' / noise_sd^2 (their
#' joint posterior with the field). The parameters are held at their
#' estimates: their own uncertainty is not included. The noise is left
#' out unless `noise = TRUE` (then the sd is that of a new observation).
#'
#' @param object A fit from [spde_fit()].
#' @param newlocations The prediction locations, as [projection_matrix()]
#'   takes them; locations outside the mesh get a warning.
#' @param covariates The covariates at the new locations, with the columns
#'   of the fit's `covariates` (`NULL` when the fit had none).
#' @param noise `TRUE` to include the observation noise in `sd`.
#' @param ... Unused.
#' @return A data frame with columns `mean` and `sd`, one row per location.
#' @seealso [spde_fit()].
#' @export
predict.korvane_spde_fit <- function(object, newlocations, covariates = NULL, noise = FALSE, ...) {
  if (!is.logical(noise) || length(noise) != 1 || is.na(noise)) {
    stop("`noise` must be TRUE or FALSE.", call. = FALSE)
  }
  a0 <- projection_of(object$mesh, newlocations)
  warn_locations_outside(a0@outside, "rows of `newlocations`", object$mesh)
  x0 <- fixed_effects(covariates, nrow(a0), object$design)$x
  est <- object$coefficients
  beta <- est[-(1:3)]
  model <- object$model
  eta <- est[["noise_sd"]] / est[["sigma"]]
  pieces <- likelihood_pieces(model, est[["range"]], eta)
  # Q_y^-1 A'[y X] / noise_sd^2 = Qy1^-1 A'[y X] / eta^2, Q_y = Qy1 / sigma^2
  solved <- pieces$solved / eta^2
  field_mean <- solved[, 1] - solved[, -1, drop = FALSE] %*% beta
  g <- x0 - as.matrix(a0 %*% solved[, -1, drop = FALSE])
  qy1 <- with_values(model$template, model$q1(est[["range"]]) + model$ata / eta^2)
  variance <- est[["sigma"]]^2 * as.numeric(gmrf_variances(qy1, a0)) +
    rowSums((g %*% object$vcov_beta) * g)
  if (noise) variance <- variance + est[["noise_sd"]]^2
  data.frame(mean = as.numeric(x0 %*% beta + a0 %*% field_mean), sd = sqrt(variance))
}
