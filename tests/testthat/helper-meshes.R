# Shared fixtures: small domains, meshes as (vertices, triangles) and their
# builders, used by the tests and the benchmarks (bench/ sources this file),
# and the warning collector.

# The unit square, counter-clockwise from the origin, and its two halves
# either side of the diagonal from corner 1 to corner 3.
unit_square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
square_halves <- rbind(c(1L, 2L, 3L), c(1L, 3L, 4L))

# The unit right triangle.
unit_vertices <- rbind(c(0, 0), c(1, 0), c(0, 1))
unit_triangle <- matrix(1:3, nrow = 1)

# The closed ring of sides through the vertex numbers idx, in order.
ring <- function(idx) cbind(idx, c(idx[-1], idx[1]), deparse.level = 0)

# An L-shaped domain (three unit squares).
l_shape <- cbind(c(0, 2, 2, 1, 1, 0), c(0, 0, 1, 1, 2, 2))
# With a square hole of side 0.5: the quality mesher's region.
l_hole <- cbind(c(0.25, 0.75, 0.75, 0.25), c(0.25, 0.25, 0.75, 0.75))
l_area <- 3 - 0.25
# With a clockwise square hole of side 0.4 (area 0.16), as points and
# constraint edges: the refinement's domain.
l_points <- rbind(l_shape, rbind(c(0.3, 0.3), c(0.3, 0.7), c(0.7, 0.7), c(0.7, 0.3)))
l_edges <- rbind(ring(1:6), ring(7:10))

# A 12-degree wedge: one input corner far sharper than any angle bound.
wedge <- cbind(c(0, 1, cos(pi / 15)), c(0, 0, sin(pi / 15)))

# North Carolina from sf's sample data: the whole state as one multipolygon
# (mainland and islands) and the 100 counties, in metres (EPSG:32119).
nc_data <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      counties <- sf::st_transform(sf::st_read(system.file("shape/nc.shp", package = "sf"),
                                               quiet = TRUE), 32119)
      cache <<- list(counties = counties, state = sf::st_union(counties))
    }
    cache
  }
})

# Rings (closed) and lines (open, kind 3) as one point matrix with numbered
# segments and each segment's group, in the order given.
group_segments <- function(rings, kinds) {
  segments <- NULL
  group <- integer()
  offset <- 0L
  for (k in seq_along(rings)) {
    n <- nrow(rings[[k]])
    idx <- offset + seq_len(n)
    s <- if (kinds[k] == 3) cbind(idx[-n], idx[-1]) else ring(idx)
    segments <- rbind(segments, s)
    group <- c(group, rep(k, nrow(s)))
    offset <- offset + n
  }
  list(points = do.call(rbind, rings), segments = segments, group = group)
}

# Meshes as list(vertices, triangles) ------------------------------------

# The unit square as an m x m grid, each cell cut along a random diagonal,
# interior vertices jittered (the boundary stays on the square).
square_mesh <- function(m, seed = 1) {
  set.seed(seed)
  g <- expand.grid(i = 0:m, j = 0:m)
  interior <- g$i > 0 & g$i < m & g$j > 0 & g$j < m
  jitter <- function() ifelse(interior, runif(nrow(g), -0.25, 0.25), 0)
  vertices <- cbind(g$i + jitter(), g$j + jitter()) / m
  cells <- expand.grid(i = 0:(m - 1), j = 0:(m - 1))
  id <- function(i, j) as.integer(j * (m + 1) + i + 1)
  a <- id(cells$i, cells$j)
  b <- id(cells$i + 1, cells$j)
  c <- id(cells$i + 1, cells$j + 1)
  d <- id(cells$i, cells$j + 1)
  flip <- runif(nrow(cells)) < 0.5
  triangles <- rbind(cbind(a, b, ifelse(flip, d, c)), cbind(ifelse(flip, b, a), c, d))
  dimnames(triangles) <- NULL
  list(vertices = vertices, triangles = triangles)
}

# Adds a midpoint node for every distinct edge: rows after the vertices, and
# columns 4-6 for the edges 1-2, 2-3 and 3-1. The rows hold the true midpoints,
# or NaN to show that they are never read.
with_midpoints <- function(vertices, triangles, true_coordinates = FALSE) {
  from <- c(triangles[, 1], triangles[, 2], triangles[, 3])
  to <- c(triangles[, 2], triangles[, 3], triangles[, 1])
  key <- paste(pmin(from, to), pmax(from, to))
  edges <- unique(key)
  first <- match(edges, key)
  mids <- if (true_coordinates) {
    (vertices[from[first], , drop = FALSE] + vertices[to[first], , drop = FALSE]) / 2
  } else {
    matrix(NaN, length(edges), ncol(vertices))
  }
  list(vertices = rbind(vertices, mids),
       triangles = cbind(triangles, matrix(nrow(vertices) + match(key, edges), ncol = 3)))
}

