# Meshes around data with a non-convex boundary, and a mesh measured against
# the model's range.

test_that("a non-convex boundary holds every point, at the documented distances", {
  skip_if_not_installed("sf")
  set.seed(11)
  # points along a C: the convex hull would fill the inside of the C
  t <- runif(400, 0.8, 2 * pi - 0.8)
  r <- runif(400, 4, 5)
  pts <- cbind(r * cos(t), r * sin(t))
  cases <- list(
    list(convex = 1, concave = 0.5, cutoff = 0),
    list(convex = 1, concave = 0.2, cutoff = 0.1),
    list(convex = NULL, concave = NULL, cutoff = 0)
  )
  hull_area <- polygon_area(pts[grDevices::chull(pts), ])
  for (case in cases) {
    m <- mesh_points(pts, boundary = "nonconvex", convex = case$convex, concave = case$concave,
                     cutoff = case$cutoff, max_edge = 0.5)
    expect_false(any(outside_locations(projection_matrix(m, pts))))
    convex <- case$convex %||% (sqrt(sum(apply(pts, 2, function(v) diff(range(v)))^2)) / 10)
    concave <- case$concave %||% (convex / 2)
    # the boundary stays within `convex` of the points and at least about
    # convex - concave from each
    b <- boundary_sides(m$triangles)
    bv <- m$vertices[unique(as.vector(b)), ]
    d <- sqrt(outer(bv[, 1], pts[, 1], "-")^2 + outer(bv[, 2], pts[, 2], "-")^2)
    expect_lt(max(apply(d, 1, min)), convex * 1.01)
    expect_gt(min(d), 0.85 * (convex - concave))
    if (!is.null(case$convex)) expect_lt(mesh_area(m), 0.8 * hull_area)
  }
  expect_error(mesh_points(pts, boundary = "nonconvex", convex = 1, concave = 1),
               "`convex` - `concave` (0) must exceed twice `cutoff` (0)", fixed = TRUE)
  expect_error(mesh_points(pts, boundary = "nonconvex", convex = -1), "`convex` must be a single finite number of at least 0")
  # an extension around the data
  e <- mesh_points(pts, boundary = "nonconvex", convex = 1, max_edge = c(0.5, 2), offset = 3)
  expect_true(all(c(1L, 2L) %in% e$region))
  expect_false(any(outside_locations(projection_matrix(e, pts))))
})

test_that("smallest angles, sides and areas do not depend on the scale, to the edges of the number range", {
  m <- mesh_polygon(cbind(c(0, 10, 10, 0), c(0, 0, 4, 4)), offset = 1, max_edge = c(1, 2))
  s0 <- summary(m)
  c0 <- mesh_check(m)
  for (e in c(260, -300)) {
    ms <- m
    ms$vertices <- m$vertices * 2^e
    s <- summary(ms)
    expect_identical(s$min_angle, s0$min_angle, label = paste("summary, 2^", e))
    expect_identical(s$total_area, s0$total_area * 2^e * 2^e)
    ch <- mesh_check(ms)
    expect_identical(ch$min_angle, c0$min_angle, label = paste("mesh_check, 2^", e))
    expect_identical(ch$sides$longest, c0$sides$longest * 2^e)
    expect_identical(ch$extension_width, c0$extension_width * 2^e)
  }
  expect_error(summary(m, range = "a"), "`range` must be a single finite number", fixed = TRUE)
})

test_that("mesh_check gives the numbers and advice of the range rules", {
  sq <- cbind(c(0, 10, 10, 0), c(0, 0, 10, 10))
  coarse <- mesh_polygon(sq, max_edge = 3)
  fine <- mesh_polygon(sq, max_edge = c(0.4, 1.5), offset = 4)
  cases <- list(
    list(coarse, range = 5, c("Inner sides reach", "longer than range / 5 = 1", "There is no outer extension",
                              "`offset` = 5 or more")),
    list(fine, range = 3, "suits range 3"),
    list(fine, range = 6, c("about [34][.0-9]* wide, narrower than the range 6", "`offset` = 6 or more")),
    list(fine, range = 40, "far more than the range needs.*`max_edge` = c\\(4, 13.3\\)")
  )
  for (case in cases) {
    ch <- mesh_check(case[[1]], range = case$range)
    for (pattern in case[[3]]) expect_true(any(grepl(pattern, ch$advice)), label = pattern)
    expect_identical(ch$n_vertices, nrow(case[[1]]$vertices))
    # summary(mesh, range = ) prints the same advice
    out <- capture.output(print(summary(case[[1]], range = case$range)))
    expect_true(all(paste0("    - ", ch$advice) %in% out))
  }
  ch <- mesh_check(fine)
  expect_identical(ch$advice, character())
  expect_equal(ch$sides$longest, c(0.4, 1.5), tolerance = 0.02)
  expect_gt(ch$extension_width, 3.9)
  expect_lt(ch$sides$shortest[1], ch$sides$longest[1])
  expect_output(print(ch), "region: +sides .* to 0\\.(4|39)") # the longest side, at the bound 0.4
  expect_output(print(ch), "extension: +about [34][.0-9]* wide")
  expect_error(mesh_check(fine, range = 0), "`range` must be positive.", fixed = TRUE)
  expect_error(mesh_check(list()), "`mesh` must be a korvane mesh")
})
