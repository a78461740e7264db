# Checks of what a quality mesh must hold (its regions are in helper-meshes.R).

# Every triangle counter-clockwise, within the size bounds of its part and,
# unless flagged sharp, at least the angle bound.
expect_bounds_met <- function(m, tol = 1e-9, info = NULL) {
  q <- triangle_measures(m)
  b <- m$bounds
  expect_true(all(q$area > 0), info = paste(info, "counter-clockwise, non-degenerate triangles"))
  expect_true(all(q$min_angle[!m$sharp] >= b$min_angle - tol),
              info = paste(info, sprintf("smallest unflagged angle %.4g", min(q$min_angle[!m$sharp]))))
  expect_true(all(q$area <= b$max_area[m$region] * (1 + tol)), info = info)
  expect_true(all(q$longest <= b$max_edge[m$region] * (1 + tol)), info = info)
  expect_length(m$unmet, 0)
}

# Smallest distance between two vertices (small meshes only).
closest_pair <- function(m) min(stats::dist(m$vertices))

# Distance from each point to the nearest side of a ring.
distance_to_polygon <- function(p, ring) {
  a <- ring
  b <- ring[c(2:nrow(ring), 1), ]
  d <- vapply(seq_len(nrow(ring)), function(k) {
    ab <- b[k, ] - a[k, ]
    s <- pmin(1, pmax(0, ((p[, 1] - a[k, 1]) * ab[1] + (p[, 2] - a[k, 2]) * ab[2]) / sum(ab^2)))
    sqrt((p[, 1] - a[k, 1] - s * ab[1])^2 + (p[, 2] - a[k, 2] - s * ab[2])^2)
  }, numeric(nrow(p)))
  apply(matrix(d, nrow(p)), 1, min)
}

# What a mesh of a drawn region holds whatever its input: counter-clockwise
# triangles of positive area, every side on the mesh's boundary one of its
# segments and, with an angle bound, no triangle with a vanishing angle (sine
# below 1e-8) that is not flagged sharp.
expect_sound_region <- function(m, info = NULL) {
  v <- m$vertices
  t <- m$triangles
  a <- v[t[, 2], , drop = FALSE] - v[t[, 1], , drop = FALSE]
  b <- v[t[, 3], , drop = FALSE] - v[t[, 1], , drop = FALSE]
  cross <- a[, 1] * b[, 2] - a[, 2] * b[, 1]
  len2 <- cbind(rowSums(a^2), rowSums(b^2), rowSums((v[t[, 3], , drop = FALSE] - v[t[, 2], , drop = FALSE])^2))
  sine <- abs(cross) / sqrt(apply(len2, 1, function(l) prod(sort(l)[2:3])))
  s <- side_table(t)
  boundary <- s$edges[s$n_triangles == 1L, , drop = FALSE]
  key <- function(e) paste(pmin(e[, 1], e[, 2]), pmax(e[, 1], e[, 2]))
  expect_true(all(cross > 0), info = paste(info, "counter-clockwise triangles of positive area"))
  expect_true(all(key(boundary) %in% key(m$segments)),
              info = paste(info, sprintf("%d boundary sides are no segments",
                                         sum(!key(boundary) %in% key(m$segments)))))
  if (m$bounds$min_angle > 0) {
    expect_false(any(sine < 1e-8 & !m$sharp), info = paste(info, "unflagged degenerate triangles"))
  }
  # without an extension, each boundary side lies on a drawn side: no sliver
  # beyond a ring is meshed
  if (!any(m$region == 2L)) {
    tol <- 1e-9 * max(apply(v, 2, function(x) diff(range(x))))
    on_ring <- rep(FALSE, nrow(boundary))
    for (k in seq_len(nrow(m$constraints))) {
      ring <- rbind(m$constraints[k, 1:2], m$constraints[k, 3:4])
      on_ring <- on_ring | (distance_to_polygon(v[boundary[, 1], , drop = FALSE], ring) <= tol &
                              distance_to_polygon(v[boundary[, 2], , drop = FALSE], ring) <= tol)
    }
    expect_true(all(on_ring), info = paste(info, sprintf("%d boundary sides on no ring", sum(!on_ring))))
  }
}
