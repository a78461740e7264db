# Barrier models: meshes whose triangles know whether they lie in a barrier,
# matrices assembled by group, and the barrier precision.

rect <- function(x0, x1, y0, y1) cbind(c(x0, x1, x1, x0), c(y0, y0, y1, y1))
in_rect <- function(p, x0, x1, y0, y1) p[, 1] > x0 & p[, 1] < x1 & p[, 2] > y0 & p[, 2] < y1

# A channel 10 x 4 with a wall of land 0.4 wide across it from the bottom,
# open above y = 3 (the wall is drawn past the channel and clipped).
channel <- rect(0, 10, 0, 4)
wall <- rect(4.8, 5.2, -1, 3)
channel_mesh <- function(max_edge = 0.4) mesh_polygon(channel, barrier = wall, max_edge = max_edge)

test_that("barrier polygons become mesh edges and flag exactly the triangles inside them", {
  skip_if_not_installed("sf")
  ring_with_hole <- sf::st_polygon(list(rbind(rect(1, 4, 0.5, 3.5), c(1, 0.5)),
                                        rbind(rect(2, 3, 1.5, 2.5), c(2, 1.5))))
  cases <- list(
    list(barrier = wall, area = 0.4 * 3,
         inside = function(p) in_rect(p, 4.8, 5.2, 0, 3)),
    list(barrier = list(wall, rect(2, 3, 1, 2)), area = 1.2 + 1,
         inside = function(p) in_rect(p, 4.8, 5.2, 0, 3) | in_rect(p, 2, 3, 1, 2)),
    list(barrier = sf::st_sfc(ring_with_hole), area = 9 - 1,
         inside = function(p) in_rect(p, 1, 4, 0.5, 3.5) & !in_rect(p, 2, 3, 1.5, 2.5)),
    list(barrier = rect(20, 21, 0, 1), area = 0, inside = function(p) rep(FALSE, nrow(p)))
  )
  for (case in cases) {
    m <- mesh_polygon(channel, barrier = case$barrier, max_edge = 0.5)
    tm <- triangle_measures(m)
    expect_type(m$barrier, "logical")
    expect_identical(m$barrier, case$inside(tm$centroid))
    # no triangle straddles a barrier side: the flagged areas add up to the barrier's
    expect_equal(sum(tm$area[m$barrier]), case$area, tolerance = 1e-12)
    expect_equal(sum(tm$area), 40, tolerance = 1e-12)
    expect_equal(nrow(m$constraints), 4L) # barrier sides are mesh edges, not drawn constraints
    # print() and summary() count the barrier triangles, and say nothing without them
    s <- summary(m)
    expect_identical(s$n_barrier, sum(case$inside(tm$centroid)))
    expect_equal(s$barrier_area, case$area, tolerance = 1e-12)
    shown <- c(capture.output(print(m)), capture.output(print(s)))
    expect_identical(any(grepl(sprintf("^  %d triangles in barriers$", s$n_barrier), shown)), case$area > 0)
    expect_identical(any(grepl(sprintf("^  barrier: +%d triangles \\(area", s$n_barrier), shown)), case$area > 0)
  }
  expect_true("barrier" %in% m$groups$kind)
  expect_false(any(mesh_polygon(channel, max_edge = 1)$barrier))
  ext <- mesh_polygon(channel, barrier = rect(-2, 12, 1, 2), max_edge = 1, offset = 2)
  expect_true(any(ext$barrier & ext$region == 2L)) # the barrier reaches into the extension
  expect_error(mesh_polygon(channel, barrier = wall, method = "ruppert"), "does not take `barrier`")
  expect_error(mesh_polygon(channel, barrier = list(wall, cbind(1:2, 1:2))),
               "`barrier\\[\\[2\\]\\]` must have at least 3 distinct vertices")
  expect_error(mesh_polygon(channel, barrier = cbind(c(1, 3, 3, 1), c(1, 3, 1, 3))),
               "`barrier` crosses itself")
})

