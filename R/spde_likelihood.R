# The Gaussian likelihood of y = X beta + A u + eps, u ~ N(0, Q^-1),
# eps ~ N(0, noise_sd^2 I), computed with sparse Cholesky factors only.
#
# The field's precision is Q = Q1(range) / sigma^2. With s = sigma and
# eta = noise_sd / sigma the covariance of y is s^2 V1, V1 = A Q1^-1 A' + eta^2 I,
# and with Qy1 = Q1 + A'A / eta^2:
#   log|V1| = n log(eta^2) + log|Qy1| - log|Q1|
#   z' V1^-1 w = (z'w - (A'z)' Qy1^-1 (A'w) / eta^2) / eta^2.
# One evaluation at (range, eta) factors Q1 and Qy1 (the symbolic analysis
# made once, on the union of their patterns, and reused by update()) and
# solves Qy1 against A'[y X]; beta (by generalised least squares) and s^2 then
# have closed forms, so the fit searches over range and eta alone.

# The pieces that do not change with the parameters. `shapes` are sparse
# matrices whose patterns, with that of A'A, hold every precision of the
# model; `values1(range, on)` gives Q1 (sigma = 1) as values on that pattern,
# `on(m)` turning a symmetric matrix into its values there. `log_det1(range)`,
# when given, computes log|Q1| more cheaply than a factor of Q1.
likelihood_model <- function(y, a, x, shapes, values1, start_range, log_det1 = NULL) {
  a <- methods::as(a, "CsparseMatrix")
  ata <- Matrix::crossprod(a)
  pattern <- union_pattern(c(shapes, list(ata)))
  template <- methods::new("dsCMatrix", Dim = dim(ata), uplo = "U",
                           p = pattern$p, i = pattern$i, x = rep(1, length(pattern$i)))
  w <- cbind(y, x)
  model <- list(
    y = y, x = x, a = a, n = length(y), pattern = pattern, template = template,
    q1 = function(range) values1(as.numeric(range), function(m) values_on_pattern(pattern, m)),
    ata = values_on_pattern(pattern, ata),
    atw = as.matrix(Matrix::crossprod(a, w)),
    wtw = crossprod(w), log_det1 = log_det1
  )
  model$factor <- tryCatch(
    Matrix::Cholesky(with_values(template, model$q1(start_range)), perm = TRUE, LDL = FALSE,
                     super = NA),
    error = function(e) stop(sprintf(paste0(
      "The model's precision matrix is not positive definite on `mesh` (%s); ",
      "does every vertex belong to a triangle?"), conditionMessage(e)), call. = FALSE))
  model
}

# The upper triangle of a symmetric sparse matrix as 0-based rows and columns.
upper_entries <- function(m) {
  m <- methods::as(methods::as(m, "CsparseMatrix"), "dMatrix")
  if (methods::is(m, "symmetricMatrix")) {
    if (m@uplo == "L") m <- Matrix::t(m)
  } else {
    m <- Matrix::triu(m)
  }
  list(i = m@i, j = rep.int(seq_len(ncol(m)) - 1L, diff(m@p)), x = m@x)
}

# The union of the upper-triangle patterns of symmetric matrices, as the
# slots of a compressed-column matrix and a key per entry.
union_pattern <- function(matrices) {
  n <- nrow(matrices[[1]])
  parts <- lapply(matrices, upper_entries)
  i <- unlist(lapply(parts, `[[`, "i"))
  j <- unlist(lapply(parts, `[[`, "j"))
  key <- unique(as.double(j) * n + i)
  key <- sort(key)
  j <- as.integer(key %/% n)
  i <- as.integer(key - as.double(j) * n)
  list(n = n, key = key, i = i, p = c(0L, cumsum(tabulate(j + 1L, n))))
}

# A symmetric matrix's values on the pattern (zero where it has no entry).
values_on_pattern <- function(pattern, m) {
  e <- upper_entries(m)
  at <- match(as.double(e$j) * pattern$n + e$i, pattern$key)
  x <- numeric(length(pattern$key))
  x[at] <- e$x
  x
}

with_values <- function(template, x) {
  template@x <- x
  template
}

half_log_det <- function(factor) {
  as.numeric(Matrix::determinant(factor, logarithm = TRUE, sqrt = TRUE)$modulus)
}

# The profiled pieces at (range, eta): log|V1|, and M = eta^2 W' V1^-1 W for
# W = [y X], from which beta, the quadratic form and s^2 follow.
likelihood_pieces <- function(model, range, eta) {
  range <- as.numeric(range)
  eta <- as.numeric(eta)
  q1 <- model$q1(range)
  if (is.null(model$log_det1)) {
    log_det_q <- 2 * half_log_det(Matrix::update(model$factor, with_values(model$template, q1)))
  } else {
    log_det_q <- model$log_det1(range)
  }
  f <- Matrix::update(model$factor, with_values(model$template, q1 + model$ata / eta^2))
  log_det_qy <- 2 * half_log_det(f)
  solved <- as.matrix(Matrix::solve(f, model$atw, system = "A"))
  m <- model$wtw - crossprod(model$atw, solved) / eta^2
  list(log_det_v = model$n * log(eta^2) + log_det_qy - log_det_q, m = m, eta = eta,
       factor = f, solved = solved)
}

# Generalised least squares from the pieces: beta and r' V1^-1 r.
gls <- function(pieces) {
  m <- pieces$m
  k <- ncol(m)
  mxx <- m[-1, -1, drop = FALSE]
  beta <- solve(mxx, m[-1, 1])
  list(beta = beta, quadratic = (m[1, 1] - sum(m[1, -1] * beta)) / pieces$eta^2,
       mxx = mxx)
}

# The log-likelihood at given parameters (beta NULL: its GLS estimate).
spde_log_likelihood <- function(model, range, sigma, noise_sd, beta = NULL) {
  eta <- noise_sd / sigma
  pieces <- likelihood_pieces(model, range, eta)
  if (is.null(beta)) beta <- gls(pieces)$beta
  coef <- c(1, -beta)
  quadratic <- sum(coef * (pieces$m %*% coef)) / eta^2
  n <- model$n
  -0.5 * (n * log(2 * pi * sigma^2) + pieces$log_det_v + quadratic / sigma^2)
}

# The log-likelihood maximised over beta and s for given (range, eta).
profile_log_likelihood <- function(model, range, eta) {
  pieces <- likelihood_pieces(model, range, eta)
  g <- gls(pieces)
  n <- model$n
  -0.5 * (n * log(2 * pi * g$quadratic / n) + pieces$log_det_v + n)
}
