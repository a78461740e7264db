# Gaussian Markov random fields: variances, draws and posteriors from one
# sparse Cholesky factorisation of the precision (Matrix's CHOLMOD). The factor
# is read as a sparse lower-triangular matrix with its permutation; only the
# selected inversion runs natively (cpp_selected_inverse).

#' Exact variances of a Gaussian Markov random field
#'
#' The marginal variances `diag(solve(Q))` of a field with sparse precision
#' `Q`, or with a projection matrix `A` the variances `diag(A %*% solve(Q) %*%
#' t(A))` of its values at the projected locations, computed exactly from one
#' sparse Cholesky factorisation of `Q` by selected inversion: only the
#' entries of the covariance on the pattern of the Cholesky factor are
#' computed, never the dense inverse. This takes seconds for a million
#' vertices where `solve(Q)` is out of reach beyond a few thousand.
#'
#' A row of `A` that touches one triangle of a mesh (as from
#' [projection_matrix()]) or one space-time prism (as from
#' [spacetime_projection()]) needs only covariances that the selected
#' inversion gives; any other row (an [aggregation_matrix()] row spanning
#' several triangles, say) is computed exactly by a sparse triangular solve.
#'
#' @param Q A symmetric positive definite precision matrix (a sparse
#'   `Matrix`, such as [spde_precision()], [barrier_precision()] or
#'   [spacetime_precision()] give, or a base matrix).
#' @param A `NULL` for the variances at the vertices, or a matrix with one
#'   column per row of `Q` (a projection matrix): one variance per row of `A`.
#' @param constraints `NULL`, or linear constraints `C x = e` on the field:
#'   a matrix `C` with one row per constraint and one column per row of `Q`
#'   (then `e = 0`), or a list with elements `C` and `e`. The variances are
#'   then those of the field conditioned on the constraints (conditioning by
#'   kriging).
#' @return A numeric vector: one variance per vertex, or per row of `A` (named
#'   by the row names of `A`, if any). When
#'   `A` is a projection from [projection_matrix()] its flags of locations
#'   outside the mesh are kept as the attribute `outside`.
#' @seealso [gmrf_sample()], [gmrf_posterior()]
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
#' Q <- spde_precision(fem_matrices(m), range = 3, sigma = 2)
#' v <- gmrf_variances(Q)
#' summary(sqrt(v)) # sigma = 2, raised near the boundary (the mesh has no extension)
#' A <- projection_matrix(m, rbind(c(2, 2), c(5, 4.5)))
#' gmrf_variances(Q, A)
#' # a field that sums to zero over the vertices
#' summary(gmrf_variances(Q, constraints = matrix(1, 1, nrow(Q))))
#' @export
gmrf_variances <- function(Q, A = NULL, constraints = NULL) {
  Q <- check_precision(Q)
  g <- gmrf_factor(Q)
  A <- check_gmrf_projection(A, g$n)
  constraints <- check_constraints(constraints, g$n)
  sigma <- selected_inverse(g)
  v <- if (is.null(A)) sigma_diagonal(g, sigma) else projected_variances(g, sigma, A)
  if (!is.null(constraints)) v <- v - constraint_variance_loss(g, constraints, A)
  if (!is.null(A)) names(v) <- rownames(A)
  if (methods::is(A, "korvane_projection")) attr(v, "outside") <- A@outside
  v
}

