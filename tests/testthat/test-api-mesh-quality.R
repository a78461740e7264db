# The quality mesher through mesh_polygon() and mesh_points(): bounds,
# sharp corners, the budget, determinism, units.

test_that("bounds are met everywhere and the region keeps its area", {
  cases <- list(
    list(min_angle = 25, max_edge = 0.1),
    list(min_angle = 30, max_area = 0.002),
    list(min_angle = 33, max_edge = 0.2),
    list(min_angle = 20, max_edge = 0.15, max_area = 0.004)
  )
  for (case in cases) {
    m <- do.call(mesh_polygon, c(list(l_shape, l_hole), case))
    expect_bounds_met(m)
    expect_false(any(m$sharp))
    expect_equal(mesh_area(m), l_area, tolerance = 1e-12)
    expect_true(all(m$region == 1L))
  }
})

test_that("the boundary alone gives a good mesh", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes)
  diagonal <- sqrt(sum(apply(d$boundary, 2, function(v) diff(range(v)))^2))
  expect_equal(m$bounds$max_edge[1], diagonal / 20)
  expect_equal(m$bounds$min_angle, 21)
  expect_bounds_met(m)
  expect_gt(nrow(m$triangles), 100)
  expect_lt(nrow(m$triangles), 5000)
})

test_that("a corner sharper than the bound gets no pile of vertices", {
  m <- mesh_polygon(wedge, min_angle = 25, max_edge = 0.05)
  expect_bounds_met(m)
  expect_true(any(m$sharp))
  # the flagged triangles sit at the 12-degree apex
  apex <- which(m$vertices[, 1] == 0 & m$vertices[, 2] == 0)
  near_apex <- sqrt(rowSums(m$vertices^2)) < 1e-3
  expect_lte(sum(near_apex), 1)
  expect_gt(closest_pair(m), 1e-3)
  c0 <- Matrix::diag(fem_matrices(m)$c0)
  expect_true(all(c0 > 0))
  s <- summary(m)
  expect_equal(s$n_sharp, sum(m$sharp))
  expect_gte(s$min_angle_unflagged, 25 - 1e-9)
  expect_output(print(s), "sharp corners: +[0-9]+ triangles stay below 25 degrees")
  expect_true(all(apply(m$triangles[m$sharp, , drop = FALSE], 1, function(t) {
    min(sqrt(rowSums(m$vertices[t, ]^2))) < 0.5
  })))
})

test_that("a budget that runs out warns and names the bounds not met", {
  expect_warning(
    m <- mesh_polygon(l_shape, l_hole, min_angle = 30, max_edge = 0.01, max_steiner = 50),
    "`max_steiner`.*`max_edge`")
  expect_true("max_edge" %in% m$unmet)
  expect_true(m$budget_exhausted)
  expect_lte(m$n_steiner, 50)
  expect_equal(mesh_area(m), l_area, tolerance = 1e-12)
  expect_output(print(summary(m)), "not met: +.*max_edge.*budget")
})

test_that("the same input gives the same mesh, bit for bit", {
  run <- function() {
    mesh_polygon(l_shape, l_hole, lines = cbind(c(1.2, 1.8), c(0.2, 0.8)),
                 points = rbind(c(0.1, 1.5), c(1.6, 0.4)), min_angle = 30, max_edge = 0.05,
                 offset = 0.5)
  }
  expect_identical(run(), run())
})

test_that("large projected coordinates are meshed exactly as given", {
  shift <- c(6.5e6, 1.2e6)
  scale <- 1000
  b <- sweep(l_shape * scale, 2, shift, "+")
  h <- sweep(l_hole * scale, 2, shift, "+")
  m <- mesh_polygon(b, h, min_angle = 28, max_edge = 0.1 * scale)
  expect_bounds_met(m)
  expect_identical(m$vertices[m$input_vertex, ], rbind(b, h))
  expect_equal(mesh_area(m), l_area * scale^2, tolerance = 1e-9)
})

test_that("mesh_points refines the convex hull around edges and hull points", {
  # both diagonals of a square and points on its sides
  sq <- rbind(unit_square, c(0.5, 0), c(1, 0.3))
  m <- mesh_points(sq, edges = rbind(c(1, 3), c(2, 4)), min_angle = 25, max_area = 0.02)
  expect_bounds_met(m)
  expect_equal(mesh_area(m), 1)
  expect_identical(m$vertices[m$input_vertex, ], sq)
  # the two diagonals cross at the centre: both become chains of mesh edges
  on_diagonal <- function(p) abs(p[, 1] - p[, 2]) < 1e-12 | abs(p[, 1] + p[, 2] - 1) < 1e-12
  seg <- m$segments[m$segment_group == 2L, , drop = FALSE]
  expect_true(all(on_diagonal(m$vertices[seg[, 1], ]) & on_diagonal(m$vertices[seg[, 2], ])))
  len <- sum(sqrt(rowSums((m$vertices[seg[, 1], ] - m$vertices[seg[, 2], ])^2)))
  expect_equal(len, 2 * sqrt(2))
  # repeated points are merged, not refused
  dup <- mesh_points(rbind(sq, sq[3, ]), min_angle = 20)
  expect_identical(dup$input_vertex[7], dup$input_vertex[3])
})

test_that("input points on lines, and lines through ring vertices, stay vertices of a good mesh", {
  # on the line exactly, and as near as rounding allows (1.2, 0.2 and 1.8, 0.8
  # have no exact binary form, so (1.5, 0.5) is off their line by ~1e-17)
  cases <- list(
    exact_point = list(cbind(c(0.25, 0.75), c(1.25, 1.75)), rbind(c(0.5, 1.5))),
    rounded_point = list(cbind(c(1.2, 1.8), c(0.2, 0.8)), rbind(c(1.5, 0.5))),
    exact_corner = list(cbind(c(0.5, 1.5), c(1.5, 0.5)), NULL),
    rounded_corner = list(cbind(c(0.1, 1.9), c(1.9, 0.1)), NULL)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    m <- mesh_polygon(l_shape, lines = case[[1]], points = case[[2]], max_edge = 0.1, min_angle = 25)
    q <- triangle_measures(m)
    expect_true(all(q$area > 0) && all(q$min_angle[!m$sharp] >= 25 - 1e-9) && all(q$longest <= 0.1) &&
                  !length(m$unmet),
                info = sprintf("%s: smallest area %.3g, smallest unflagged angle %.3g, unmet [%s]", name,
                               min(q$area), min(q$min_angle[!m$sharp]), paste(m$unmet, collapse = ", ")))
    expect_equal(mesh_area(m), 3, tolerance = 1e-12, info = name)
    expect_equal(anyDuplicated(m$vertices), 0L)
    if (!is.null(case[[2]])) expect_identical(m$vertices[m$point_vertex, ], c(case[[2]]))
  }
})

test_that("method = \"ruppert\" still runs the older refinement", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, min_angle = 20, max_area = 1, method = "ruppert")
  xy <- rbind(d$boundary, d$holes[[1]])
  edges <- rbind(ring(seq_len(nrow(d$boundary))), ring(nrow(d$boundary) + seq_len(nrow(d$holes[[1]]))))
  storage.mode(edges) <- "integer"
  raw <- cpp_ruppert_refine(xy, edges, 20, 1, 10000L, 0)
  expect_identical(m$vertices, raw$vertices)
  expect_identical(m$triangles, raw$triangles)
  expect_error(mesh_polygon(d$boundary, lines = d$holes[[1]], method = "ruppert"),
               "does not take `lines`")
})
