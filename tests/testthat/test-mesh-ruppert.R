# Quality refinement (cpp_ruppert_refine).

in_polygon <- function(x, y, poly) {
  n <- nrow(poly)
  odd <- logical(length(x))
  for (i in seq_len(n)) {
    a <- poly[i, ]
    b <- poly[i %% n + 1, ]
    spans <- (a[2] <= y & y < b[2]) | (b[2] <= y & y < a[2])
    odd <- xor(odd, spans & a[1] + (y - a[2]) / (b[2] - a[2]) * (b[1] - a[1]) > x)
  }
  odd
}

test_that("refinement meets the bounds inside an L-shaped domain with a hole", {
  settings <- data.frame(min_angle = c(25, 33, 0), max_area = c(0.005, 0, 0.01))
  for (i in seq_len(nrow(settings))) {
    s <- settings[i, ]
    mesh <- cpp_ruppert_refine(l_points, l_edges, s$min_angle, s$max_area, 5000L)
    m <- triangle_measures(mesh)
    expect_named(mesh, c("vertices", "triangles", "edges", "n_vertices",
                         "n_triangles", "n_edges", "n_input_points", "n_steiner"))
    expect_identical(mesh$n_input_points, 10L)
    expect_gt(mesh$n_steiner, 0L)
    expect_lt(mesh$n_steiner, 5000L)
    expect_identical(mesh$n_vertices, 10L + mesh$n_steiner)
    if (s$min_angle > 0) expect_gte(min(m$min_angle), s$min_angle - 1e-9)
    if (s$max_area > 0) expect_lte(max(m$area), s$max_area * (1 + 1e-12))
    # counter-clockwise, covering exactly the L without the hole
    expect_true(all(m$area > 0))
    expect_equal(sum(m$area), 3 - 0.16, tolerance = 1e-12)
    cx <- m$centroid[, 1]
    cy <- m$centroid[, 2]
    expect_true(all(in_polygon(cx, cy, l_shape) & !in_polygon(cx, cy, l_points[7:10, ])))
  }
})

test_that("a budget below 1, or bounds already met, give the plain triangulation", {
  cases <- list(
    list(points = l_points, edges = l_edges, budget = 0L, angle = 30, area = 0.01),
    list(points = l_points, edges = l_edges, budget = -4L, angle = 30, area = 0.01),
    list(points = l_points, edges = NULL, budget = NA_integer_, angle = 30, area = 0),
    list(points = l_points, edges = matrix(0L, 0, 2), budget = 0L, angle = 0, area = 0.01),
    list(points = unit_square, edges = ring(1:4), budget = 100L, angle = 30, area = 1),
    list(points = l_points, edges = NULL, budget = 100L, angle = 0, area = 0)
  )
  for (case in cases) for (min_dist in c(0, 0.05)) {
    mesh <- cpp_ruppert_refine(case$points, case$edges, case$angle, case$area, case$budget, min_dist)
    plain <- cpp_triangulate(case$points, case$edges, min_dist)
    expect_identical(mesh[names(plain)], plain)
    expect_identical(names(mesh), c(names(plain), "n_steiner"))
    expect_identical(mesh$n_steiner, 0L)
  }
})

test_that("the budget caps the Steiner points and cuts the same run short", {
  long <- cpp_ruppert_refine(l_points, l_edges, 30, 0.001, 60L)
  expect_identical(long$n_steiner, 60L)
  for (budget in c(1L, 2L, 7L, 31L)) {
    short <- cpp_ruppert_refine(l_points, l_edges, 30, 0.001, budget)
    expect_identical(short$n_steiner, budget)
    expect_identical(short$vertices, long$vertices[seq_len(10 + budget), ])
  }
  # Without constraint edges circumcenters outside the hull are inserted, so
  # the points spread out by orders of magnitude per pass; once they spanned
  # 1e90 around the unit circle CDT's walk looped for ever. CDT works at a
  # scale where its predicates stay exact, and the budget ends the run.
  a <- 2 * pi * (1:50) / 50
  circle <- cbind(cos(a), sin(a))
  drifted <- cpp_ruppert_refine(circle, NULL, NaN, 1e-6, 350L)
  expect_identical(drifted$n_steiner, 350L)
  expect_identical(drifted$vertices[1:50, ], circle)
  expect_gt(max(abs(drifted$vertices)), 1e40)
})