test_that("the group is kept in sf triangles and drawn by plot() and gg_mesh()", {
  m <- channel_mesh(1)
  if (requireNamespace("sf", quietly = TRUE)) {
    tri <- sf::st_as_sf(m)
    expect_equal(tri$group, ifelse(m$barrier, "barrier", "normal"))
  }
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(m))
  expect_silent(plot(m, values = m$vertices[, 1], barrier_col = "grey"))
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    layers <- gg_mesh(m)
    expect_length(layers, 3)
    expect_equal(nrow(layers[[1]]$data), 3 * sum(m$barrier))
    expect_length(gg_mesh(m, barrier_fill = NA), 2)
  }
})

test_that("matrices of a partition of the triangles add up to the whole mesh's", {
  meshes <- list(plane = channel_mesh(0.5), sphere = mesh_sphere(resolution = 3))
  for (m in meshes) {
    middle <- if (ncol(m$vertices) == 2) 5 else 0
    part <- centroids(list(v = m$vertices, t = m$triangles))[, 1] < middle
    full <- fem_matrices(m)
    a <- fem_matrices(m, triangles = part)
    b <- fem_matrices(m, triangles = which(!part))
    expect_identical(a, fem_matrices(m, triangles = which(part)))
    for (k in c("c0", "c1", "g1")) {
      expect_equal(dim(a[[k]]), dim(full[[k]]))
      expect_equal(a[[k]] + b[[k]], full[[k]], tolerance = 1e-14)
    }
    # entries of vertices that touch one part only sum in the same order
    only_a <- setdiff(unique(as.vector(m$triangles[part, ])), as.vector(m$triangles[!part, ]))
    expect_gt(length(only_a), 10)
    for (k in c("c0", "c1", "g1")) {
      expect_identical(as.matrix(a[[k]][only_a, ]), as.matrix(full[[k]][only_a, ]))
      expect_true(all(b[[k]][only_a, ] == 0))
    }
    # g2 of a part: g1 c0^+ g1 of that part
    inv <- ifelse(Matrix::diag(a$c0) > 0, 1 / Matrix::diag(a$c0), 0)
    expect_equal(as.matrix(a$g2), as.matrix(a$g1 %*% Matrix::Diagonal(x = inv) %*% a$g1),
                 tolerance = 1e-12, ignore_attr = TRUE)
  }
  none <- fem_matrices(m, triangles = integer())
  expect_equal(dim(none$c1), dim(full$c1))
  expect_equal(sum(abs(none$g1)), 0)
})

test_that("a triangle selection is checked", {
  m <- channel_mesh(1)
  nt <- nrow(m$triangles)
  cases <- list(
    list(rep(TRUE, nt - 1), sprintf("`triangles` must have one value per triangle \\(%d\\); it has %d", nt, nt - 1)),
    list(c(NA, rep(TRUE, nt - 1)), "`triangles` is NA at position 1"),
    list(c(1, 0), "`triangles` position 2 holds no triangle number"),
    list(c(2, nt + 1), "`triangles` position 2 holds no triangle number"),
    list(c(1.5), "`triangles` position 1 holds no triangle number"),
    list(c(3, 1, 3), "`triangles` names triangle 3 twice"),
    list("a", "`triangles` must be a logical vector or triangle numbers")
  )
  for (case in cases) expect_error(fem_matrices(m, triangles = case[[1]]), case[[2]])
})

test_that("the barrier precision reduces to the stationary one without a barrier effect", {
  m <- channel_mesh(0.5)
  fem <- fem_matrices(m)
  stationary <- spde_precision(fem, range = 3, sigma = 2)
  q <- barrier_precision(m, range = 3, sigma = 2, range_fraction = 1)
  expect_s4_class(q, "dsCMatrix")
  expect_equal(dim(q), rep(nrow(m$vertices), 2))
  expect_equal(methods::as(q, "generalMatrix"), stationary, tolerance = 1e-12)
  no_barrier <- barrier_precision(m, barrier = rep(FALSE, nrow(m$triangles)), range = 3, sigma = 2)
  expect_equal(methods::as(no_barrier, "generalMatrix"), stationary, tolerance = 1e-12)
  # sphere meshes take an explicit barrier: a polar cap
  s <- mesh_sphere(resolution = 3)
  cap <- centroids(list(v = s$vertices, t = s$triangles))[, 3] > 0.8
  qs <- barrier_precision(s, barrier = cap, range = 0.5, sigma = 1, range_fraction = 1)
  expect_equal(methods::as(qs, "generalMatrix"), spde_precision(fem_matrices(s), range = 0.5, sigma = 1),
               tolerance = 1e-12)
  expect_false(isTRUE(all.equal(barrier_precision(s, cap, range = 0.5, sigma = 1), qs)))
})

