# The incremental quality mesher (cpp_quality_mesh), called directly.

# Rings (closed) and lines (open) as groups; kinds 1 outer, 2 hole, 3 line,
# 4 extension.
quality_mesh_rings <- function(rings, kinds, names = paste0("ring", seq_along(rings)),
                               points = NULL, min_angle = 25, max_area = Inf,
                               max_edge = Inf, max_steiner = 1e8, cutoff = 0) {
  input <- group_segments(rings, kinds)
  segments <- input$segments
  storage.mode(segments) <- "integer"
  cpp_quality_mesh(rbind(input$points, points), segments, as.integer(input$group),
                   as.integer(kinds), names, min_angle, rep(max_area, length.out = 2),
                   rep(max_edge, length.out = 2), max_steiner, cutoff)
}

square_hole <- rbind(c(0.3, 0.3), c(0.6, 0.3), c(0.6, 0.6), c(0.3, 0.6))

test_that("the L-shape with a hole meets every bound and keeps its area", {
  cases <- list(list(25, 1e-3, Inf), list(30, Inf, 0.05), list(33, 5e-3, Inf), list(0, 1e-3, Inf))
  for (cs in cases) {
    r <- quality_mesh_rings(list(l_shape, square_hole), c(1, 2), min_angle = cs[[1]],
                      max_area = cs[[2]], max_edge = cs[[3]])
    s <- triangle_measures(r)
    expect_true(all(s$area > 0))
    expect_equal(sum(s$area), 3 - 0.09, tolerance = 1e-12)
    expect_gte(min(s$min_angle), cs[[1]] - 1e-9)
    expect_lte(max(s$area), cs[[2]])
    expect_lte(max(s$longest), cs[[3]])
    expect_false(any(r$sharp))
    expect_identical(r$unmet, character())
    expect_false(r$budget_exhausted)
    expect_identical(r$n_steiner, r$n_vertices - 10L)
  }
})

test_that("regions follow the rings, not crossing parity", {
  big <- 4 * unit_square
  h1 <- unit_square + 1
  cases <- list(
    list("overlapping holes are united", list(big, h1, h1 + 0.5), c(1, 2, 2), 16 - 1.75),
    list("a hole inside a hole changes nothing", list(big, h1, h1 / 4 + 1.3), c(1, 2, 2), 15),
    list("islands add up", list(unit_square, unit_square + 3), c(1, 1), 2),
    list("overlapping outer rings are united", list(unit_square, unit_square + 0.5), c(1, 1), 1.75),
    list("a hole across the boundary cuts it", list(unit_square, unit_square + 0.5), c(1, 2), 0.75),
    list("a ring given twice counts once", list(unit_square, unit_square), c(1, 1), 1),
    list("the extension surrounds the region", list(unit_square, 3 * unit_square - 1), c(1, 4), 9)
  )
  for (cs in cases) {
    r <- quality_mesh_rings(cs[[2]], cs[[3]], max_area = 0.05)
    expect_equal(sum(triangle_measures(r)$area), cs[[4]], tolerance = 1e-12, label = cs[[1]])
  }
  r <- quality_mesh_rings(list(unit_square, 3 * unit_square - 1), c(1, 4), max_area = c(0.01, 0.5))
  s <- triangle_measures(r)
  expect_equal(sum(s$area[r$region == 1]), 1, tolerance = 1e-12)
  expect_lte(max(s$area[r$region == 1]), 0.01)
  expect_gt(max(s$area[r$region == 2]), 0.05)
  # a 1e-9 square 500 km from the origin inside an extension ring a few units
  # in the last place wider: the centroid of a piece's largest triangle may
  # round out of it, and the extension was dropped
  x <- c(500000, 500000.00000000099, 500000.00000000099, 500000, 499999.99999999948,
         500000.00000000151, 500000.00000000151, 499999.99999999948)
  y <- c(6000000, 6000000, 6000000.0000000009, 6000000.0000000009, 5999999.9999999991,
         5999999.9999999991, 6000000.0000000019, 6000000.0000000019)
  r <- quality_mesh_rings(list(cbind(x[1:4], y[1:4]), cbind(x[5:8], y[5:8])), c(1, 4),
                          points = cbind(500000.00000000006, 6000000), min_angle = 0,
                          max_edge = c(2e-10, 6e-10))
  expect_false(anyNA(r$input_vertex))
  expect_true(all(c(1L, 2L) %in% r$region))
})