test_that("a budget near the integer limit leaves the pass limit intact", {
  converged <- cpp_ruppert_refine(l_points, l_edges, 25, 0.02, 100000L)
  expect_lt(converged$n_steiner, 1000L)
  # 3 * budget wraps to 2 in 32 bits for the first of these
  for (budget in c(1431655766L, .Machine$integer.max)) {
    expect_identical(cpp_ruppert_refine(l_points, l_edges, 25, 0.02, budget), converged)
  }
})

test_that("results equal a plain transcription of the algorithm, bit for bit", {
  set.seed(7)
  scattered <- matrix(runif(40), ncol = 2)
  near <- rbind(c(0.5, 0.05), c(0.95, 0.5), c(0.5, 0.95), c(0.05, 0.5))
  step <- rbind(c(0, 0), c(1, 0), c(1, 0.1), c(0.95, 0.1), c(0.95, 1), c(0, 1),
                c(0.97, 0.12))
  set.seed(1)
  turn <- sort(runif(12, 0, 2 * pi))
  radius <- runif(12, 0.3, 1)
  blob <- cbind(radius * cos(turn), radius * sin(turn))
  # an inner constraint edge makes the inside test call points left of it
  # outside, which exercises the pull-back
  river <- rbind(c(0, 0), c(2, 0), c(2, 1), c(0, 1), c(1, 0.4), c(1, 0.6))
  cases <- list(
    list(l_points, l_edges, 25, 0.02, 1000L, 0),
    list(l_points, l_edges, 0, 0.05, 1000L, 0),
    list(l_points, l_edges, 30, 0.005, 400L, 0.1),
    list(l_points, l_edges, 33, 0, 40L, 0),
    list(scattered, NULL, 28, 0, 60L, 0),
    list(rbind(unit_square, near), ring(1:4), 0, 0, 1L, 0.1),
    list(step, ring(1:6), 0, 0, 20L, 0.04),
    list(blob, ring(1:12), 30, 0.01, 300L, 0.01),
    list(river, rbind(ring(1:4), c(5, 6)), 25, 0.02, 300L, 0)
  )
  seen <- character()
  for (case in cases) {
    expected <- do.call(reference_refine, case)
    seen <- union(seen, names(attr(expected, "events")))
    attr(expected, "events") <- NULL
    expect_identical(do.call(cpp_ruppert_refine, case), expected)
  }
  expect_true(all(c(
    "segment phase split", "quality phase split", "split at midpoint",
    "split at existing point", "split refused", "off-center", "inserted",
    "pull-back", "pull-back failed", "too close", "end: no bad triangle",
    "end: budget", "end: pass limit", "end: rejections") %in% seen))
})

test_that("vertices that CDT adds at crossings are kept but not counted", {
  # The diagonals cross at the midpoint of both. That crossing vertex lies
  # inside both diagonals' diametral circles, and the split lands on it: with
  # min_dist = 0 as with a tiny radius, never as a duplicate point.
  edges <- rbind(ring(1:4), c(1, 3), c(2, 4))
  mesh <- cpp_ruppert_refine(unit_square, edges, 30, 0.01, 1000L, 0)
  expect_identical(mesh$n_input_points, 4L)
  expect_gt(mesh$n_steiner, 0L)
  expect_identical(mesh$n_vertices, 5L + mesh$n_steiner)
  expect_identical(cpp_ruppert_refine(unit_square, edges, 30, 0.01, 1000L, 1e-9), mesh)
})

