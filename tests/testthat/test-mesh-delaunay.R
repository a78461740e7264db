# The Delaunay triangulation of points alone (cpp_delaunay_points), which
# mesh_points() uses without edges and refinement.

# Orientation and in-circle determinants, exact in doubles for integer
# coordinates below 2^11 (times any power of two): every product stays below
# 2^53.
orient <- function(a, b, c) (b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (b[, 2] - a[, 2]) * (c[, 1] - a[, 1])
incircle <- function(a, b, c, d) {
  ad <- a - d
  bd <- b - d
  cd <- c - d
  lift <- function(u) u[, 1]^2 + u[, 2]^2
  lift(ad) * (bd[, 1] * cd[, 2] - cd[, 1] * bd[, 2]) +
    lift(bd) * (cd[, 1] * ad[, 2] - ad[, 1] * cd[, 2]) +
    lift(cd) * (ad[, 1] * bd[, 2] - bd[, 1] * ad[, 2])
}

# m is a Delaunay triangulation of exactly the convex hull of p * 2^e, on its
# rows; p has integer coordinates (the tests run on them shifted to 0).
expect_delaunay_of <- function(m, p, e = 0, info = NULL) {
  expect_identical(m$vertices, p * 2^e, info = info)
  expect_identical(m$n_input_points, nrow(p), info = info)
  p <- sweep(p, 2, apply(p, 2, min))
  tri <- m$triangles
  corner <- function(k) p[tri[, k], , drop = FALSE]
  area2 <- orient(corner(1), corner(2), corner(3))
  expect_true(all(area2 > 0), info = info)
  # the sides: each once per direction; those without a twin bound the mesh
  from <- c(tri[, 1], tri[, 2], tri[, 3])
  to <- c(tri[, 2], tri[, 3], tri[, 1])
  far <- c(tri[, 3], tri[, 1], tri[, 2])
  key <- from * (nrow(p) + 1) + to
  expect_false(anyDuplicated(key) > 0, info = info)
  twin <- match(to * (nrow(p) + 1) + from, key)
  inner <- !is.na(twin)
  # locally Delaunay everywhere: no far corner strictly inside a neighbour's circle
  expect_true(all(incircle(p[from[inner], , drop = FALSE], p[to[inner], , drop = FALSE],
                           p[far[inner], , drop = FALSE], p[far[twin[inner]], , drop = FALSE]) <= 0),
              info = info)
  # the boundary is the convex hull's: no point beyond a boundary side, and
  # the triangles fill the hull's area
  side <- rep(which(!inner), each = nrow(p))
  point <- rep(seq_len(nrow(p)), sum(!inner))
  expect_true(all(orient(p[from[side], , drop = FALSE], p[to[side], , drop = FALSE],
                         p[point, , drop = FALSE]) >= 0), info = info)
  expect_equal(sum(area2) / 2, polygon_area(p[grDevices::chull(p), , drop = FALSE]), info = info)
  expect_identical(m$edges, cpp_mesh_sides(tri, nrow(p))$edges, info = info)
}

test_that("random, grid, cocircular, collinear and near-degenerate sets triangulate exactly", {
  set.seed(3)
  grid <- as.matrix(expand.grid(0:19, 0:14))
  dimnames(grid) <- NULL
  circle <- as.matrix(expand.grid(-25:25, -25:25))
  circle <- unname(circle[rowSums(circle^2) == 625, ])
  cells <- sample.int(2048^2, 3000) - 1
  line <- cbind(0:49, 0)
  jittered <- grid * 64 + matrix(sample(-1:1, 2 * nrow(grid), replace = TRUE), ncol = 2)
  sets <- list(
    random = cbind(cells %% 2048, cells %/% 2048),
    grid = grid,
    grid_shuffled = grid[sample(nrow(grid)), ],
    cocircular = circle,
    circle_and_centre = rbind(circle, c(0, 0)),
    line_and_one = rbind(line, c(25, 10)),
    line_and_one_far = rbind(c(-3000, 1), line),
    line_and_one_at_end = rbind(line, c(49, 1)),
    jittered_grid = jittered,
    small_and_far = rbind(grid, c(2047, 2047)),
    large = jittered,
    offset = jittered + 2^40
  )
  exponent <- c(small_and_far = -700, large = 900, offset = -30)
  for (name in names(sets)) {
    p <- sets[[name]] + 0
    e <- if (name %in% names(exponent)) exponent[[name]] else 0
    expect_delaunay_of(cpp_delaunay_points(p * 2^e), p, e, info = name)
    expect_delaunay_of(unclass(mesh_points(p * 2^e)), p, e, info = name)
  }
})

test_that("points in general position give CDT's triangulation, in the input's row order", {
  set.seed(1)
  p <- matrix(runif(4000), ncol = 2)
  canonical <- function(tri) {
    first <- max.col(-tri, ties.method = "first")
    turned <- t(vapply(seq_len(nrow(tri)), function(i) tri[i, (first[i] + 0:2 - 1) %% 3 + 1], integer(3)))
    turned[order(turned[, 1], turned[, 2]), ]
  }
  ours <- cpp_delaunay_points(p)
  cdt <- cpp_triangulate(p, NULL, 0)
  expect_identical(canonical(ours$triangles), canonical(cdt$triangles))
  expect_identical(ours[c("vertices", "edges", "n_vertices", "n_triangles", "n_edges", "n_input_points")],
                   cdt[c("vertices", "edges", "n_vertices", "n_triangles", "n_edges", "n_input_points")])
  # the mesh object keeps its fields and its units
  m <- mesh_points(p * 1e5)
  expect_identical(m$vertices, p * 1e5)
  expect_identical(canonical(m$triangles), canonical(ours$triangles))
  expect_identical(names(m), names(mesh_points(unit_square)))
})

test_that("repeated, collinear, too few and non-finite points are refused as before", {
  dup <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 0), c(2, 2))
  expect_error(mesh_points(dup), "`points` rows 2 and 4 are the same point.", fixed = TRUE)
  expect_error(cpp_delaunay_points(dup), "rows 2 and 4 are the same point")
  expect_error(mesh_points(rbind(c(0, 0), c(1, 1), c(2, 2), c(1, 1))),
               "`points` rows 2 and 4 are the same point.", fixed = TRUE)
  # all on one line: an empty mesh, as CDT gives
  flat <- mesh_points(cbind(1:5, 1:5))
  expect_identical(c(flat$n_input_points, nrow(flat$vertices), nrow(flat$triangles), nrow(flat$edges)),
                   c(5L, 0L, 0L, 0L))
  expect_identical(cpp_delaunay_points(cbind(1:5, 1:5) + 0), cpp_triangulate(cbind(1:5, 1:5) + 0))
  expect_error(mesh_points(rbind(c(0, 0), c(1, 0))), "at least 3 rows")
  expect_error(cpp_delaunay_points(rbind(c(0, 0), c(1, 0))), "at least 3 points")
  expect_error(cpp_delaunay_points(cbind(c(0, 1, NA), c(0, 0, 1))), "row 3 has a coordinate that is NA")
  expect_error(cpp_delaunay_points(cbind(c(0, 1, 0), c(0, 0, Inf))), "row 3 has a coordinate that is NA")
  expect_error(mesh_points(rbind(c(0, 0), c(1, 0), c(1e-300, 1e300))), "row 2 has a coordinate of magnitude")
  expect_error(cpp_delaunay_points(matrix(0, 3, 3)), "N x 2 matrix")
})
