# Units. The native routines test areas and determinants against absolute
# thresholds (1e-15 and the like); the R functions hand them coordinates
# divided by a power of two that brings the mesh to an extent between 1 and 2,
# so those thresholds are relative to the mesh whatever its units. Dividing
# by a power of two is exact, as is multiplying the results back, so a mesh
# gives the same matrices, up to that exact scaling, in any units.

# The power of two (its exponent) nearest below the mesh's extent, kept where
# dividing the coordinates by it can neither overflow nor lose them to
# underflow.
unit_exponent <- function(vertices) {
  ranges <- vapply(seq_len(ncol(vertices)), function(c) {
    # min() and max() of the column: range() would copy it once more
    column <- vertices[, c]
    r <- c(min(column), max(column))
    if (!all(is.finite(r))) r <- suppressWarnings(range(column, finite = TRUE))
    if (all(is.finite(r))) r else c(0, 0)
  }, numeric(2))
  extent <- max(ranges[2, ] - ranges[1, ], 0)
  if (!is.finite(extent) || extent <= 0) return(0L)
  k <- floor(log2(extent))
  largest <- max(abs(ranges))
  # keep the largest coordinate below 2^1000 and the extent above 2^-1000
  if (largest > 0) k <- max(k, ceiling(log2(largest)) - 1000)
  as.integer(max(min(k, 1000), -1000))
}

# The exponent of the power of two nearest a positive number (a model's
# kappa, say), for terms that are brought to one size before they are summed.
nearest_exponent <- function(x) {
  if (!(x > 0) || !is.finite(x)) return(0L)
  as.integer(round(log2(x)))
}

# Coordinates divided by 2^k (exact).
to_unit_scale <- function(coordinates, k) {
  if (k == 0L) coordinates else coordinates * 2^-k
}

# x times 2^e, exact short of overflow or underflow of the result (2^e itself
# may not be a double).
times_pow2 <- function(x, e) {
  if (e == 0L) return(x)
  half <- e %/% 2L
  (x * 2^half) * 2^(e - half)
}