#' Draws from a Gaussian Markov random field
#'
#' `n` independent draws from the Gaussian field with precision `Q` and mean
#' `mean`, from one sparse Cholesky factorisation `P Q P' = L L'`: each draw
#' is `mean + P' solve(t(L), z)` with `z` standard normal from R's random
#' number generator, so [set.seed()] reproduces the draws. With
#' `constraints`, each draw is conditioned on `C x = e` by kriging (it then
#' satisfies the constraints up to rounding).
#'
#' @inheritParams gmrf_variances
#' @param n The number of draws.
#' @param mean `NULL` (zero mean), a single number, or one number per row of
#'   `Q`.
#' @return A matrix with one row per row of `Q` and one column per draw.
#' @seealso [gmrf_variances()], [gmrf_posterior()]
#' @examples
#' m <- mesh_points(as.matrix(expand.grid(1:20, 1:20)), max_edge = 1)
#' Q <- spde_precision(fem_matrices(m), range = 5, sigma = 1)
#' set.seed(1)
#' x <- gmrf_sample(Q, n = 3)
#' dim(x)
#' plot(m, x[, 1])
#' # draws that sum to zero
#' z <- gmrf_sample(Q, n = 2, constraints = matrix(1, 1, nrow(Q)))
#' colSums(z)
#' @export
gmrf_sample <- function(Q, n = 1, mean = NULL, constraints = NULL) {
  n <- check_number(n, "n", min = 0, integer = TRUE)
  Q <- check_precision(Q)
  g <- gmrf_factor(Q)
  mean <- check_gmrf_mean(mean, g$n)
  constraints <- check_constraints(constraints, g$n)
  gmrf_draws(g, n, mean, constraints)
}

#' The posterior of a Gaussian Markov random field given noisy observations
#'
#' For the model `y = A x + e`, with field `x ~ N(mean, solve(Q))` and
#' independent noise `e ~ N(0, noise_sd^2)`, the posterior of `x` given `y`
#' is Gaussian with precision `Q + t(A) %*% diag(1 / noise_sd^2) %*% A`. Its
#' mean takes one sparse solve and its standard deviations are exact
#' (selected inversion, as in [gmrf_variances()]); all share one Cholesky
#' factorisation of the posterior precision.
#'
#' Every observation must be known: a missing value in `y` is an error (drop
#' those observations and the rows of `A` that go with them; to predict at
#' such locations, project the posterior with [gmrf_variances()] and `A`).
#'
#' @inheritParams gmrf_variances
#' @param A The projection matrix of the observations: one row per element
#'   of `y`, one column per row of `Q` (from [projection_matrix()] or
#'   [spacetime_projection()]).
#' @param y The observations, a numeric vector.
#' @param noise_sd The standard deviation of the observation noise: a single
#'   positive number or one per observation.
#' @param mean The prior mean of the field: `NULL` (zero), a single number,
#'   or one number per row of `Q`.
#' @param constraints `NULL`, or linear constraints `C x = e` on the field,
#'   as in [gmrf_variances()]: the posterior is then conditioned on them.
#' @return A list with `mean` (the posterior mean at the vertices), `sd` (the
#'   posterior standard deviations at the vertices), `precision` (the
#'   posterior precision, a sparse symmetric matrix) and `sample`, a function
#'   of `n` that gives `n` draws from the posterior as the columns of a matrix.
#' @seealso [gmrf_variances()], [gmrf_sample()]
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
#' Q <- spde_precision(fem_matrices(m), range = 3, sigma = 1)
#' set.seed(2)
#' truth <- gmrf_sample(Q)[, 1]
#' locations <- m$vertices[sample(nrow(m$vertices), 50), ]
#' A <- projection_matrix(m, locations)
#' y <- as.vector(A %*% truth) + rnorm(50, sd = 0.1)
#' post <- gmrf_posterior(Q, A, y, noise_sd = 0.1)
#' plot(m, post$mean)
#' summary(post$sd)
#' draws <- post$sample(5)
#' @export
gmrf_posterior <- function(Q, A, y, noise_sd, mean = NULL, constraints = NULL) {
  Q <- check_precision(Q)
  n <- nrow(Q)
  if (is.null(A)) stop("`A` must be a matrix with one row per observation, not NULL.", call. = FALSE)
  A <- methods::as(check_gmrf_projection(A, n), "dgCMatrix")
  y <- check_observations(y, nrow(A))
  noise_sd <- check_noise_sd(noise_sd, length(y))
  mean <- check_gmrf_mean(mean, n)
  constraints <- check_constraints(constraints, n)
  At_w <- Matrix::t(Matrix::Diagonal(x = 1 / noise_sd^2) %*% A)
  precision <- Matrix::forceSymmetric(Q + At_w %*% A, uplo = "L")
  g <- gmrf_factor(precision, "the posterior precision")
  residual <- y - as.vector(A %*% mean)
  unconstrained_mean <- mean +
    as.vector(Matrix::solve(g$factor, as.vector(At_w %*% residual), system = "A"))
  post_mean <- unconstrained_mean
  variances <- sigma_diagonal(g, selected_inverse(g))
  if (!is.null(constraints)) {
    post_mean <- krige_to_constraints(g, constraints, as.matrix(post_mean))[, 1]
    variances <- variances - constraint_variance_loss(g, constraints, NULL)
  }
  list(
    mean = post_mean,
    sd = sqrt(pmax(variances, 0)),
    precision = g$Q,
    sample = function(n = 1) {
      n <- check_number(n, "n", min = 0, integer = TRUE)
      gmrf_draws(g, n, unconstrained_mean, constraints)
    }
  )
}