test_that("vertices that only barrier triangles touch stay in the model", {
  m <- mesh_polygon(channel, barrier = rect(3, 6, 1, 3), max_edge = 0.4)
  inner <- setdiff(as.vector(m$triangles[m$barrier, ]), as.vector(m$triangles[!m$barrier, ]))
  expect_gt(length(inner), 5)
  q <- barrier_precision(m, range = 3, sigma = 1)
  expect_true(all(Matrix::diag(q)[inner] > 0))
  variance <- diag(solve(as.matrix(q)))
  expect_true(all(is.finite(variance) & variance > 0))
})

test_that("barrier_precision checks its arguments", {
  m <- channel_mesh(1)
  nt <- nrow(m$triangles)
  cases <- list(
    list(list(range_fraction = 0), "`range_fraction` must be a single number above 0 and at most 1"),
    list(list(range_fraction = -0.1), "`range_fraction` must be a single number above 0"),
    list(list(range_fraction = 1.5), "`range_fraction` must be a single number above 0"),
    list(list(range_fraction = NA), "`range_fraction` must be a single number above 0"),
    list(list(range_fraction = c(0.1, 0.2)), "`range_fraction` must be a single number above 0"),
    list(list(range = -1), "`range` must be a single positive finite number"),
    list(list(sigma = NA), "`sigma` must be a single positive finite number"),
    list(list(barrier = rep(TRUE, nt)), "`barrier` marks every triangle"),
    list(list(barrier = rep(FALSE, nt - 1)), "`barrier` must have one value per triangle"),
    list(list(barrier = c(NA, rep(FALSE, nt - 1))), "`barrier` is NA at position 1"),
    list(list(barrier = which(m$barrier)), "`barrier` must have one value per triangle \\("),
    list(list(barrier = matrix(FALSE, nt, 1)), "`barrier` must be a logical vector or barrier groups"),
    list(list(barrier = "a"), "`barrier` must be a logical vector or barrier groups"),
    list(list(barrier = c(0.5, rep(0, nt - 1))), "`barrier` position 1 is not a group number"),
    list(list(barrier = c(0, -1, rep(0, nt - 2))), "`barrier` position 2 is not a group number"),
    list(list(barrier = rep(2, nt)), "`barrier` marks every triangle"),
    list(list(barrier = c(0, 1, 2, rep(0, nt - 3)), range_fraction = c(0.1, 0.2, 0.3)),
         "`range_fraction` must hold numbers above 0 and at most 1, one per barrier group \\(2\\)"),
    list(list(barrier = c(0, 1, 2, rep(0, nt - 3)), range_fraction = c(0.1, 1.2)),
         "one per barrier group \\(2\\)"),
    list(list(mesh = mesh_sphere(resolution = 1)), "`mesh` does not know its barrier triangles")
  )
  for (case in cases) {
    args <- list(mesh = m, range = 3, sigma = 1)
    args[names(case[[1]])] <- case[[1]]
    expect_error(do.call(barrier_precision, args), case[[2]])
  }
})

test_that("the barrier model keeps sigma in open water and stops correlation at a thin barrier", {
  # open water 24 x 12 with a strip of land 0.4 wide rising from the bottom to y = 8
  sea <- rect(0, 24, 0, 12)
  strip <- rect(15.8, 16.2, -1, 8)
  m <- mesh_polygon(sea, barrier = strip, max_edge = 0.5)
  range <- 4
  sigma <- 1.5
  q <- barrier_precision(m, range = range, sigma = sigma)
  at <- rbind(c(6, 6), c(8, 5), # open water, away from the barrier and the edges
              c(14.5, 3), c(17.5, 3), # 3 apart across the strip
              c(5.5, 3), c(8.5, 3)) # 3 apart in open water
  a <- projection_matrix(m, at)
  s <- as.matrix(a %*% Matrix::solve(q, Matrix::t(a)))
  expect_equal(sqrt(diag(s)[1:2]), rep(sigma, 2), tolerance = 0.1)
  r <- stats::cov2cor(s)
  across <- r[3, 4]
  open <- r[5, 6]
  expect_gt(open, 0.2)
  expect_lt(across, open / 4)
  # the stationary model on the same mesh sees no strip
  s0 <- as.matrix(a %*% Matrix::solve(spde_precision(fem_matrices(m), range = range, sigma = sigma),
                                      Matrix::t(a)))
  expect_equal(stats::cov2cor(s0)[3, 4], open, tolerance = 0.15)
})

