# Constrained Delaunay triangulation and the mesh result list.

triangulate <- function(points, edges = NULL, min_dist = 0) {
  .Call(korvane:::`_korvane_cpp_triangulate`, points, edges, min_dist)
}
square <- matrix(c(0, 1, 1, 0, 0, 0, 1, 1), 4)
square_sides <- cbind(1:4, c(2:4, 1L))

expect_valid_mesh <- function(m) {
  expect_named(m, c("vertices", "triangles", "edges", "n_vertices",
                    "n_triangles", "n_edges", "n_input_points"))
  expect_true(is.double(m$vertices) && identical(dim(m$vertices), c(m$n_vertices, 2L)))
  expect_true(is.integer(m$triangles) && identical(dim(m$triangles), c(m$n_triangles, 3L)))
  expect_true(is.integer(m$edges) && identical(dim(m$edges), c(m$n_edges, 2L)))
  for (el in m[c("vertices", "triangles", "edges")]) {
    expect_identical(names(attributes(el)), "dim")
  }
  # every vertex is used, numbers are in range, edges are sorted and distinct
  expect_setequal(as.vector(m$triangles), seq_len(m$n_vertices))
  expect_true(all(m$edges[, 1] < m$edges[, 2]))
  expect_identical(m$edges, m$edges[order(m$edges[, 1], m$edges[, 2]), , drop = FALSE])
  sides <- rbind(m$triangles[, 1:2], m$triangles[, 2:3], m$triangles[, c(3, 1)])
  sides <- unique(cbind(pmin(sides[, 1], sides[, 2]), pmax(sides[, 1], sides[, 2])))
  expect_equal(nrow(sides), m$n_edges)
  # corners are stored counter-clockwise
  v <- m$vertices
  t <- m$triangles
  cross <- (v[t[, 2], 1] - v[t[, 1], 1]) * (v[t[, 3], 2] - v[t[, 1], 2]) -
    (v[t[, 3], 1] - v[t[, 1], 1]) * (v[t[, 2], 2] - v[t[, 1], 2])
  expect_true(all(cross > 0))
}

test_that("small domains give the expected counts", {
  diagonals <- rbind(square_sides, c(1L, 3L), c(2L, 4L))
  open_polyline <- cbind(1:3, 2:4)
  outside <- rbind(square, c(3, 3))
  cases <- list(
    list(matrix(c(0, 1, 0, 0, 0, 1), 3), NULL, c(3, 1, 3, 3)),
    list(square, NULL, c(4, 2, 5, 4)),
    list(square, square_sides, c(4, 2, 5, 4)),
    list(square, diagonals, c(5, 4, 8, 4)),
    list(outside, square_sides, c(4, 2, 5, 5)),
    list(square, open_polyline, c(0, 0, 0, 4))
  )
  for (case in cases) {
    m <- triangulate(case[[1]], case[[2]])
    expect_equal(c(m$n_vertices, m$n_triangles, m$n_edges, m$n_input_points),
                 case[[3]])
    expect_valid_mesh(m)
  }
})

test_that("a single triangle lists its sides in sorted order", {
  m <- triangulate(matrix(c(0, 1, 0, 0, 0, 1), 3))
  expect_equal(m$edges, rbind(c(1L, 2L), c(1L, 3L), c(2L, 3L)))
})

test_that("an empty result keeps the matrix shapes", {
  m <- triangulate(square, cbind(1:3, 2:4))
  expect_identical(dim(m$vertices), c(0L, 2L))
  expect_identical(dim(m$triangles), c(0L, 3L))
  expect_identical(dim(m$edges), c(0L, 2L))
  expect_type(m$vertices, "double")
  expect_type(m$edges, "integer")
})

test_that("NULL and zero-row edges agree, and edge direction does not matter", {
  expect_identical(triangulate(square, NULL),
                   triangulate(square, matrix(integer(), 0, 2)))
  reversed <- square_sides[, 2:1]
  expect_identical(triangulate(square, square_sides), triangulate(square, reversed))
})

test_that("points cut away are dropped and later vertices move up", {
  pts <- rbind(c(5, 5), square)
  m <- triangulate(pts, square_sides + 1L)
  expect_equal(m$n_vertices, 4L)
  expect_equal(m$n_input_points, 5L)
  expect_equal(m$vertices, square)
})

test_that("a hole is removed and constraint edges are kept", {
  outer <- matrix(c(0, 4, 4, 0, 0, 0, 4, 4), 4)
  inner <- matrix(c(1, 3, 3, 1, 1, 1, 3, 3), 4)
  m <- triangulate(rbind(outer, inner), rbind(square_sides, square_sides + 4L))
  expect_valid_mesh(m)
  area <- with(m, sum(abs(
    (vertices[triangles[, 2], 1] - vertices[triangles[, 1], 1]) *
      (vertices[triangles[, 3], 2] - vertices[triangles[, 1], 2]) -
      (vertices[triangles[, 3], 1] - vertices[triangles[, 1], 1]) *
      (vertices[triangles[, 2], 2] - vertices[triangles[, 1], 2])) / 2))
  expect_equal(area, 16 - 4)
  key <- function(e) paste(pmin(e[, 1], e[, 2]), pmax(e[, 1], e[, 2]))
  expect_true(all(key(rbind(square_sides, square_sides + 4L)) %in% key(m$edges)))
})

test_that("random point sets give valid Delaunay meshes of their hull", {
  set.seed(42)
  pts <- matrix(runif(400), ncol = 2)
  m <- triangulate(pts)
  expect_valid_mesh(m)
  expect_equal(m$n_vertices, 200L)
  hull <- length(grDevices::chull(pts))
  expect_equal(m$n_triangles, 2L * 200L - 2L - hull)
})

test_that("argument checks come in order with the exact messages", {
  expect_error(triangulate(matrix(0, 2, 5)), "^Need at least 3 points for triangulation$")
  expect_error(triangulate(matrix(0, 3, 3)), "^points must be an N x 2 matrix$")
  expect_error(triangulate(matrix(0, 3, 1)), "^points must be an N x 2 matrix$")
})

test_that("invalid constraint vertex numbers stop before CDT runs", {
  for (bad in list(0L, -1L, NA_integer_, 5L)) {
    edges <- rbind(c(1L, 2L), c(2L, bad))
    expect_error(triangulate(square, edges),
                 sprintf("edges: row 2 holds vertex number %s; vertex numbers must lie in 1..4",
                         if (is.na(bad)) "NA" else bad),
                 fixed = TRUE)
  }
})

test_that("non-finite coordinates stop with the row", {
  for (bad in c(NA, NaN, Inf, -Inf)) {
    pts <- square
    pts[3, 2] <- bad
    expect_error(triangulate(pts), "points: row 3 has a coordinate that is NA, NaN or infinite",
                 fixed = TRUE)
  }
})

test_that("CDT's own exceptions reach R with CDT's message", {
  err <- tryCatch(triangulate(rbind(square, c(0, 0))), error = identity)
  expect_match(conditionMessage(err), "Duplicate vertex detected")
  expect_s3_class(err, "error")
})