# ---- the factorisation and what is read from it ------------------------------

# A checked precision matrix factorised once (P Q P' = L L'), with the
# permutation (1-based: row k of L belongs to vertex perm[k]). `arg` names Q
# in the errors.
gmrf_factor <- function(Q, arg = "`Q`") {
  factor <- cholesky_or_stop(Q, arg)
  list(Q = Q, factor = factor, perm = factor@perm + 1L, n = nrow(Q))
}

# The factor L as a dtCMatrix: expand1() from Matrix 1.6 on, the coercion
# before it.
factor_lower <- function(factor) {
  matrix_ns <- asNamespace("Matrix")
  if (exists("expand1", envir = matrix_ns, inherits = FALSE)) {
    return(getExportedValue("Matrix", "expand1")(factor, "L"))
  }
  methods::as(factor, "CsparseMatrix")
}

# A sparse symmetric (dsCMatrix) copy of Q, or an error naming what is wrong.
check_precision <- function(Q) {
  if (!(is.matrix(Q) && is.numeric(Q) || methods::is(Q, "Matrix"))) {
    stop(sprintf("`Q` must be a numeric matrix or sparse Matrix, not %s.", describe(Q)),
         call. = FALSE)
  }
  if (nrow(Q) != ncol(Q)) {
    stop(sprintf("`Q` must be a square matrix; it is %d x %d.", nrow(Q), ncol(Q)), call. = FALSE)
  }
  if (nrow(Q) == 0) stop("`Q` must have at least one row.", call. = FALSE)
  Q <- methods::as(methods::as(Q, "CsparseMatrix"), "dMatrix")
  if (!all(is.finite(Q@x))) {
    bad <- Matrix::which(!is.finite(Q), arr.ind = TRUE)[1, ]
    stop(sprintf("`Q` has a missing or non-finite value at [%d, %d].", bad[1], bad[2]),
         call. = FALSE)
  }
  if (methods::is(Q, "symmetricMatrix")) {
    # a copy of our own: Matrix keeps a factorisation inside the object it
    # factorises, which would otherwise grow the user's matrix
    Q@factors <- list()
    return(Q)
  }
  Q <- methods::as(Q, "generalMatrix")
  d <- Q - Matrix::t(Q)
  scale <- max(abs(Q@x))
  if (length(d@x) && max(abs(d@x)) > 100 * .Machine$double.eps * scale) {
    bad <- Matrix::which(abs(d) == max(abs(d@x)), arr.ind = TRUE)[1, ]
    stop(sprintf("`Q` must be symmetric; its entries [%d, %d] and [%d, %d] differ.",
                 bad[1], bad[2], bad[2], bad[1]), call. = FALSE)
  }
  Matrix::forceSymmetric(Q, uplo = "L")
}