test_that("long rings classify every piece as short ones do", {
  shoelace <- function(p) abs(sum(p[, 1] * c(p[-1, 2], p[1, 2]) - c(p[-1, 1], p[1, 1]) * p[, 2])) / 2
  at <- function(p, x, y) cbind(p[, 1] + x, p[, 2] + y)
  # a 400-gon with a wavy rim; a comb whose teeth span nine tenths of its height
  a <- 2 * pi * (0:399) / 400
  wavy <- cbind((10 + sin(7 * a)) * cos(a), (10 + sin(7 * a)) * sin(a))
  tooth <- function(x) rbind(c(x + 0.5, 10), c(x, 10), c(x, 1), c(x - 0.5, 1))
  comb <- rbind(c(0, 0), c(100, 0), do.call(rbind, lapply(100:1, tooth)))
  holes <- list(at(unit_square, -3, -3), at(unit_square, 2, 4), at(unit_square / 2, -5, 5))
  tooth_holes <- lapply(c(10, 40, 77), function(x) at(unit_square / 4, x + 0.125, 5))
  cases <- list(
    list("wavy ring, holes and an island", c(list(wavy), holes, list(at(unit_square, 20, 0))), c(1, 2, 2, 2, 1),
         shoelace(wavy) - 1 - 1 - 0.25 + 1),
    list("comb with holes in its teeth", c(list(comb), tooth_holes), c(1, 2, 2, 2),
         shoelace(comb) - 3 / 16),
    list("wavy extension ring around a square", list(unit_square, wavy), c(1, 4), shoelace(wavy))
  )
  for (cs in cases) {
    r <- quality_mesh_rings(cs[[2]], cs[[3]], min_angle = 0)
    expect_equal(sum(triangle_measures(r)$area), cs[[4]], tolerance = 1e-12, label = cs[[1]])
  }
})

test_that("bad regions stop with an error that names the ring", {
  bow <- rbind(c(0, 0), c(1, 1), c(1, 0), c(0, 1))
  cases <- list(
    list(list(bow), 1, c("boundary"), "boundary crosses itself near \\(0.5, 0.5\\)"),
    list(list(4 * unit_square, bow + 1), c(1, 2), c("boundary", "holes[[1]]"), "holes\\[\\[1\\]\\] crosses itself"),
    list(list(unit_square, unit_square + 5), c(1, 2), c("boundary", "holes[[1]]"), "holes\\[\\[1\\]\\] lies outside the region"),
    list(list(unit_square, rbind(c(5, 5), c(6, 6))), c(1, 3), c("boundary", "lines[[1]]"), "lines\\[\\[1\\]\\] lies outside the region"),
    list(list(unit_square, 3 * unit_square - 1), c(2, 2), c("holes[[1]]", "holes[[2]]"), "holes\\[\\[1\\]\\] lies outside the region"),
    list(list(rbind(c(0, 0), c(1, 0), c(2, 0))), 1, "boundary", "boundary encloses no area"),
    list(list(unit_square / 4 + 0.3, unit_square), c(1, 2), c("boundary[[1]]", "holes[[1]]"), "boundary\\[\\[1\\]\\] lies inside a hole")
  )
  for (cs in cases) {
    expect_error(quality_mesh_rings(cs[[1]], cs[[2]], cs[[3]]), cs[[4]])
  }
})

test_that("arguments out of their domain are refused with the argument's name", {
  ok <- function(...) {
    args <- list(unit_square, rbind(1:2, 2:3, 3:4, c(4L, 1L)), rep(1L, 4), 1L, "boundary",
                 25, c(Inf, Inf), c(Inf, Inf), 1e8, 0)
    changes <- list(...)
    args[as.integer(names(changes))] <- changes
    do.call(cpp_quality_mesh, args)
  }
  cases <- list(
    list(list(`6` = 34), "min_angle must lie between 0 and 33 degrees .* it is 34"),
    list(list(`6` = NaN), "min_angle must lie between 0 and 33"),
    list(list(`7` = c(0, 1)), "max_area must be positive \\(Inf for no bound\\), not 0"),
    list(list(`8` = 1), "max_edge must have 2 values"),
    list(list(`9` = -1), "max_steiner must be a number >= 0, not -1"),
    list(list(`10` = NaN), "cutoff must be a finite number >= 0"),
    list(list(`2` = rbind(1:2, c(2L, 9L), 3:4, c(4L, 1L))), "segments: row 2 holds vertex number 9"),
    list(list(`3` = c(1L, 1L, 2L, 1L)), "segment_group: value 3 must lie in 1..1"),
    list(list(`3` = 1L), "segment_group must have one value per segment"),
    list(list(`4` = 7L), "group_kind: value 1 must be 1 to 6"),
    list(list(`1` = rbind(unit_square, c(NA, 1))), "points: row 5 has a coordinate that is NA"),
    list(list(`1` = unit_square[1:2, ]), "at least 3 points are needed")
  )
  for (cs in cases) expect_error(do.call(ok, cs[[1]]), cs[[2]])
  expect_identical(ok()$n_input_points, 4L)
})

