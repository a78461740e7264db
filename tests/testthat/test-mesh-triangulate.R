# Constrained Delaunay triangulation and the mesh result list.

square_sides <- ring(1:4)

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
  expect_true(all(triangle_measures(m)$area > 0))
}

test_that("small domains give the expected counts", {
  diagonals <- rbind(square_sides, c(1L, 3L), c(2L, 4L))
  open_polyline <- cbind(1:3, 2:4)
  outside <- rbind(unit_square, c(3, 3))
  cases <- list(
    list(matrix(c(0, 1, 0, 0, 0, 1), 3), NULL, c(3, 1, 3, 3)),
    list(unit_square, NULL, c(4, 2, 5, 4)),
    list(unit_square, square_sides, c(4, 2, 5, 4)),
    list(unit_square, diagonals, c(5, 4, 8, 4)),
    list(outside, square_sides, c(4, 2, 5, 5)),
    list(unit_square, open_polyline, c(0, 0, 0, 4))
  )
  for (case in cases) {
    m <- cpp_triangulate(case[[1]], case[[2]])
    expect_equal(c(m$n_vertices, m$n_triangles, m$n_edges, m$n_input_points),
                 case[[3]])
    expect_valid_mesh(m)
  }
})

test_that("a single triangle lists its sides in sorted order", {
  m <- cpp_triangulate(matrix(c(0, 1, 0, 0, 0, 1), 3))
  expect_equal(m$edges, rbind(c(1L, 2L), c(1L, 3L), c(2L, 3L)))
})

test_that("an empty result keeps the matrix shapes", {
  m <- cpp_triangulate(unit_square, cbind(1:3, 2:4))
  expect_identical(dim(m$vertices), c(0L, 2L))
  expect_identical(dim(m$triangles), c(0L, 3L))
  expect_identical(dim(m$edges), c(0L, 2L))
  expect_type(m$vertices, "double")
  expect_type(m$edges, "integer")
})

test_that("NULL and zero-row edges agree, and edge direction does not matter", {
  expect_identical(cpp_triangulate(unit_square, NULL),
                   cpp_triangulate(unit_square, matrix(integer(), 0, 2)))
  reversed <- square_sides[, 2:1]
  expect_identical(cpp_triangulate(unit_square, square_sides), cpp_triangulate(unit_square, reversed))
})

test_that("points cut away are dropped and later vertices move up", {
  pts <- rbind(c(5, 5), unit_square)
  m <- cpp_triangulate(pts, square_sides + 1L)
  expect_equal(m$n_vertices, 4L)
  expect_equal(m$n_input_points, 5L)
  expect_equal(m$vertices, unit_square)
})

test_that("a hole is removed and constraint edges are kept", {
  outer <- matrix(c(0, 4, 4, 0, 0, 0, 4, 4), 4)
  inner <- matrix(c(1, 3, 3, 1, 1, 1, 3, 3), 4)
  m <- cpp_triangulate(rbind(outer, inner), rbind(square_sides, square_sides + 4L))
  expect_valid_mesh(m)
  expect_equal(mesh_area(m), 16 - 4)
  key <- function(e) paste(pmin(e[, 1], e[, 2]), pmax(e[, 1], e[, 2]))
  expect_true(all(key(rbind(square_sides, square_sides + 4L)) %in% key(m$edges)))
})

test_that("random point sets give valid Delaunay meshes of their hull", {
  set.seed(42)
  pts <- matrix(runif(400), ncol = 2)
  m <- cpp_triangulate(pts)
  expect_valid_mesh(m)
  expect_equal(m$n_vertices, 200L)
  hull <- length(grDevices::chull(pts))
  expect_equal(m$n_triangles, 2L * 200L - 2L - hull)
})

test_that("argument checks come in order with the exact messages", {
  expect_error(cpp_triangulate(matrix(0, 2, 5)), "^Need at least 3 points for triangulation$")
  expect_error(cpp_triangulate(matrix(0, 3, 3)), "^points must be an N x 2 matrix$")
  expect_error(cpp_triangulate(matrix(0, 3, 1)), "^points must be an N x 2 matrix$")
})

test_that("a negative or NaN min_dist is refused where CDT would use it", {
  set.seed(5)
  pts <- matrix(runif(20), 10)
  sides <- ring(1:8)
  for (d in c(-1e-12, -1, -Inf, NaN, NA)) {
    expect_error(cpp_triangulate(pts, sides, d), "min_dist must be a number >= 0", fixed = TRUE)
  }
  expect_error(cpp_triangulate(pts, sides, -1), "min_dist must be a number >= 0, not -1", fixed = TRUE)
  expect_equal(cpp_triangulate(pts, sides, Inf)$n_input_points, 10L)
  # Without constraint edges CDT never reads it, so any value gives the hull.
  hull <- cpp_triangulate(pts, NULL, 0)
  for (d in c(-1, -Inf, NaN, NA)) {
    expect_identical(cpp_triangulate(pts, NULL, d), hull)
    expect_identical(cpp_triangulate(pts, matrix(0L, 0, 2), d), hull)
  }
})

test_that("invalid constraint vertex numbers stop before CDT runs", {
  for (bad in list(0L, -1L, NA_integer_, 5L)) {
    edges <- rbind(c(1L, 2L), c(2L, bad))
    expect_error(cpp_triangulate(unit_square, edges),
                 sprintf("edges: row 2 holds vertex number %s; vertex numbers must lie in 1..4",
                         if (is.na(bad)) "NA" else bad),
                 fixed = TRUE)
  }
})