# Matrix reports a failed factorisation as a warning (Matrix < 1.6) or an
# error (Matrix >= 1.6), in CHOLMOD's words: both become one error naming Q.
cholesky_or_stop <- function(Q, arg) {
  force(Q)
  not_positive <- function(cond) {
    if (!grepl("positive|minor", conditionMessage(cond))) stop(cond)
    d <- Matrix::diag(Q)
    where <- if (any(d <= 0)) {
      sprintf(": its diagonal entry in row %d is not positive", which(d <= 0)[1])
    } else ""
    stop(sprintf("%s is not positive definite%s.", arg, where), call. = FALSE)
  }
  withCallingHandlers(
    tryCatch(Matrix::Cholesky(Q, perm = TRUE, LDL = FALSE, super = NA), error = not_positive),
    warning = function(w) {
      if (grepl("positive", conditionMessage(w))) not_positive(w)
    }
  )
}

# The covariance on the pattern of L, in the factor's numbering: the slots of
# a lower-triangular matrix.
selected_inverse <- function(g) {
  L <- factor_lower(g$factor)
  list(p = L@p, i = L@i, x = cpp_selected_inverse(list(L@p, L@i, L@x), g$n))
}

sigma_diagonal <- function(g, sigma) {
  v <- numeric(g$n)
  v[g$perm] <- sigma$x[sigma$p[-(g$n + 1L)] + 1L]
  v
}

# diag(A Sigma A'): from the selected inverse where each row's pairs of
# vertices lie on the factor's pattern, else exactly as the squared norms of
# solve(L, P a) for the rows a of A, a block of rows at a time.
projected_variances <- function(g, sigma, A) {
  At <- Matrix::t(methods::as(A, "dgCMatrix"))
  position <- integer(g$n)
  position[g$perm] <- seq_len(g$n) - 1L
  v <- cpp_projected_variances(list(sigma$p, sigma$i, sigma$x), position,
                               list(At@p, At@i, At@x), ncol(At))
  missing_rows <- which(is.na(v))
  for (block in split(missing_rows, (seq_along(missing_rows) - 1L) %/% 256L)) {
    w <- Matrix::solve(g$factor, Matrix::solve(g$factor, At[, block, drop = FALSE], system = "P"),
                       system = "L")
    v[block] <- Matrix::colSums(w^2)
  }
  v
}

# ---- constraints --------------------------------------------------------------

# list(C = k x n dense matrix, e = k values), or NULL.
check_constraints <- function(constraints, n) {
  if (is.null(constraints)) return(NULL)
  e <- NULL
  C <- constraints
  if (is.list(constraints) && !is.data.frame(constraints)) {
    if (is.null(constraints$C)) {
      stop("`constraints` as a list must have an element `C` (and optionally `e`).", call. = FALSE)
    }
    C <- constraints$C
    e <- constraints$e
  }
  if (methods::is(C, "Matrix")) C <- as.matrix(C)
  if (is.numeric(C) && is.null(dim(C))) C <- matrix(C, 1)
  if (!is.matrix(C) || !is.numeric(C)) {
    stop(sprintf("`constraints` must be a numeric matrix C or a list of C and e, not %s.",
                 describe(C)), call. = FALSE)
  }
  if (ncol(C) != n) {
    stop(sprintf("`constraints` C must have one column per row of `Q` (%d); it has %d.",
                 n, ncol(C)), call. = FALSE)
  }
  if (!all(is.finite(C))) {
    stop(sprintf("`constraints` C has a missing or non-finite value in row %d.",
                 which(!is.finite(C), arr.ind = TRUE)[1, 1]), call. = FALSE)
  }
  if (is.null(e)) e <- rep(0, nrow(C))
  if (!is.numeric(e) || length(e) != nrow(C) || !all(is.finite(e))) {
    stop(sprintf("`constraints` e must hold %d finite numbers, one per row of C.", nrow(C)),
         call. = FALSE)
  }
  list(C = C, e = as.vector(e))
}

