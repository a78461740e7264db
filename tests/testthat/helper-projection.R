# The nearest-vertex rule of both projection routines, written out: squared
# distances; when every one overflowed (a location beyond about 1e154), the
# differences scaled by 2^-520 first, which keeps their order; the lowest
# index among equal distances; 0-based, and 0 when no vertex is at a finite
# distance (a location that is not finite).
nearest_vertex_reference <- function(p, verts) {
  verts <- verts[, seq_along(p), drop = FALSE]
  finite <- rowSums(!is.finite(verts)) == 0
  distance <- function(scale) {
    d <- rep(Inf, nrow(verts))
    diff <- sweep(verts[finite, , drop = FALSE], 2, p, function(v, q) (q - v) * scale)
    d[finite] <- rowSums(diff^2)
    d
  }
  if (!all(is.finite(p))) return(0L)
  d <- distance(1)
  if (!any(d < Inf, na.rm = TRUE)) d <- distance(2^-520)
  k <- which.min(d)
  if (length(k) && d[k] < Inf) k - 1L else 0L
}
