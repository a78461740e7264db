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

test_that("a spike too thin to resolve ends refinement near the spike-free count, its triangles flagged", {
  # CDT's test input "duplicates": three letters as rings; rows 1 and 50 are one point, and row 51,
  # 1e-4 above it, makes a spike whose tip lies on the convex hull, so that the hull side from the tip
  # runs along a ring side at an angle of 1e-7 radians
  tok <- scan(test_path("fixtures", "cdt_duplicates.txt"), quiet = TRUE)
  pts <- matrix(tok[3:(2 + 2 * tok[1])], ncol = 2, byrow = TRUE)
  edges <- matrix(tok[-(1:(2 + 2 * tok[1]))], ncol = 2, byrow = TRUE) + 1L
  spike <- apply(edges, 1, function(e) any(e == 51))
  # a convex ring with a spike 1e-4 long out of its top vertex, or out of the middle of its top side
  spiked <- function(ring, top) {
    n <- nrow(ring)
    list(pts = rbind(ring, ring[top, ] + c(0, 1e-4)), edges = rbind(ring(1:n), c(top, n + 1L)),
         plain = list(pts = ring, edges = ring(1:n)))
  }
  turn <- function(n, a = 1) cbind(a * cos(pi / 2 + 2 * pi * (0:(n - 1)) / n), sin(pi / 2 + 2 * pi * (0:(n - 1)) / n))
  cases <- list(
    cdt = list(pts = pts, edges = edges, plain = list(pts = rbind(pts[-51, ], pts[1, ]), edges = edges[!spike, ]),
               max_area = 312),
    square = c(spiked(cbind(c(0, 0.5, 1, 1, 0), c(0, 0, 0, 1, 1)), 5), max_area = 1e-3),
    hexagon = c(spiked(turn(6), 1), max_area = 1e-3),
    ellipse = c(spiked(turn(64, 2), 1), max_area = 1e-3),
    # a lopsided ring: the two thin wedges at the tip differ
    lopsided = c(spiked(cbind(c(0, 3, 2.2, 0.5), c(0, 0, 1, 1.3)), 3), max_area = 1e-3)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    plain <- mesh_points(case$plain$pts, case$plain$edges, min_angle = 25, max_area = case$max_area)
    res <- collect_warnings(mesh_points(case$pts, case$edges, min_angle = 25, max_area = case$max_area))
    m <- res$value
    expect_length(res$warnings, 0)
    expect_bounds_met(m, info = name)
    expect_lte(nrow(m$vertices), 2 * nrow(plain$vertices))
    expect_true(any(m$sharp), info = name)
    if (name == "cdt") {
      expect_lte(sum(m$sharp), sum(plain$sharp))
    } else {
      # the flagged triangles fill the thin wedges between the hull and the ring
      centroid <- triangle_measures(m)$centroid[m$sharp, , drop = FALSE]
      expect_true(all(distance_to_polygon(centroid, case$plain$pts) < 1e-4), info = name)
    }
  }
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

test_that("input that nearly coincides gives a sound mesh, at once and in any units", {
  near_corner <- rbind(c(0, 0), c(1.3970064201945694e-14, 2.1993876860425125e-15), c(1, 0), c(1, 1), c(0, 1))
  slanted_ring <- rbind(c(0, 0), c(1, 0), c(0.52084311238955705, 0.54760787155479196), c(0.3, 0.8))
  cases <- list(
    # a point 1e-12 off a side (within the size floor): put on the side,
    # not left beside it with a sliver between them that refinement chases
    point_a_hair_off_a_side = list(boundary = unit_square, points = cbind(0.978232427965849971, 1e-12),
                                   max_steiner = 5000, area = 1, on_segment = 1L),
    point_a_hair_outside = list(boundary = unit_square, points = cbind(0.25, -1e-12),
                                max_steiner = 5000, area = 1, on_segment = 1L),
    # a ring vertex 1.4e-14 from a corner, in metres and in kilometres
    near_duplicate_corner = list(boundary = near_corner, max_edge = 0.0249, min_angle = 20.7,
                                 max_steiner = 20000, area = 1, on_segment = 1L),
    near_duplicate_corner_in_metres = list(boundary = near_corner * 1000, max_edge = 24.9, min_angle = 20.7,
                                           max_steiner = 20000, area = 1e6, on_segment = 1L),
    # a hole vertex a hair inside the outer side
    hole_a_hair_from_the_side = list(boundary = unit_square,
                                     holes = rbind(c(0.5, 1e-13), c(0.6, 0.3), c(0.4, 0.3)),
                                     max_steiner = 5000, area = 1 - 0.03, on_segment = 1L),
    # a ring vertex on a slanted side as rounded, within rounding of the chord
    # between its neighbours: the sliver beyond the chord is not meshed
    vertex_within_rounding_of_a_chord = list(boundary = slanted_ring, max_edge = 0.1,
                                             max_steiner = 5000, area = 0.4, on_segment = 0L)
  )
  for (name in names(cases)) {
    cs <- cases[[name]]
    args <- cs[setdiff(names(cs), c("area", "on_segment"))]
    expect_silent(m <- do.call(mesh_polygon, args))
    expect_sound_region(m, info = name)
    expect_false(m$budget_exhausted, info = name)
    expect_equal(mesh_area(m), cs$area, tolerance = 1e-9, info = name)
    expect_identical(m$n_put_on_segment, cs$on_segment, info = name)
  }
  m <- do.call(mesh_polygon, cases$point_a_hair_off_a_side[1:3])
  expect_output(print(summary(m)), "size floor: +1 input points lay within the size floor")
})

test_that("the input times a power of two gives the same mesh times that power", {
  # small extents, where triangulation used to start from a triangle of
  # another shape; cocircular grid points make the ties that show it
  grid <- as.matrix(expand.grid(seq(0.1, 0.9, by = 0.2), seq(0.1, 0.9, by = 0.2)))
  cases <- list(
    grid_points = list(fun = mesh_polygon, args = list(boundary = unit_square, points = grid, max_edge = 0.3),
                       k = c(-34, -3, 5, 23)),
    l_shape_with_hole = list(fun = mesh_polygon,
                             args = list(boundary = l_shape, holes = list(l_hole), min_angle = 30, max_edge = 0.2),
                             k = c(-39, -2, 33)),
    grid_triangulated = list(fun = mesh_points, args = list(points = rbind(unit_square, grid)), k = c(-30, -2, 20)),
    crossing_line = list(fun = mesh_polygon,
                         args = list(boundary = unit_square, lines = cbind(c(0.1, 0.9, 0.9, 0.1), c(0.1, 0.9, 0.1, 0.9)),
                                     min_angle = 0),
                         k = c(-11, -30)),
    utm_hexagon = list(fun = mesh_polygon,
                       args = list(boundary = cbind(c(1460775.8411211376, 1479805.6270702686, 619612.78505256737,
                                                      516470.68906684162, 500000, 1067446.2273060745),
                                                    c(6180355.2508056266, 6206914.9265519585, 7000000,
                                                      6830818.8092073062, 6791342.3629566086, 6000000)),
                                   max_edge = 80480.588172039701, min_angle = 33),
                       k = c(-34, 5))
  )
  for (name in names(cases)) {
    cs <- cases[[name]]
    m <- do.call(cs$fun, cs$args)
    for (k in cs$k) {
      scaled <- cs$args
      for (a in intersect(names(scaled), c("boundary", "lines", "points", "max_edge"))) {
        scaled[[a]] <- scaled[[a]] * 2^k
      }
      if (!is.null(scaled$holes)) scaled$holes <- lapply(scaled$holes, function(h) h * 2^k)
      s <- do.call(cs$fun, scaled)
      expect_identical(s$triangles, m$triangles, info = sprintf("%s times 2^%d", name, k))
      expect_identical(s$vertices, m$vertices * 2^k, info = sprintf("%s times 2^%d", name, k))
    }
  }
})
