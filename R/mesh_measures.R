# Measures of a mesh's triangles: their distinct sides, areas, angles and
# longest sides.

# The distinct triangle sides, sorted, as the triangulation routines list
# them ("edges"), with the number of triangles that have each side.
side_table <- function(triangles) {
  storage.mode(triangles) <- "integer"
  cpp_mesh_sides(triangles, max(0L, triangles))
}

mesh_sides <- function(triangles) side_table(triangles)$edges

# Areas and smallest angles (degrees) of every triangle, plane or space, in
# a power-of-two unit near the mesh's extent (squares of coordinates at the
# edges of the number range would overflow or underflow), scaled back.
triangle_shapes <- function(mesh) {
  t <- mesh$triangles
  if (!nrow(t)) return(list(area = numeric(), min_angle = numeric(), max_side = numeric()))
  k <- unit_exponent(mesh$vertices)
  v <- to_unit_scale(mesh$vertices, k)
  # one coordinate column at a time: no row sums over gathered matrices
  d <- lapply(seq_len(ncol(v)), function(j) {
    x <- v[, j]
    x1 <- x[t[, 1]]
    x2 <- x[t[, 2]]
    x3 <- x[t[, 3]]
    list(a = x3 - x2, b = x1 - x3, c = x2 - x1)
  })
  sq <- function(side) Reduce(`+`, lapply(d, function(dj) dj[[side]]^2))
  a2 <- sq("a")
  b2 <- sq("b")
  c2 <- sq("c")
  angle <- function(opp, s1, s2) {
    acos(pmin(1, pmax(-1, (s1 + s2 - opp) / (2 * sqrt(s1 * s2)))))
  }
  # e1 = p2 - p1 = c, e2 = p3 - p1 = -b
  cross <- function(i, j) d[[i]]$c * -d[[j]]$b - d[[j]]$c * -d[[i]]$b
  area <- if (ncol(v) == 2) {
    abs(cross(1, 2)) / 2
  } else {
    sqrt(cross(2, 3)^2 + cross(3, 1)^2 + cross(1, 2)^2) / 2
  }
  list(area = times_pow2(area, 2L * k),
       min_angle = pmin(angle(a2, b2, c2), angle(b2, c2, a2), angle(c2, a2, b2)) * 180 / pi,
       max_side = times_pow2(sqrt(pmax(a2, b2, c2)), k))
}
