#' Precision matrix of a stationary AR(1) process
#'
#' The precision of x_1, ..., x_n with x_1 ~ N(0, sigma^2) and
#' x_t = rho x_(t-1) + e_t, e_t ~ N(0, sigma^2 (1 - rho^2)): a stationary
#' process with marginal standard deviation `sigma` and correlation
#' rho^|s - t| between times s and t, for equally spaced time points. The
#' matrix is tridiagonal: 1 / (sigma^2 (1 - rho^2)) times 1 at the two ends
#' and 1 + rho^2 elsewhere on the diagonal, -rho beside it.
#'
#' @param n Number of time points (at least 1).
#' @param rho Correlation between neighbouring time points, in (-1, 1).
#' @param sigma Marginal standard deviation (positive).
#' @return An n x n `dgCMatrix`.
#' @seealso [spacetime_precision()].
#' @examples
#' Q <- ar1_precision(5, rho = 0.8, sigma = 2)
#' round(solve(as.matrix(Q)), 3) # 4 * 0.8^|s - t|
#' @export
ar1_precision <- function(n, rho, sigma = 1) {
  n <- check_number(n, "n", 1, integer = TRUE)
  if (!is.numeric(rho) || length(rho) != 1 || !isTRUE(abs(rho) < 1)) {
    stop("`rho` must be a single number between -1 and 1 (both excluded).", call. = FALSE)
  }
  if (!is.numeric(sigma) || length(sigma) != 1 || !isTRUE(sigma > 0 && is.finite(sigma))) {
    stop("`sigma` must be a single positive finite number.", call. = FALSE)
  }
  n <- as.integer(n)
  s <- 1 / (sigma^2 * (1 - rho^2))
  d <- rep(s * (1 + rho^2), n)
  d[c(1L, n)] <- s
  if (n == 1L) d <- 1 / sigma^2
  i <- c(seq_len(n), seq_len(n - 1L), seq_len(n - 1L) + 1L)
  j <- c(seq_len(n), seq_len(n - 1L) + 1L, seq_len(n - 1L))
  x <- c(d, rep(-rho * s, 2L * (n - 1L)))
  triplets_to_sparse(i - 1L, j - 1L, x, n, n)
}

#' Separable space-time precision
#'
#' The precision of a field whose covariance is the product of a temporal
#' and a spatial one: Q = Q_time (x) Q_space (the Kronecker product). The
#' space-time vertices are numbered time-major: vertex s (of n_space) at
#' time t (of n_time) is number (t - 1) n_space + s, so the first n_space
#' values are the spatial field at the first time, and so on. This is the
#' column order of [spacetime_projection()], and `matrix(u, n_space)` gives
#' one column per time.
#'
#' The marginal variance of the product is the product of the two marginal
#' variances: with `sigma` given for space, give the temporal model a
#' marginal standard deviation of 1 (e.g. `ar1_precision(n, rho)` or
#' `sigma = 1`).
#'
#' @param space,time Each either a square precision matrix (a `Matrix`
#'   object or a base matrix) or a list with element `fem` (the result of
#'   [fem_matrices()] for a mesh, planar or from [mesh_1d()]) and the
#'   parameters of [spde_precision()] (`range` and `sigma`, or `kappa` and
#'   `tau`), which builds it.
#' @return A `dgCMatrix` of size n_time n_space, entry for entry equal to
#'   `Matrix::kronecker(Q_time, Q_space)`.
#' @seealso [spacetime_projection()], [ar1_precision()], [mesh_1d()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 2)
#' years <- mesh_1d(2001:2005)
#' Q <- spacetime_precision(
#'   space = list(fem = fem_matrices(m), range = 3, sigma = 1),
#'   time = ar1_precision(years$n, rho = 0.7))
#' dim(Q) == nrow(m$vertices) * 5
#' Qt <- spacetime_precision(space = list(fem = fem_matrices(m), range = 3, sigma = 1),
#'                           time = list(fem = fem_matrices(years), range = 4, sigma = 1))
#' @export
spacetime_precision <- function(space, time) {
  qs <- precision_of(space, "space")
  qt <- precision_of(time, "time")
  slots <- function(m) list(p = m@p, i = m@i, x = m@x)
  res <- cpp_kronecker_csc(slots(qt), slots(qs), dim(qt), dim(qs))
  csc_from_slots(res, nrow(qt) * nrow(qs))
}