test_that("bad input gets the same errors as triangulation", {
  cases <- list(
    list(points = matrix(0, 2, 2), message = "Need at least 3 points for triangulation"),
    list(points = matrix(0, 2, 5), message = "Need at least 3 points for triangulation"),
    list(points = rbind(c(0, 0), c(1, NA), c(0, 1)),
         message = "points: row 2 has a coordinate that is NA, NaN or infinite"),
    list(points = rbind(c(0, 0), c(1, 0), c(Inf, 1)),
         message = "points: row 3 has a coordinate that is NA, NaN or infinite"),
    list(points = l_points, edges = rbind(c(1, 2), c(2, 11)),
         message = "edges: row 2 holds vertex number 11; vertex numbers must lie in 1..10"),
    list(points = l_points, edges = rbind(c(0L, 2L)),
         message = "edges: row 1 holds vertex number 0; vertex numbers must lie in 1..10"),
    list(points = l_points, edges = rbind(c(1L, 2L), c(3L, NA)),
         message = "edges: row 2 holds vertex number NA; vertex numbers must lie in 1..10"),
    # with edges CDT reads min_dist, and a negative one would make it loop:
    # refused (without edges see below)
    list(points = unit_square, edges = ring(1:4), min_angle = 20, min_dist = -1e-12,
         message = "min_dist must be a number >= 0"),
    list(points = unit_square, edges = ring(1:4), min_angle = 20, min_dist = -Inf,
         message = "min_dist must be a number >= 0"),
    list(points = unit_square, edges = ring(1:4), min_angle = 20, min_dist = NaN,
         message = "min_dist must be a number >= 0")
  )
  for (case in cases) {
    min_angle <- if (is.null(case$min_angle)) 30 else case$min_angle
    min_dist <- if (is.null(case$min_dist)) 0 else case$min_dist
    expect_error(cpp_ruppert_refine(case$points, case$edges, min_angle, 0.1, 10L, min_dist),
                 case$message, fixed = TRUE)
    if (ncol(case$points) == 2 && (isTRUE(min_dist == 0) || !is.null(case$edges))) {
      expect_error(cpp_triangulate(case$points, case$edges, min_dist), case$message, fixed = TRUE)
    }
  }
  # one column: the reads of column 2 warn, then the call stops
  warned <- collect_warnings(expect_error(
    cpp_ruppert_refine(matrix(0, 3, 1), NULL, 30, 0.1, 10L),
    "points must have 2 columns (x and y); it has 1", fixed = TRUE))$warnings
  expect_identical(
    warned, sprintf("subscript out of bounds (index %d >= vector size 3)", 3:5))
  # extra columns are not read; integer points are read as doubles
  wide <- cbind(l_points, 99)
  expect_identical(cpp_ruppert_refine(wide, l_edges, 30, 0.05, 50L),
                   cpp_ruppert_refine(l_points, l_edges, 30, 0.05, 50L))
  grid <- as.matrix(expand.grid(0:3, 0:3))
  expect_identical(cpp_ruppert_refine(grid, NULL, 30, 0.5, 50L),
                   cpp_ruppert_refine(grid + 0, NULL, 30, 0.5, 50L))
})

test_that("a long refinement can be interrupted between passes", {
  outcome <- NULL
  capture.output(type = "message", {
    outcome <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      cpp_ruppert_refine(l_points, l_edges, 30, 1e-8, 1000000L)
    }, interrupt = function(e) "interrupted", finally = setTimeLimit())
  })
  expect_identical(outcome, "interrupted")
  expect_identical(cpp_ruppert_refine(l_points, l_edges, 25, 0.05, 100L)$n_steiner,
                   cpp_ruppert_refine(l_points, l_edges, 25, 0.05, 100L)$n_steiner)
})

test_that("without edges min_dist is only the proximity radius: its square counts", {
  # CDT never reads min_dist without constraint edges; the refinement compares
  # squared distances with min_dist^2, so a negative radius acts as its
  # absolute value and NaN (no distance is below it) as 0.
  set.seed(3)
  pts <- cbind(runif(12), runif(12))
  cases <- list(list(given = -0.05, same_as = 0.05), list(given = -1e-12, same_as = 1e-12),
                list(given = NaN, same_as = 0), list(given = -Inf, same_as = Inf))
  for (case in cases) {
    expect_identical(cpp_ruppert_refine(pts, NULL, 25, 0.01, 200L, case$given),
                     cpp_ruppert_refine(pts, NULL, 25, 0.01, 200L, case$same_as),
                     label = format(case$given))
  }
  expected <- reference_refine(pts, NULL, 25, 0.01, 200L, -0.05)
  attr(expected, "events") <- NULL
  expect_identical(cpp_ruppert_refine(pts, NULL, 25, 0.01, 200L, -0.05), expected)
})
