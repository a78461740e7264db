# Areas for the tests of the user-facing functions.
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