# A square dgCMatrix from a precision matrix or a list(fem, parameters).
precision_of <- function(x, arg) {
  if (is.list(x) && !is.object(x)) {
    if (!is.list(x$fem)) {
      stop(sprintf("`%s` must be a precision matrix or a list with `fem` (from fem_matrices()) and the model's parameters.",
                   arg), call. = FALSE)
    }
    q <- do.call(spde_precision, x)
  } else if (is.matrix(x) && is.numeric(x) || methods::is(x, "Matrix")) {
    q <- methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"), "dMatrix")
  } else {
    stop(sprintf("`%s` must be a precision matrix or a list with `fem` and parameters, not %s.",
                 arg, describe(x)), call. = FALSE)
  }
  if (nrow(q) != ncol(q)) {
    stop(sprintf("`%s` must be a square matrix; it is %d x %d.", arg, nrow(q), ncol(q)),
         call. = FALSE)
  }
  q
}

#' Space-time projection matrix
#'
#' The projection of observations made at places and times: row i is the
#' Kronecker product `A_time[i, ] (x) A_space[i, ]` of the rows of
#' `projection_matrix(mesh_time, time)` and `projection_matrix(mesh,
#' locations)`, so that its columns follow the vertex numbering of
#' [spacetime_precision()] ((t - 1) n_space + s) and `A %*% u` interpolates a
#' space-time field `u` in space and time at once. A product g(t) h(s) of
#' functions that the two meshes reproduce (linear ones, say) is reproduced
#' exactly.
#'
#' @param mesh A spatial `korvane_mesh`.
#' @param locations The places, one per row, as in [projection_matrix()].
#' @param time The times, one per location (or one for all): numbers, or
#'   `Date` or `POSIXct` values on a time mesh built from such values (see
#'   [mesh_1d()]).
#' @param mesh_time A `korvane_mesh_1d` over time (see [mesh_1d()]).
#' @return A `korvane_projection` with one row per observation and
#'   n_time n_space columns. An observation is flagged outside (see
#'   [outside_locations()]) when its place is outside the spatial mesh or its
#'   time outside the temporal one (never for a cyclic one): the flags of
#'   both projections are kept, united. Places outside the mesh and times
#'   outside the time mesh's interval each get a warning with their count
#'   and share (see [projection_matrix()]).
#' @seealso [spacetime_precision()], [projection_matrix()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 2)
#' years <- mesh_1d(2001:2005)
#' A <- spacetime_projection(m, rbind(c(2, 2), c(5, 4.5)), time = c(2001.5, 2004),
#'                           mesh_time = years)
#' dim(A)
#' # x times the year, interpolated exactly
#' u <- rep(years$nodes, each = nrow(m$vertices)) * m$vertices[, 1]
#' as.vector(A %*% u)
#' @export
spacetime_projection <- function(mesh, locations, time, mesh_time) {
  check_mesh_1d(mesh_time, "mesh_time")
  a_space <- projection_matrix(mesh, locations)
  n <- nrow(a_space)
  time <- mesh_values(time, "time", mesh_time, "mesh_time")
  if (length(time) == 1) time <- rep(time, n)
  if (length(time) != n) {
    stop(sprintf("`time` must have one value per location (%d) or a single value; it has %d.",
                 n, length(time)), call. = FALSE)
  }
  a_time <- project_1d_transposed(mesh_time, time)
  warn_locations_outside(a_time$outside, "values of `time`", mesh_time)
  slots <- function(m) list(p = m@p, i = m@i, x = m@x)
  res <- cpp_row_kronecker_csc(a_time$slots, slots(a_space), n, mesh_time$n, ncol(a_space))
  new_projection(csc_from_slots(res, n, mesh_time$n * ncol(a_space)),
                 a_space@outside | a_time$outside)
}
