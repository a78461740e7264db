# Shared fixtures for the tests of the user-facing functions.
unit_square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
ring_edges <- function(n, offset = 0L) cbind(offset + seq_len(n), offset + c(seq_len(n)[-1], 1L))
polygon_area <- function(p) {
  x <- p[, 1]
  y <- p[, 2]
  abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2
}
mesh_area <- function(m) {
  v <- m$vertices
  t <- m$triangles
  sum(abs((v[t[, 2], 1] - v[t[, 1], 1]) * (v[t[, 3], 2] - v[t[, 1], 2]) -
            (v[t[, 3], 1] - v[t[, 1], 1]) * (v[t[, 2], 2] - v[t[, 1], 2]))) / 2
}
