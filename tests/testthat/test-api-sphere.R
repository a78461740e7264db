# Geodesic meshes of the sphere and locations on them.

test_that("the geodesic mesh is a closed, outward, near-uniform triangulation of the sphere", {
  for (n in c(1, 3, 6)) {
    s <- mesh_sphere(radius = 2, resolution = n)
    v <- s$vertices
    t <- s$triangles
    expect_equal(nrow(v), 10 * n^2 + 2)
    expect_equal(nrow(t), 20 * n^2)
    expect_equal(sqrt(rowSums(v^2)), rep(2, nrow(v)))
    expect_equal(nrow(v) - nrow(s$edges) + nrow(t), 2) # Euler: a sphere
    expect_length(korvane:::boundary_rings(t), 0)     # every side has two triangles, opposite ways
    e1 <- v[t[, 2], ] - v[t[, 1], ]
    e2 <- v[t[, 3], ] - v[t[, 1], ]
    normal <- cbind(e1[, 2] * e2[, 3] - e1[, 3] * e2[, 2], e1[, 3] * e2[, 1] - e1[, 1] * e2[, 3],
                    e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1])
    normal_out <- rowSums(normal * v[t[, 1], ])
    expect_true(all(normal_out > 0))
    area <- korvane:::triangle_shapes(s)$area
    expect_lt(max(area) / min(area), 1.8)
    expect_gt(summary(s)$min_angle, 50)
  }
})

test_that("the lumped mass converges to the area of the sphere", {
  r <- 6371
  err <- vapply(c(4, 8, 16), function(n) {
    fem <- fem_matrices(mesh_sphere(r, resolution = n))
    expect_equal(Matrix::rowSums(fem$c1), Matrix::diag(fem$c0))
    1 - sum(fem$c0) / (4 * pi * r^2)
  }, 0)
  expect_true(all(err > 0))          # the inscribed polyhedron is smaller
  expect_lt(err[3], 0.0015)
  expect_equal(err[1:2] / err[2:3], c(4, 4), tolerance = 0.05) # second order in the side
})

test_that("max_edge picks the coarsest resolution that meets it", {
  s <- mesh_sphere(radius = 10, max_edge = 2)
  n <- sqrt((nrow(s$vertices) - 2) / 10)
  expect_lte(korvane:::longest_side(s), 2)
  expect_gt(korvane:::longest_side(mesh_sphere(10, resolution = n - 1)), 2)
  expect_error(mesh_sphere(resolution = 2, max_edge = 1), "Give `resolution` or `max_edge`")
  # a km/m slip: max_edge beyond the radius gives the icosahedron, with a warning
  expect_warning(s <- mesh_sphere(radius = 6371, max_edge = 250000),
                 "`max_edge` (250000) exceeds `radius` (6371): the mesh is the coarsest one", fixed = TRUE)
  expect_identical(nrow(s$vertices), 12L)
  expect_silent(mesh_sphere(radius = 6371, max_edge = 6371))
  # the documented default: resolution 8, 642 vertices, sides up to about 0.165 radius
  d <- mesh_sphere()
  expect_identical(nrow(d$vertices), 642L)
  expect_equal(korvane:::longest_side(d), 0.165, tolerance = 0.01)
  expect_error(mesh_sphere(radius = 0), "`radius` must be a single positive")
  expect_error(mesh_sphere(resolution = 0.5), "`resolution` must be a single whole number")
})

test_that("locations on the sphere: longitude/latitude or directions, each on the triangle under it", {
  r <- 6371
  s <- mesh_sphere(r, resolution = 12)
  set.seed(5)
  ll <- cbind(runif(2000, -180, 180), asin(runif(2000, -1, 1)) * 180 / pi)
  a <- projection_matrix(s, ll)
  expect_false(any(outside_locations(a)))
  expect_true(all(a@x >= -1e-12))
  expect_equal(Matrix::rowSums(a), rep(1, 2000))
  # interpolating the coordinates lands on the mesh right under the location
  p <- as.matrix(a %*% s$vertices)
  direction <- korvane:::lonlat_to_xyz(ll, 1)
  cosine <- rowSums(p * direction) / sqrt(rowSums(p^2))
  expect_lt(max(1 - cosine), 1e-12)
  expect_lte(max(sqrt(rowSums(p^2))), r * (1 + 1e-12))
  expect_gt(min(sqrt(rowSums(p^2))), s$sphere$inradius * (1 - 1e-12))
  # the vertices themselves, as directions of any length
  at_vertices <- projection_matrix(s, s$vertices[1:50, ] * 3)
  expect_equal(as.matrix(at_vertices), diag(nrow(s$vertices))[1:50, ], ignore_attr = TRUE,
               tolerance = 1e-12)

  df <- data.frame(lat = ll[1:20, 2], longitude = ll[1:20, 1])
  expect_equal(projection_matrix(s, df), a[1:20, ])
  expect_error(projection_matrix(s, cbind(0, 95)), "`locations` row 1 has a latitude outside -90..90")
  expect_error(projection_matrix(s, rbind(c(1, 0, 0), c(0, 0, 0))), "`locations` row 2 is the centre")
  g <- field_on_grid(s, s$vertices[, 3] / r, nx = 36)
  expect_false(anyNA(g$z))
  expect_equal(g$z[1, ], sin(g$y * pi / 180), tolerance = 0.01)
})

test_that("sf points in any CRS are taken as longitude/latitude on the sphere", {
  skip_if_not_installed("sf")
  s <- mesh_sphere(1, resolution = 5)
  ll <- cbind(c(-170, 0, 45, 120), c(-60, 0, 30, 80))
  pts <- sf::st_as_sf(as.data.frame(ll), coords = 1:2, crs = 4326)
  expect_equal(projection_matrix(s, pts), projection_matrix(s, ll))
  mercator <- sf::st_transform(pts[1:3, ], 3857)
  expect_equal(as.matrix(projection_matrix(s, mercator)), as.matrix(projection_matrix(s, ll[1:3, ])),
               tolerance = 1e-9)
})
