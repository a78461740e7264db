# mesh_sphere(boundary =, barrier =): checked against sf's spherical geometry
# (s2) and the triangles' own measures in space.

sphere_measures <- function(mesh) {
  v <- mesh$vertices
  t <- mesh$triangles
  side <- function(i, j) sqrt(rowSums((v[t[, i], , drop = FALSE] - v[t[, j], , drop = FALSE])^2))
  a <- side(2, 3)
  b <- side(3, 1)
  c <- side(1, 2)
  angle <- function(a, b, c) acos(pmin(1, (b^2 + c^2 - a^2) / (2 * b * c))) * 180 / pi
  e1 <- v[t[, 2], ] - v[t[, 1], ]
  e2 <- v[t[, 3], ] - v[t[, 1], ]
  normal <- cbind(e1[, 2] * e2[, 3] - e1[, 3] * e2[, 2], e1[, 3] * e2[, 1] - e1[, 1] * e2[, 3],
                  e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1])
  centre <- (v[t[, 1], ] + v[t[, 2], ] + v[t[, 3], ]) / 3
  list(min_angle = pmin(angle(a, b, c), angle(b, c, a), angle(c, a, b)), longest = pmax(a, b, c),
       area = sqrt(rowSums(normal^2)) / 2, outward = rowSums(normal * v[t[, 1], ]),
       centre_lonlat = cbind(atan2(centre[, 2], centre[, 1]),
                             atan2(centre[, 3], sqrt(centre[, 1]^2 + centre[, 2]^2))) * 180 / pi)
}

s2_polygon <- function(ring) sf::st_sfc(sf::st_polygon(list(rbind(ring, ring[1, ]))), crs = 4326)

s2_inside <- function(lonlat, polygon) {
  pts <- sf::st_as_sf(data.frame(x = lonlat[, 1], y = lonlat[, 2]), coords = c("x", "y"), crs = 4326)
  lengths(sf::st_intersects(pts, polygon)) > 0
}

# on a sphere of the Earth's radius, s2's areas (its radius is 6371.0088 km)
s2_area <- function(polygon) as.numeric(sf::st_area(polygon)) / 1e6 * (6371 / 6371.0088)^2

test_that("rings across the antimeridian and around a pole are meshed on the sphere with the bounds met", {
  skip_if_not_installed("sf")
  old <- suppressMessages(sf::sf_use_s2(TRUE))
  on.exit(suppressMessages(sf::sf_use_s2(old)))
  square <- cbind(c(170, -170, -170, 170), c(-10, -10, 10, 10))
  polar <- cbind(seq(0, 350, 10), 70)
  cases <- list(
    list(name = "barrier across +-180", barrier = list(square), boundary = NULL, ring = square,
         max_edge = 500, min_angle = 25),
    list(name = "boundary around the north pole", barrier = NULL, boundary = list(polar), ring = polar,
         max_edge = 300, min_angle = 30),
    # long ring sides split by the refinement, whose points are moved onto the arcs
    list(name = "barrier split in refinement", barrier = list(square), boundary = NULL, ring = square,
         max_edge = 300, min_angle = 25, line_edge = 5000),
    list(name = "sf barrier across +-180", barrier = sf::st_sf(geometry = s2_polygon(square)),
         boundary = NULL, ring = square, max_edge = c(400, 800), min_angle = 25)
  )
  for (case in cases) {
    mesh <- mesh_sphere(6371, max_edge = case$max_edge, boundary = case$boundary,
                        barrier = case$barrier, min_angle = case$min_angle, line_edge = case$line_edge)
    m <- sphere_measures(mesh)
    polygon <- s2_polygon(case$ring)
    inside <- s2_inside(m$centre_lonlat, polygon)
    expect_equal(sqrt(rowSums(mesh$vertices^2)), rep(6371, nrow(mesh$vertices)), tolerance = 1e-12,
                 info = case$name)
    expect_true(all(m$outward > 0), info = case$name)
    expect_true(all(m$min_angle[!mesh$sharp] >= case$min_angle - 1e-9), info = case$name)
    bound <- if (is.null(mesh$barrier)) case$max_edge[1] else rep_len(case$max_edge, 2)[1 + mesh$barrier]
    expect_true(all(m$longest <= bound * (1 + 1e-9)), info = case$name)
    if (is.null(case$boundary)) {
      # the whole sphere: a closed surface (Euler characteristic 2), the
      # barrier exactly the triangles inside the ring
      expect_equal(nrow(mesh$vertices) - nrow(mesh$edges) + nrow(mesh$triangles), 2, info = case$name)
      expect_equal(mesh$barrier, inside, info = case$name)
      expect_equal(sum(m$area[mesh$barrier]), s2_area(polygon), tolerance = 2e-3, info = case$name)
      expect_equal(sum(m$area), 4 * pi * 6371^2, tolerance = 2e-3, info = case$name)
    } else {
      expect_true(all(inside), info = case$name)
      expect_equal(sum(m$area), s2_area(polygon), tolerance = 2e-3, info = case$name)
    }
    # the ring's sides are covered by mesh edges on their great circles
    d <- korvane:::lonlat_to_xyz(case$ring, 1)
    k <- nrow(d)
    normals <- t(vapply(seq_len(k), function(i) {
      n <- korvane:::cross3(d[i, ], d[i %% k + 1, ])
      n / sqrt(sum(n^2))
    }, numeric(3)))
    on_ring <- mesh$segments[mesh$segment_group == 1, , drop = FALSE]
    u <- mesh$vertices[unique(c(on_ring)), , drop = FALSE] / 6371
    off <- apply(abs(u %*% t(normals)), 1, min)
    expect_lt(max(off), 1e-12)
    arc <- 2 * asin(sqrt(rowSums((d[c(2:k, 1), ] - d)^2)) / 2) * 6371
    chords <- sqrt(rowSums((mesh$vertices[on_ring[, 1], ] - mesh$vertices[on_ring[, 2], ])^2))
    expect_equal(sum(chords), sum(arc), tolerance = 1e-3, info = case$name)
  }
})

