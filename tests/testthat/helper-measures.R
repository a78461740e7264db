# Measures of polygons and of a mesh's triangles, for checks of meshes.

polygon_area <- function(p) {
  x <- p[, 1]
  y <- p[, 2]
  abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2
}

# Per triangle of a mesh (vertices, triangles): smallest angle (degrees),
# signed area (positive when counter-clockwise), longest side and centroid.
triangle_measures <- function(m) {
  v <- m$vertices
  t <- m$triangles
  corner <- lapply(1:3, function(k) v[t[, k], , drop = FALSE])
  side <- function(i, j) sqrt(rowSums((corner[[i]] - corner[[j]])^2))
  a <- side(2, 3)
  b <- side(3, 1)
  c <- side(1, 2)
  angle <- function(opp, s1, s2) acos(pmin(1, pmax(-1, (s1^2 + s2^2 - opp^2) / (2 * s1 * s2))))
  e1 <- corner[[2]] - corner[[1]]
  e2 <- corner[[3]] - corner[[1]]
  list(min_angle = pmin(angle(a, b, c), angle(b, c, a), angle(c, a, b)) * 180 / pi,
       area = (e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1]) / 2,
       longest = pmax(a, b, c),
       centroid = (corner[[1]] + corner[[2]] + corner[[3]]) / 3)
}

mesh_area <- function(m) sum(abs(triangle_measures(m)$area))
