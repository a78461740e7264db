#' Anisotropy of an SPDE model from an angle and a ratio
#'
#' Builds the symmetric positive-definite 2 x 2 matrix H of the anisotropic
#' operator div(H grad) that [fem_matrices()] assembles, from the direction
#' of the longest correlation range and the ratio of the ranges:
#' H = ratio u u' + (1 / ratio) v v', with u = (cos angle, sin angle) and v
#' perpendicular to it. Its determinant is 1, so the marginal standard
#' deviation of [spde_precision()] is that of the isotropic model, and the
#' practical range is `range * sqrt(ratio)` along `angle` and
#' `range / sqrt(ratio)` across it (`range` is their geometric mean).
#'
#' The sine and cosine are computed from degrees without the C library's
#' trigonometry, so H has the same bits on every machine.
#'
#' @param angle Direction of the longer range in degrees, counter-clockwise
#'   from the x axis: one value, or one per triangle.
#' @param ratio The range along `angle` divided by the range across it
#'   (positive): one value, or as many as `angle`.
#' @return For single values the 2 x 2 matrix H; otherwise a matrix with
#'   columns `h11`, `h12`, `h22` and one row per value, the form
#'   [fem_matrices()] takes for one H per triangle.
#' @seealso [fem_matrices()] (argument `anisotropy`), [spde_precision()].
#' @examples
#' H <- anisotropy_matrix(30, 3)
#' H
#' det(H)
#' # the correlation range is sqrt(3) times longer along 30 degrees
#' eigen(H)$vectors[, 1]
#' @export
anisotropy_matrix <- function(angle, ratio) {
  if (!is.numeric(angle) || !length(angle) || !is.null(dim(angle)) || !all(is.finite(angle))) {
    stop("`angle` must be a vector of finite numbers (degrees).", call. = FALSE)
  }
  if (!is.numeric(ratio) || !(length(ratio) %in% c(1, length(angle))) || !is.null(dim(ratio)) ||
      !all(is.finite(ratio) & ratio > 0)) {
    stop("`ratio` must hold positive finite numbers, one or as many as `angle`.", call. = FALSE)
  }
  ratio <- rep_len(as.double(ratio), length(angle))
  u <- cpp_lonlat_directions(cbind(as.double(angle), 0))
  c2 <- u[, 1]^2
  s2 <- u[, 2]^2
  cs <- u[, 1] * u[, 2]
  h <- cbind(h11 = ratio * c2 + s2 / ratio, h12 = (ratio - 1 / ratio) * cs,
             h22 = ratio * s2 + c2 / ratio)
  if (nrow(h) == 1) matrix(h[c(1, 2, 2, 3)], 2, 2) else h
}

# The anisotropy argument of fem_matrices() as a matrix of columns h11, h12,
# h22 with one row for the whole mesh or one per triangle row (the form the
# assembly routine reads, without a transpose), and det(H) per row. Each H
# must be symmetric positive definite; an error names the triangle row.
anisotropy_columns <- function(x, n_triangles, arg = "anisotropy") {
  if (!is.numeric(x)) {
    stop(sprintf("`%s` must be a 2 x 2 matrix, a matrix of 3 columns (h11, h12, h22) or a 2 x 2 x n array, not %s.",
                 arg, describe(x)), call. = FALSE)
  }
  d <- dim(x)
  per_triangle <- TRUE
  if (identical(as.integer(d), c(2L, 2L))) {
    per_triangle <- FALSE
    h <- matrix(c(x[1, 1], x[1, 2], x[2, 2]), 1)
    asymmetric <- x[1, 2] != x[2, 1]
  } else if (length(d) == 2 && d[2] == 3) {
    h <- x
    asymmetric <- FALSE
  } else if (length(d) == 3 && d[1] == 2 && d[2] == 2) {
    h <- cbind(x[1, 1, ], x[1, 2, ], x[2, 2, ])
    asymmetric <- x[1, 2, ] != x[2, 1, ]
  } else {
    stop(sprintf("`%s` must be a 2 x 2 matrix, a matrix of 3 columns (h11, h12, h22) or a 2 x 2 x n array.",
                 arg), call. = FALSE)
  }
  where <- function(j) if (per_triangle) sprintf(" for triangle %d", j) else ""
  if (per_triangle && nrow(h) != n_triangles) {
    stop(sprintf("`%s` must give one matrix per triangle (%d); it gives %d.", arg, n_triangles, nrow(h)),
         call. = FALSE)
  }
  if (any(is.na(asymmetric) | asymmetric)) {
    stop(sprintf("`%s` is not symmetric%s.", arg, where(which(is.na(asymmetric) | asymmetric)[1])),
         call. = FALSE)
  }
  h11 <- h[, 1]
  det <- h11 * h[, 3] - h[, 2]^2
  bad <- !(is.finite(det) & is.finite(h11) & h11 > 0 & det > 0)
  if (any(bad)) {
    stop(sprintf("`%s` is not a finite positive-definite matrix%s.", arg, where(which(bad)[1])),
         call. = FALSE)
  }
  # the routine reads the values alone: names are no reason for a copy
  if (!is.double(h)) storage.mode(h) <- "double"
  list(h = h, det = det)
}

# Linear-element matrices with the stiffness of div(H grad), H from
# anisotropy_columns() (its rows already those of the triangles given).
# The list also holds the determinant of H (NA when it varies over the
# triangles by more than 1e-8 relative), which spde_precision() reads.
fem_anisotropic <- function(vertices, triangles, unit_exponent, parallel, aniso) {
  res <- cpp_fem_matrices_anisotropic_csc(vertices, triangles, unit_exponent, parallel, aniso$h)
  out <- lapply(res[c("c0", "c1", "g1", "g2")], csc_from_slots, nrow = nrow(vertices))
  det <- aniso$det
  out$anisotropy_det <- if (length(det) && all(abs(det - det[1]) <= 1e-8 * det[1])) mean(det) else NA_real_
  out
}

# The factor by which tau is divided so that a field of div(H grad) has the
# marginal standard deviation asked for: det(H)^(1/4).
anisotropy_tau_factor <- function(det) {
  if (is.null(det)) return(1)
  if (is.na(det)) {
    stop(paste("`sigma` needs one determinant of the anisotropy over the whole mesh;",
               "this `fem` has several: give `tau` instead."), call. = FALSE)
  }
  det^0.25
}
