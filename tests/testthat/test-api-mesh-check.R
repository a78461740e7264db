# Meshes around data with a non-convex boundary, and a mesh measured against
# the model's range.

test_that("a non-convex boundary lies `convex` from the points and bends with radius `concave`", {
  skip_if_not_installed("sf")
  # a U of points: two arms 2 high and a base, a bay 1 wide between the arms
  g <- function(x, y) as.matrix(expand.grid(x, y))
  pts <- unique(rbind(g(seq(0, 0.2, 0.1), seq(0, 2, 0.1)), g(seq(1.2, 1.4, 0.1), seq(0, 2, 0.1)),
                      g(seq(0, 1.4, 0.1), seq(0, 0.2, 0.1))))
  points_sf <- sf::st_cast(sf::st_sfc(sf::st_multipoint(pts)), "POINT")
  # the bay is filled when its width left after growing by convex, 1 - 2 convex,
  # is below 2 concave
  cases <- data.frame(convex = c(0.3, 0.1, 0.3, 0.2, 0.2), concave = c(1, 0.6, 0.25, 0.1, 0.1),
                      cutoff = c(0, 0, 0, 0, 0.05), filled = c(TRUE, TRUE, TRUE, FALSE, FALSE))
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    m <- mesh_points(pts, boundary = "nonconvex", convex = case$convex, concave = case$concave,
                     cutoff = case$cutoff, max_edge = 0.2)
    label <- sprintf("convex %g, concave %g, cutoff %g", case$convex, case$concave, case$cutoff)
    b <- boundary_sides(m$triangles)
    sides <- sf::st_sfc(sf::st_multilinestring(lapply(seq_len(nrow(b)), function(i) m$vertices[b[i, ], ])))
    d <- as.numeric(sf::st_distance(points_sf, sides))
    expect_gte(min(d), case$convex, label = label)
    expect_false(any(outside_locations(projection_matrix(m, pts))), label = label)
    # above the arms' tops (y = 2) the boundary lies about `convex` away
    expect_gte(max(m$vertices[, 2]), 2 + case$convex, label = label)
    expect_lte(max(m$vertices[, 2]), 2 + 1.1 * case$convex, label = label)
    bay <- !outside_locations(suppressWarnings(projection_matrix(m, cbind(0.7, 1.2))))
    expect_identical(bay, case$filled, label = label)
  }
  # defaults: convex a twentieth of the bounding box's diagonal, concave = convex
  m <- mesh_points(pts, boundary = "nonconvex", max_edge = 0.2)
  expect_equal(max(m$vertices[, 2]), 2 + sqrt(1.4^2 + 2^2) / 20, tolerance = 0.1)
  expect_error(mesh_points(pts, boundary = "nonconvex", convex = 0.1, cutoff = 0.05),
               "`convex` (0.1) must exceed twice `cutoff` (0.1)", fixed = TRUE)
  expect_error(mesh_points(pts, boundary = "nonconvex", convex = -1), "`convex` must be a single finite number of at least 0")
  # an extension around the data
  e <- mesh_points(pts, boundary = "nonconvex", convex = 0.2, max_edge = c(0.2, 0.6), offset = 1)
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

test_that("the variance figures of ?mesh_resolution are those measured", {
  # the grid the page names: right triangles with legs max_edge, all diagonals
  # one way, on [-4, 4]^2; variance at the centre vertex, range 1, sigma 1
  vertex_variance <- function(k) {
    xs <- seq(-4, 4, by = 1 / k)
    n <- length(xs)
    id <- function(i, j) (j - 1) * n + i
    g <- expand.grid(i = 1:(n - 1), j = 1:(n - 1))
    tri <- rbind(cbind(id(g$i, g$j), id(g$i + 1, g$j), id(g$i + 1, g$j + 1)),
                 cbind(id(g$i, g$j), id(g$i + 1, g$j + 1), id(g$i, g$j + 1)))
    grid <- mesh_surface(cbind(as.matrix(expand.grid(xs, xs)), 0), tri)
    Q <- spde_precision(fem_matrices(grid), range = 1, sigma = 1)
    centre <- id((n + 1) / 2, (n + 1) / 2)
    e <- numeric(n * n)
    e[centre] <- 1
    Matrix::solve(Q, e)[centre]
  }
  expect_equal(100 * (c(vertex_variance(3), vertex_variance(5)) - 1), c(13.4, 9.4), tolerance = 0.05 / 9)
  # on the unit sphere at a range of 2 radii: the exact series with the
  # planar parameters is 21% above sigma^2, and the finite elements agree;
  # with the sphere's radius the variance is sigma^2
  series <- function(p, radius, terms = 2e6) {
    l <- 0:terms
    radius^2 / (4 * pi) * sum((2 * l + 1) / (p[["tau"]]^2 * ((p[["kappa"]] * radius)^2 + l * (l + 1))^2))
  }
  expect_equal(series(spde_parameters(range = 2, sigma = 1), 1), 1.214, tolerance = 5e-4)
  s <- mesh_sphere(radius = 1, resolution = 16)
  fem <- fem_matrices(s)
  e <- numeric(nrow(s$vertices))
  e[1] <- 1
  planar <- Matrix::solve(spde_precision(fem, range = 2, sigma = 1), e)[1]
  exact <- Matrix::solve(spde_precision(fem, range = 2, sigma = 1, radius = 1), e)[1]
  expect_equal(c(planar, exact), c(1.214, 1), tolerance = 0.01)
  # the package's series (to l = 1000 and the rest as an integral) against
  # two million terms (which miss at most 1 / 2e6^2 of the sum, 2e-8 of it at
  # the smallest range), from small to large ranges on spheres of any radius
  for (case in list(c(0.01, 1), c(0.5, 1), c(2, 1), c(30, 1), c(3000, 6371))) {
    p <- spde_parameters(range = case[1], sigma = 1.5, radius = case[2])
    expect_equal(series(p, case[2]), 1.5^2, tolerance = 1e-7, label = paste(case, collapse = " / "))
    expect_equal(spde_parameters(kappa = p[["kappa"]], tau = p[["tau"]], radius = case[2])[["sigma"]], 1.5)
  }
  expect_error(spde_parameters(range = 1, sigma = 1, radius = 1, dimension = 1), "`radius` needs `dimension` = 2")
  expect_error(spde_parameters(range = 1, sigma = 1, radius = -1), "`radius` must be a single positive finite number")
})