# Meshes as list(v, t) for the locators ----------------------------------

# An nx x ny lattice of unit cells, each cut along its rising diagonal.
lattice_mesh <- function(nx, ny) {
  v <- as.matrix(expand.grid(0:nx, 0:ny))
  dimnames(v) <- NULL
  id <- function(i, j) as.integer(j * (nx + 1) + i + 1)
  sq <- expand.grid(i = 0:(nx - 1), j = 0:(ny - 1))
  a <- id(sq$i, sq$j); b <- id(sq$i + 1, sq$j)
  c <- id(sq$i + 1, sq$j + 1); d <- id(sq$i, sq$j + 1)
  list(v = v * 1, t = rbind(cbind(a, b, c), cbind(a, c, d), deparse.level = 0))
}

# The Delaunay triangulation of n random points in the unit square.
delaunay_mesh <- function(n) {
  m <- cpp_triangulate(matrix(runif(2 * n), ncol = 2), NULL, 0)
  list(v = m$vertices, t = m$triangles)
}

# isolated triangles, each with its own three vertices
soup_mesh <- function(n, size = 0.05) {
  centre <- matrix(runif(2 * n), ncol = 2)[rep(seq_len(n), each = 3), ]
  list(v = centre + matrix(runif(6 * n, -size, size), ncol = 2),
       t = matrix(seq_len(3 * n), ncol = 3, byrow = TRUE))
}

# a lattice whose triangles share no vertices: walks cannot cross between
# them, so what the start grid holds decides most locations
shattered_mesh <- function(nx, ny) {
  m <- lattice_mesh(nx, ny)
  list(v = m$v[as.vector(t(m$t)), ], t = matrix(seq_len(3 * nrow(m$t)), ncol = 3, byrow = TRUE))
}

# two large isolated triangles and a cluster of tiny ones in a corner: most
# grid cells are far from every centroid
sparse_mesh <- function(n_tiny) {
  big <- soup_mesh(2)
  big$v <- rbind(c(0.1, 0.1), c(0.9, 0.1), c(0.1, 0.9), c(0.95, 0.2), c(0.95, 0.95), c(0.2, 0.95))
  tiny <- soup_mesh(n_tiny, 0.005)
  tiny$v <- tiny$v * 0.03
  list(v = rbind(tiny$v, big$v), t = rbind(tiny$t, big$t + nrow(tiny$v)))
}

centroids <- function(m) {
  (m$v[m$t[, 1], , drop = FALSE] + m$v[m$t[, 2], , drop = FALSE] +
     m$v[m$t[, 3], , drop = FALSE]) / 3
}

# A cube with n x n squares per face, pushed out onto the unit sphere.
cube_sphere <- function(n) {
  s <- seq(-1, 1, length.out = n + 1)
  g <- expand.grid(a = s, b = s)
  sq <- expand.grid(i = 1:n, j = 1:n)
  id <- function(i, j) (j - 1) * (n + 1) + i
  quads <- cbind(id(sq$i, sq$j), id(sq$i + 1, sq$j), id(sq$i + 1, sq$j + 1), id(sq$i, sq$j + 1))
  pts <- NULL
  tris <- NULL
  for (axis in 1:3) for (side in c(-1, 1)) {
    p <- matrix(0, nrow(g), 3)
    p[, axis] <- side
    p[, -axis] <- cbind(g$a, g$b)
    offset <- if (is.null(pts)) 0 else nrow(pts)
    pts <- rbind(pts, p)
    tris <- rbind(tris, quads[, 1:3] + offset, quads[, c(1, 3, 4)] + offset)
  }
  key <- paste(pts[, 1], pts[, 2], pts[, 3])
  first <- match(key, key)
  keep <- sort(unique(first))
  tris <- matrix(match(first[tris], keep), ncol = 3)
  v <- pts[keep, ]
  list(v = v / sqrt(rowSums(v^2)), t = tris)
}

random_directions <- function(n) {
  z <- matrix(rnorm(3 * n), ncol = 3)
  z / sqrt(rowSums(z^2))
}

# Warnings ---------------------------------------------------------------

# Evaluates code, muffling warnings and keeping their messages. An error ends
# the evaluation as usual, so warnings before an error are caught by wrapping
# the expectation: collect_warnings(expect_error(...))$warnings.
collect_warnings <- function(code) {
  messages <- character()
  value <- withCallingHandlers(code, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = messages)
}

# The projection without its warning about locations outside, for tests that
# read rows and flags (the warning has its own test in test-api-projection.R).
project_quietly <- function(mesh, locations) suppressWarnings(projection_matrix(mesh, locations))