# Sigma C' (n x k) and the inverse of C Sigma C' (k x k) for a constraint set.
constraint_kriging <- function(g, constraints) {
  V <- as.matrix(Matrix::solve(g$factor, t(constraints$C), system = "A"))
  S <- constraints$C %*% V
  S_inv <- tryCatch(solve(S), error = function(e) {
    stop("`constraints` rows are linearly dependent (or nearly so): keep independent ones.",
         call. = FALSE)
  })
  list(V = V, S_inv = S_inv)
}

# What conditioning on the constraints takes off each variance:
# diag(B V S^-1 V' B') with B = A, or the identity.
constraint_variance_loss <- function(g, constraints, A) {
  k <- constraint_kriging(g, constraints)
  W <- if (is.null(A)) k$V else as.matrix(A %*% k$V)
  rowSums((W %*% k$S_inv) * W)
}

# Each column x of X moved to x - V S^-1 (C x - e).
krige_to_constraints <- function(g, constraints, X, k = constraint_kriging(g, constraints)) {
  X - k$V %*% (k$S_inv %*% (constraints$C %*% X - constraints$e))
}

# ---- draws ---------------------------------------------------------------------

gmrf_draws <- function(g, n, mean, constraints) {
  z <- matrix(stats::rnorm(g$n * n), g$n, n)
  x <- Matrix::solve(g$factor, Matrix::solve(g$factor, z, system = "Lt"), system = "Pt")
  x <- as.matrix(x) + mean
  if (!is.null(constraints)) x <- krige_to_constraints(g, constraints, x)
  dimnames(x) <- NULL
  x
}

# ---- argument checks -----------------------------------------------------------

check_gmrf_projection <- function(A, n) {
  if (is.null(A)) return(NULL)
  if (!(is.matrix(A) || methods::is(A, "Matrix"))) {
    stop(sprintf("`A` must be a matrix with one column per row of `Q`, not %s.", describe(A)),
         call. = FALSE)
  }
  if (ncol(A) != n) {
    stop(sprintf("`A` must have one column per row of `Q` (%d); it has %d.", n, ncol(A)),
         call. = FALSE)
  }
  if (methods::is(A, "korvane_projection")) return(A)
  A <- methods::as(methods::as(methods::as(A, "CsparseMatrix"), "generalMatrix"), "dMatrix")
  if (!all(is.finite(A@x))) {
    stop(sprintf("`A` has a missing or non-finite value in row %d.",
                 Matrix::which(!is.finite(A), arr.ind = TRUE)[1, 1]), call. = FALSE)
  }
  A
}

check_gmrf_mean <- function(mean, n) {
  if (is.null(mean)) return(rep(0, n))
  check_field(as.vector(mean), "mean", n)
}

check_observations <- function(y, n_rows) {
  if (!is.numeric(y) || !is.null(dim(y)) && sum(dim(y) > 1) > 1) {
    stop(sprintf("`y` must be a numeric vector, not %s.", describe(y)), call. = FALSE)
  }
  y <- as.vector(y)
  if (length(y) != n_rows) {
    stop(sprintf("`y` must have one value per row of `A` (%d); it has %d.", n_rows, length(y)),
         call. = FALSE)
  }
  if (anyNA(y) || !all(is.finite(y))) {
    stop(sprintf("`y` has a missing or non-finite value at position %d; drop those observations and their rows of `A`.",
                 which(!is.finite(y))[1]), call. = FALSE)
  }
  y
}

check_noise_sd <- function(noise_sd, n_obs) {
  if (!is.numeric(noise_sd) || !(length(noise_sd) %in% c(1L, n_obs))) {
    stop(sprintf("`noise_sd` must be a single number or one per observation (%d).", n_obs),
         call. = FALSE)
  }
  if (!all(is.finite(noise_sd)) || any(noise_sd <= 0)) {
    stop(sprintf("`noise_sd` must be positive and finite; position %d is not.",
                 which(!is.finite(noise_sd) | noise_sd <= 0)[1]), call. = FALSE)
  }
  rep_len(as.vector(noise_sd), n_obs)
}