test_that("a sphere mesh with a barrier works downstream", {
  skip_if_not_installed("sf")
  square <- cbind(c(170, -170, -170, 170), c(-10, -10, 10, 10))
  mesh <- mesh_sphere(6371, max_edge = 600, barrier = list(square))
  fem <- fem_matrices(mesh)
  expect_equal(sum(fem$c0), sum(sphere_measures(mesh)$area), tolerance = 1e-12)
  expect_lt(max(abs(Matrix::rowSums(fem$g1))), 1e-9)
  Q <- barrier_precision(mesh, range = 2000, sigma = 1)
  expect_equal(dim(Q), rep(nrow(mesh$vertices), 2))
  expect_true(Matrix::isSymmetric(Q))
  expect_true(all(Matrix::diag(Q) > 0))
  Q0 <- spde_precision(fem, range = 2000, sigma = 1)
  expect_equal(dim(Q0), dim(Q))
  # projection with longitude/latitude: on each side of the antimeridian,
  # the vertices' values interpolate z (sin latitude) closely
  loc <- data.frame(lon = c(179.9, -179.9, 0, 45), lat = c(0.5, 0.5, 89.9, -89.9))
  A <- projection_matrix(mesh, loc)
  expect_equal(as.vector(Matrix::rowSums(A)), rep(1, 4))
  expect_false(any(outside_locations(A)))
  expect_equal(as.vector(A %*% mesh$vertices[, 3]) / 6371, sin(loc$lat * pi / 180), tolerance = 1e-2)
  # integration weights of the square sum to its area on the mesh
  w <- integration_weights(mesh, list(square))
  expect_equal(sum(w), sum(sphere_measures(mesh)$area[mesh$barrier]), tolerance = 1e-6)
  s <- sf::st_as_sf(mesh)
  expect_equal(nrow(s), nrow(mesh$triangles))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(mesh))
})

test_that("mesh_sphere without boundary or barrier keeps its geodesic mesh, and bad rings are named", {
  expect_identical(mesh_sphere(2, resolution = 3), korvane:::sphere_mesh(2, 3L))
  expect_error(mesh_sphere(1, max_edge = 0.1, barrier = list(cbind(c(0, 10, 10), c(0, 0, 95)))),
               "barrier\\[\\[1\\]\\].*latitude")
  expect_error(mesh_sphere(1, barrier = list(cbind(c(0, 10, 10), c(0, 0, 5)))), "`max_edge` is needed")
  expect_error(mesh_sphere(1, max_edge = 0.1, resolution = 4, barrier = list(cbind(c(0, 10, 10), c(0, 0, 5)))),
               "`resolution`")
})