test_that("lines and points become mesh edges and vertices", {
  line <- rbind(c(0.5, 2), c(3.5, 2.2), c(2, 3.5))
  pts <- rbind(c(1, 3), c(3, 1), c(2, 0), c(0, 2), c(1, 3))
  r <- quality_mesh_rings(list(4 * unit_square, line), c(1, 3), c("boundary", "lines[[1]]"),
                    points = pts, max_area = 0.05)
  expect_identical(r$input_vertex[8:12], r$input_vertex[c(8:11, 8)]) # the repeat is merged
  expect_equal(r$vertices[r$input_vertex[8:11], ], pts[1:4, ])
  expect_identical(r$n_outside_points, 0L)
  # the line's pieces are mesh edges that chain from one end to the other
  on_line <- r$segments[r$segment_group == 2, ]
  expect_true(all(paste(on_line[, 1], on_line[, 2]) %in% paste(r$edges[, 1], r$edges[, 2])))
  ends <- table(c(on_line))
  expect_identical(sort(as.integer(names(ends)[ends == 1])), sort(r$input_vertex[c(5, 7)]))
  s <- triangle_measures(r)
  expect_gte(min(s$min_angle[!r$sharp]), 25 - 1e-9)
  # a square with both diagonals: the crossing is a vertex, quality everywhere
  d <- quality_mesh_rings(list(unit_square, unit_square[c(1, 3), ], unit_square[c(2, 4), ]), c(1, 3, 3),
                    max_area = 0.02)
  expect_lte(max(triangle_measures(d)$area), 0.02)
  expect_true(any(rowSums(abs(sweep(d$vertices, 2, c(0.5, 0.5)))) == 0))
})

test_that("edges are the distinct sides of the triangles, in order, and segments lie on them", {
  line <- rbind(c(0.5, 2), c(3.5, 2.2))
  cases <- list(
    list("a hole", list(l_shape, square_hole), c(1, 2)),
    list("islands", list(unit_square, unit_square + 3, unit_square / 4 + 3.3), c(1, 1, 2)),
    list("an extension", list(unit_square, 3 * unit_square - 1), c(1, 4)),
    list("a line inside", list(4 * unit_square, line), c(1, 3))
  )
  for (cs in cases) {
    r <- quality_mesh_rings(cs[[2]], cs[[3]], max_area = 0.05)
    sides <- cpp_mesh_sides(r$triangles, r$n_vertices)
    expect_identical(r$edges, sides$edges, label = cs[[1]])
    expect_identical(r$n_edges, nrow(sides$edges), label = cs[[1]])
    expect_true(all(paste(r$segments[, 1], r$segments[, 2]) %in% paste(r$edges[, 1], r$edges[, 2])),
                label = cs[[1]])
  }
})

test_that("corners sharper than the bound draw a bounded number of vertices", {
  th <- 12 * pi / 180
  wedge <- rbind(c(0, 0), c(1, 0), c(cos(th), sin(th)))
  for (a in c(25, 33)) {
    r <- quality_mesh_rings(list(wedge), 1, min_angle = a, max_area = 1e-3)
    apex_dist <- sqrt(rowSums(r$vertices^2))
    expect_identical(sum(apex_dist < 1e-3), 1L)
    d <- as.matrix(dist(r$vertices))
    diag(d) <- Inf
    expect_gt(min(d), 1e-3)
    s <- triangle_measures(r)
    expect_gte(min(s$min_angle[!r$sharp]), a - 1e-9)
    expect_true(all(s$min_angle[r$sharp] < a))
    expect_identical(r$unmet, character())
    c0 <- Matrix::diag(fem_matrices(structure(
      list(vertices = r$vertices, triangles = r$triangles), class = "korvane_mesh"))$c0)
    expect_true(all(c0 > 0))
  }
})