test_that("non-finite coordinates stop with the row", {
  for (bad in c(NA, NaN, Inf, -Inf)) {
    pts <- unit_square
    pts[3, 2] <- bad
    expect_error(cpp_triangulate(pts), "points: row 3 has a coordinate that is NA, NaN or infinite",
                 fixed = TRUE)
  }
})

test_that("points whose magnitudes span more than 2^400 are refused, naming the rows", {
  # Before, such coordinates were moved to 0 and CDT reported duplicates.
  pts <- rbind(c(0.2, 0.3), c(3e-201, 7e199), c(5e199, 7e199), c(5e-201, 7e-201), c(0.7, 6e199))
  msg <- "points: row 2 has a coordinate of magnitude 3e-201, too small beside the magnitude 7e+199 in row 2"
  expect_error(cpp_triangulate(pts), msg, fixed = TRUE)
  expect_error(cpp_triangulate(pts, ring(1:5)), msg, fixed = TRUE)
  # Just inside the span: 2^-399 beside 1.5 is triangulated as given.
  edge <- rbind(c(0, 0), c(1.5, 0), c(0, 1.5), c(2^-399, 0.5))
  expect_identical(cpp_triangulate(edge)$vertices, edge)
  expect_error(cpp_triangulate(rbind(edge[1:3, ], c(2^-402, 0.5))), "row 4 has a coordinate of magnitude")
})

test_that("CDT's own exceptions reach R with CDT's message", {
  err <- tryCatch(cpp_triangulate(rbind(unit_square, c(0, 0))), error = identity)
  expect_match(conditionMessage(err), "Duplicate vertex detected")
  expect_s3_class(err, "error")
})

# Scale: CDT works at a scale where its predicates stay exact, and results
# come back at the caller's.

test_that("points far from unit scale triangulate like their unit-scale copy", {
  # Coordinates near 1e154 crashed CDT, near 1e200 or at 1e-100 with constraint
  # edges it looped for ever.
  set.seed(11)
  unit <- matrix(runif(60, -1, 1), 30)
  box <- rbind(c(-1, -1), c(1, -1), c(1, 1), c(-1, 1))
  with_box <- rbind(box, unit * 0.9)
  for (e in c(-700, -330, -200, 200, 512, 1000)) {
    s <- 2^e
    for (case in list(list(unit, NULL), list(with_box, ring(1:4)))) {
      ref <- cpp_triangulate(case[[1]], case[[2]])
      got <- cpp_triangulate(case[[1]] * s, case[[2]])
      expect_identical(got$triangles, ref$triangles)
      expect_identical(got$vertices, ref$vertices * s)
    }
  }
})

test_that("vertices added at crossings are put back at the caller's scale", {
  square <- 2 * unit_square
  sides_and_diagonals <- rbind(ring(1:4), c(1L, 3L), c(2L, 4L))
  for (s in c(1, 2^-400, 2^400)) {
    m <- cpp_triangulate(square * s, sides_and_diagonals)
    expect_identical(m$vertices, rbind(square, c(1, 1)) * s)
    expect_identical(m$n_triangles, 4L)
  }
})

test_that("tiny coordinates beside large ones are triangulated as given", {
  # A coordinate of 1e-40 used to become 0, putting the point on a side.
  inside <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1e-40, 0.5))
  m <- cpp_triangulate(inside)
  expect_identical(m$vertices, inside)
  expect_identical(m$n_triangles, 3L)

  # Four corners of a cell at scale s, the fourth lifted (d > 0: outside the
  # circle through the other three) or lowered (d < 0: inside) by 2^-30 of the
  # cell: the Delaunay diagonal is 1-3 or 2-4. In-circle tests on the cell are
  # of the fourth degree in s, so at 2^-300 beside points at 1 they underflow
  # unless CDT works at a larger scale.
  cell <- unit_square
  box <- rbind(c(-1, -1), c(1, -1), c(1, 1), c(-1, 1))
  has_edge <- function(m, a, b) any(m$edges[, 1] == a & m$edges[, 2] == b)
  for (case in list(c(cell = -150, box = 0), c(cell = -300, box = 0),
                    c(cell = -300, box = 90), c(cell = -700, box = -400))) {
    for (d in c(2^-30, -2^-30)) {
      lifted <- cell
      lifted[4, 2] <- 1 + d
      pts <- rbind(lifted * 2^case[["cell"]] + 2^(case[["cell"]] + 1), box * 2^case[["box"]])
      for (edges in list(NULL, ring(5:8))) {
        m <- cpp_triangulate(pts, edges)
        expect_identical(m$vertices, pts)
        expect_identical(has_edge(m, 1L, 3L), d > 0, label = paste(case, collapse = " "))
        expect_identical(has_edge(m, 2L, 4L), d < 0, label = paste(case, collapse = " "))
      }
    }
  }

  # A circle of points at 1e-45 inside a unit triangle (once collapsed onto
  # the origin): every point stays, 2n - 2 - 3 triangles.
  a <- 2 * pi * (1:20) / 20
  pts <- rbind(cbind(cos(a), sin(a)) * 1e-45, c(1, 0), c(0, 1), c(-1, -1))
  for (edges in list(NULL, ring(21:23))) {
    m <- cpp_triangulate(pts, edges)
    expect_identical(m$vertices, pts)
    expect_identical(m$n_triangles, 41L)
  }
})