test_that("barrier and stationary precisions do not change when mesh and range are scaled by powers of two", {
  rect <- function(x0, y0, x1, y1) cbind(c(x0, x1, x1, x0), c(y0, y0, y1, y1))
  m <- mesh_polygon(rect(0, 0, 10, 4), barrier = rect(4.8, -1, 5.2, 3), max_edge = 1)
  q0 <- barrier_precision(m, range = 3, sigma = 1)
  s0 <- spde_precision(fem_matrices(m), range = 3, sigma = 1)
  for (e in c(-266, -256, 256, 266, 332)) {
    ms <- m
    ms$vertices <- m$vertices * 2^e
    expect_equal(barrier_precision(ms, range = 3 * 2^e, sigma = 1), q0, tolerance = 1e-14, label = paste("barrier, 2^", e))
    expect_equal(spde_precision(fem_matrices(ms), range = 3 * 2^e, sigma = 1), s0, tolerance = 1e-14,
                 label = paste("stationary, 2^", e))
  }
  expect_error(barrier_precision(m, range = 1e300, sigma = 1), "`range` (1e+300) is too far from the mesh's extent",
               fixed = TRUE)
})

test_that("barrier groups: the logical call is the 0/1 call, and each group has its own range", {
  m <- mesh_polygon(channel, barrier = list(wall, rect(1, 2, 1, 2)), max_edge = 0.5)
  cen <- centroids(list(v = m$vertices, t = m$triangles))
  # group 1 the wall, group 2 the square, group 3 a strip of open water
  group <- ifelse(!m$barrier, 0L, ifelse(cen[, 1] > 4, 1L, 2L))
  group[!m$barrier & cen[, 1] > 8] <- 3L
  logical_q <- barrier_precision(m, range = 3, sigma = 2, range_fraction = 0.3)
  expect_identical(barrier_precision(m, barrier = as.integer(m$barrier), range = 3, sigma = 2,
                                     range_fraction = 0.3), logical_q)
  expect_identical(barrier_precision(m, barrier = as.double(m$barrier), range = 3, sigma = 2,
                                     range_fraction = 0.3), logical_q)
  # Q = A D^-1 A / sigma^2 from dense per-group matrices
  fraction <- c(0.1, 0.5, 0.8)
  n <- nrow(m$vertices)
  a <- matrix(0, n, n)
  d <- numeric(n)
  for (k in 0:3) {
    fem <- fem_matrices(m, triangles = group == k)
    r2 <- (3 * c(1, fraction)[k + 1])^2
    c0 <- Matrix::diag(fem$c0)
    a <- a + diag(c0) + r2 / 8 * as.matrix(fem$g1)
    d <- d + pi * r2 / 2 * c0
  }
  q <- barrier_precision(m, barrier = group, range = 3, sigma = 2, range_fraction = fraction)
  expect_s4_class(q, "dsCMatrix")
  expect_equal(as.matrix(q), a %*% diag(1 / d) %*% a / 4, tolerance = 1e-12, ignore_attr = TRUE)
  # a group with fraction 1 is normal area; one fraction serves all groups
  transparent <- barrier_precision(m, barrier = group, range = 3, sigma = 2, range_fraction = c(0.3, 0.3, 1))
  expect_equal(transparent, logical_q, tolerance = 1e-12)
  expect_equal(barrier_precision(m, barrier = pmin(group, 2L) * (group != 3L), range = 3, sigma = 2,
                                 range_fraction = 0.3),
               logical_q, tolerance = 1e-12)
})