test_that("a budget that runs out is reported with the bounds not met", {
  r <- quality_mesh_rings(list(unit_square), 1, max_area = 1e-4, max_steiner = 50)
  expect_identical(r$n_steiner, 50L)
  expect_true(r$budget_exhausted)
  # Bad triangles are taken shortest side first, so both bounds are still
  # unmet when the budget ends; the report names exactly those the mesh fails.
  s <- triangle_measures(r)
  expect_true(any(s$min_angle[!r$sharp] < 25 - 1e-9))
  expect_true(any(s$area > 1e-4))
  expect_identical(r$unmet, c("min_angle", "max_area"))
})

test_that("the report of unmet bounds and sharp triangles matches the mesh wherever refinement stops", {
  # budget 0 reports the starting triangulation; the others stop part way
  cases <- list(
    list(list(unit_square), 0, 25, 1e-4, 0.1),
    list(list(wedge), 0, 25, Inf, 0.1),
    list(list(wedge), 40, 30, 1e-3, 0.05),
    list(list(l_shape, square_hole), 120, 33, 1e-3, 0.08),
    list(list(l_shape, square_hole), 1e8, 33, 1e-3, 0.08))
  for (cs in cases) {
    kinds <- if (length(cs[[1]]) == 2) c(1L, 2L) else 1L
    r <- quality_mesh_rings(cs[[1]], kinds, max_steiner = cs[[2]], min_angle = cs[[3]],
                            max_area = cs[[4]], max_edge = cs[[5]])
    s <- triangle_measures(r)
    fails <- c(min_angle = any(s$min_angle[!r$sharp] < cs[[3]] - 1e-9),
               max_area = any(s$area > cs[[4]] * (1 + 1e-9)),
               max_edge = any(s$longest > cs[[5]] * (1 + 1e-9)))
    info <- sprintf("budget %g, angle %g", cs[[2]], cs[[3]])
    expect_identical(r$unmet, names(fails)[fails], info = info)
    # a triangle is flagged sharp only below the angle bound
    expect_true(all(s$min_angle[r$sharp] < cs[[3]] + 1e-9), info = info)
  }
})

test_that("coordinates far from the origin are kept exactly and meshed the same", {
  base <- quality_mesh_rings(list(l_shape, square_hole), c(1, 2), max_area = 1e-2)
  shifted <- quality_mesh_rings(list(l_shape * 1e5 + 3e6, square_hole * 1e5 + 3e6), c(1, 2),
                          max_area = 1e8)
  expect_identical(shifted$vertices[1:10, ], rbind(l_shape, square_hole) * 1e5 + 3e6)
  expect_equal(sum(triangle_measures(shifted)$area), 2.91e10, tolerance = 1e-12)
  expect_lte(abs(shifted$n_triangles - base$n_triangles) / base$n_triangles, 0.05)
  edged <- quality_mesh_rings(list(l_shape, square_hole), c(1, 2), max_edge = 0.15)
  tiny <- quality_mesh_rings(list(l_shape * 2^-600, square_hole * 2^-600), c(1, 2), max_edge = 0.15 * 2^-600)
  expect_identical(tiny$triangles, edged$triangles)
  expect_identical(tiny$vertices, edged$vertices * 2^-600)
})

test_that("the same input gives the same mesh, bit for bit", {
  set.seed(4)
  pts <- cbind(runif(30, 0.1, 1.9), runif(30, 0.1, 0.9))
  a <- quality_mesh_rings(list(l_shape, square_hole), c(1, 2), points = pts, min_angle = 30, max_area = 1e-3)
  b <- quality_mesh_rings(list(l_shape, square_hole), c(1, 2), points = pts, min_angle = 30, max_area = 1e-3)
  expect_identical(a, b)
})

test_that("a long refinement can be interrupted", {
  outcome <- NULL
  t0 <- proc.time()[["elapsed"]]
  capture.output(type = "message", {
    outcome <- tryCatch({
      setTimeLimit(elapsed = 0.5, transient = TRUE)
      quality_mesh_rings(list(unit_square), 1, max_area = 1e-10)
    }, interrupt = function(e) "interrupted", finally = setTimeLimit())
  })
  expect_identical(outcome, "interrupted")
  expect_lt(proc.time()[["elapsed"]] - t0, 5)
  expect_identical(quality_mesh_rings(list(unit_square), 1, max_area = 0.5)$n_triangles, 2L)
})
