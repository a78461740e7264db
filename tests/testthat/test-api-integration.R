# Integration weights, aggregation matrices and barrier triangles: exact
# clipping of triangles against regions and lines.

planar_mesh <- function(m, crs = NULL) {
  structure(list(vertices = m$vertices, triangles = m$triangles, crs = crs), class = "korvane_mesh")
}

# Area and first moments of a polygon (closed-form shoelace sums).
polygon_moments <- function(p) {
  q <- p[c(2:nrow(p), 1), , drop = FALSE]
  cr <- p[, 1] * q[, 2] - q[, 1] * p[, 2]
  c(area = sum(cr) / 2, mx = sum((p[, 1] + q[, 1]) * cr) / 6, my = sum((p[, 2] + q[, 2]) * cr) / 6)
}

# sf's area and moments of a region inside a mesh covering a polygon.
sf_moments <- function(region, domain) {
  cut <- sf::st_intersection(sf::st_sfc(region), sf::st_sfc(domain))
  rings <- sf::st_coordinates(sf::st_cast(cut, "MULTIPOLYGON"))
  parts <- split(as.data.frame(rings), rings[, "L3"] * 1e6 + rings[, "L2"] * 1e3 + rings[, "L1"])
  total <- c(area = 0, mx = 0, my = 0)
  for (part in parts) {
    xy <- as.matrix(part[-nrow(part), c("X", "Y")])
    m <- polygon_moments(xy)
    total <- total + m * sign(m[1]) * (if (part$L1[1] > 1) -1 else 1)
  }
  c(total, area_sf = as.numeric(sf::st_area(cut)))
}

test_that("weights of a region with a hole, partly outside the mesh, are exact and never negative", {
  skip_if_not_installed("sf")
  sq <- square_mesh(12)
  m <- planar_mesh(sq)
  domain <- sf::st_polygon(list(rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1), c(0, 0))))
  set.seed(3)
  theta <- sort(runif(40, 0, 2 * pi))
  r <- runif(40, 0.7, 1)
  outer <- cbind(0.7 + 0.55 * cos(theta) * r, 0.5 + 0.45 * sin(theta) * r)
  hole <- cbind(0.7 + 0.1 * cos(theta[seq(1, 40, 4)]), 0.5 + 0.1 * sin(theta[seq(1, 40, 4)]))
  region <- sf::st_polygon(list(rbind(outer, outer[1, ]), rbind(hole, hole[1, ])[11:1, ]))
  expect_warning(w <- integration_weights(m, sf::st_sfc(region)), "% of `region`'s area lies outside")
  ref <- sf_moments(region, domain)
  expect_true(all(w >= 0))
  expect_equal(sum(w), ref[["area_sf"]], tolerance = 1e-12)
  expect_equal(sum(w * sq$vertices[, 1]), ref[["mx"]], tolerance = 1e-12)
  expect_equal(sum(w * sq$vertices[, 2]), ref[["my"]], tolerance = 1e-12)
  total <- as.numeric(sf::st_area(region))
  expect_equal(attr(w, "outside"), total - ref[["area_sf"]], tolerance = 1e-10)
  # the same rings as matrices: the hole as an sf hole only, so compare the outer ring
  w_outer <- suppressWarnings(integration_weights(m, outer))
  expect_equal(sum(w_outer), as.numeric(sf::st_area(sf::st_intersection(
    sf::st_sfc(sf::st_polygon(list(rbind(outer, outer[1, ])))), sf::st_sfc(domain)))), tolerance = 1e-12)
})

test_that("linear functions are integrated exactly on thin triangles, in any units", {
  # a fan of needles: triangles 1000 times longer than wide
  n <- 400
  x <- seq(0, 1, length.out = n + 1)
  v <- rbind(cbind(x, 0), cbind(x, 1e-3))
  tri <- rbind(cbind(1:n, 2:(n + 1), n + 1 + 2:(n + 1)), cbind(1:n, n + 1 + 2:(n + 1), n + 1 + 1:n))
  m <- planar_mesh(list(vertices = v, triangles = tri))
  region <- cbind(c(0.1234, 0.8765, 0.5), c(-1e-3, 0.3e-3, 2e-3))
  w <- suppressWarnings(integration_weights(m, region))
  expect_true(all(w >= 0))
  # against the region's part inside the strip 0 <= y <= 1e-3
  skip_if_not_installed("sf")
  strip <- sf::st_polygon(list(rbind(c(0, 0), c(1, 0), c(1, 1e-3), c(0, 1e-3), c(0, 0))))
  ref <- sf_moments(sf::st_polygon(list(rbind(region, region[1, ]))), strip)
  expect_equal(sum(w), ref[["area"]], tolerance = 1e-12)
  expect_equal(sum(w * v[, 1]), ref[["mx"]], tolerance = 1e-12)
  expect_equal(sum(w * v[, 2]), ref[["my"]], tolerance = 1e-12)
  for (s in c(1e6, 3e-7)) {
    ws <- suppressWarnings(integration_weights(planar_mesh(list(vertices = v * s, triangles = tri)), region * s))
    expect_equal(ws / s^2, as.vector(w), tolerance = 1e-13, ignore_attr = TRUE)
  }
})

test_that("line weights: across triangles, through vertices, along shared and boundary sides", {
  # the unit square as a 2 x 2 lattice, diagonals from lower left to upper right
  g <- expand.grid(x = 0:2 / 2, y = 0:2 / 2)
  id <- function(i, j) j * 3 + i + 1
  cells <- expand.grid(i = 0:1, j = 0:1)
  tri <- rbind(cbind(id(cells$i, cells$j), id(cells$i + 1, cells$j), id(cells$i + 1, cells$j + 1)),
               cbind(id(cells$i, cells$j), id(cells$i + 1, cells$j + 1), id(cells$i, cells$j + 1)))
  m <- planar_mesh(list(vertices = as.matrix(g), triangles = tri))
  hat_line <- function(a, b) { # exact weights of a straight piece inside the mesh, by fine sampling
    s <- (seq_len(20000) - 0.5) / 20000
    pts <- cbind(a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2]))
    A <- projection_matrix(m, pts)
    as.vector(Matrix::colSums(A)) * sqrt(sum((b - a)^2)) / 20000
  }
  cases <- list(
    list(name = "shared side (vertical middle line)", a = c(0.5, 0), b = c(0.5, 1)),
    list(name = "shared side, the other direction", a = c(0.5, 1), b = c(0.5, 0)),
    list(name = "boundary side", a = c(0, 0.2), b = c(0, 0.9)),
    list(name = "diagonal through vertices", a = c(0, 0), b = c(1, 1)),
    list(name = "across, through the centre vertex", a = c(0.2, 0.8), b = c(0.8, 0.2)),
    list(name = "horizontal along shared sides", a = c(0.1, 0.5), b = c(0.95, 0.5))
  )
  for (case in cases) {
    w <- integration_weights(m, rbind(case$a, case$b), lines = TRUE)
    len <- sqrt(sum((case$b - case$a)^2))
    expect_equal(sum(w), len, tolerance = 1e-14, label = case$name)
    expect_true(all(w >= 0), label = case$name)
    expect_equal(as.vector(w), hat_line(case$a, case$b), tolerance = 1e-6, label = case$name)
    # linear functions along the line: exact
    mid <- (case$a + case$b) / 2
    expect_equal(sum(w * m$vertices[, 1]), len * mid[1], tolerance = 1e-14, label = case$name)
  }
  # partly outside, several lines (a list), one feature per list element in aggregation
  ln <- list(rbind(c(-1, 0.25), c(2, 0.25)), rbind(c(0.5, 0.5), c(0.5, 3), c(3, 3)))
  expect_warning(w <- integration_weights(m, ln, lines = TRUE), "of `region`'s length lies outside")
  expect_equal(sum(w), 1.5, tolerance = 1e-14)
  expect_equal(attr(w, "outside"), 3 + 2.5 + 2.5 - 1.5, tolerance = 1e-14)
  a <- suppressWarnings(aggregation_matrix(m, ln, type = "integral", lines = TRUE))
  expect_equal(Matrix::rowSums(a), c(1, 0.5), tolerance = 1e-14)
  skip_if_not_installed("sf")
  sl <- sf::st_sfc(sf::st_linestring(rbind(c(0.1, 0.1), c(0.9, 0.7))), sf::st_linestring(rbind(c(0.3, 0.9), c(0.3, 0.1))))
  expect_equal(sum(integration_weights(m, sl)), 1 + 0.8, tolerance = 1e-14)
})

test_that("county aggregation: row sums are the county areas, means reproduce constants", {
  skip_if_not_installed("sf")
  nc <- nc_data()
  mesh <- mesh_polygon(nc$state, max_edge = 3e4)
  a <- aggregation_matrix(mesh, nc$counties, type = "integral")
  expect_s4_class(a, "dgCMatrix")
  expect_equal(dim(a), c(100L, nrow(mesh$vertices)))
  expect_equal(Matrix::rowSums(a), as.numeric(sf::st_area(nc$counties)), tolerance = 1e-9, ignore_attr = TRUE)
  mean_a <- aggregation_matrix(mesh, nc$counties)
  expect_equal(as.vector(mean_a %*% rep(2.5, ncol(a))), rep(2.5, 100), tolerance = 1e-12)
  # the whole state in one call equals the sum of the counties
  w <- integration_weights(mesh, nc$state)
  expect_equal(as.vector(w), Matrix::colSums(a), tolerance = 1e-10)
  # a polygon that misses the mesh: a zero row and a warning naming it
  far <- sf::st_sfc(sf::st_polygon(list(rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 0)))), crs = sf::st_crs(nc$counties))
  two <- c(sf::st_geometry(nc$counties)[1], far)
  expect_warning(b <- aggregation_matrix(mesh, two), "`polygons` feature 2 does not meet the mesh")
  expect_equal(Matrix::rowSums(b), c(1, 0))
  # the counties in longitude/latitude are transformed to the mesh's CRS
  ll <- sf::st_transform(nc$counties[1:3, ], 4326)
  expect_equal(Matrix::rowSums(aggregation_matrix(mesh, ll, type = "integral")),
               as.numeric(sf::st_area(sf::st_transform(ll, 32119))), tolerance = 1e-6, ignore_attr = TRUE)
  # integration points: sf with the mesh's CRS
  pts <- integration_points(mesh, nc$counties[1, ])
  expect_s3_class(pts, "sf")
  expect_equal(sum(pts$weight), as.numeric(sf::st_area(nc$counties[1, ])), tolerance = 1e-9)
  expect_equal(sf::st_crs(pts), sf::st_crs(nc$counties))
})

test_that("a region's weights are the same alone or as a row among others, small or large", {
  m <- planar_mesh(square_mesh(16))
  regions <- list(
    corner = cbind(c(0.05, 0.3, 0.2), c(0.1, 0.05, 0.35)),          # found through the bucket grid
    most = cbind(c(-0.1, 0.97, 1.1, 0.02), c(0.03, -0.2, 0.9, 0.96)), # a scan of every triangle
    strip = cbind(c(0.41, 0.43, 0.43, 0.41), c(-1, -1, 2, 2))
  )
  a <- suppressWarnings(aggregation_matrix(m, regions, type = "integral"))
  for (k in seq_along(regions)) {
    w <- suppressWarnings(integration_weights(m, regions[[k]]))
    expect_identical(as.vector(w), as.vector(a[k, ]), label = names(regions)[k])
  }
})

test_that("aggregation rows of polygons and lines partly outside or off the mesh: warnings and rows", {
  m <- planar_mesh(square_mesh(6)) # the unit square
  cases <- list(
    list(name = "inside", units = list(cbind(c(0.2, 0.6, 0.6, 0.2), c(0.2, 0.2, 0.7, 0.7))),
         sums = 0.2, warn = NA),
    list(name = "half outside", units = list(cbind(c(0.5, 1.5, 1.5, 0.5), c(0, 0, 1, 1))),
         sums = 0.5, warn = "50% of `polygons[[1]]`'s area lies outside the mesh"),
    list(name = "missing the mesh", units = list(cbind(c(2, 3, 3), c(2, 2, 3))),
         sums = 0, warn = "`polygons[[1]]` does not meet the mesh; its row is all zero."),
    list(name = "one of each", lines = FALSE,
         units = list(cbind(c(0.2, 0.6, 0.6, 0.2), c(0.2, 0.2, 0.7, 0.7)),
                      cbind(c(-0.75, 0.25, 0.25, -0.75), c(0, 0, 1, 1)),
                      cbind(c(2, 3, 3), c(2, 2, 3))),
         sums = c(0.2, 0.25, 0), warn = c("75% of `polygons[[2]]`'s area lies outside",
                                          "`polygons[[3]]` does not meet the mesh")),
    list(name = "two partly outside", units = list(cbind(c(0.5, 1.5, 1.5, 0.5), c(0, 0, 1, 1)),
                                                   cbind(c(0, 1, 1, 0), c(0.9, 0.9, 1.9, 1.9))),
         sums = c(0.5, 0.1), warn = "50% of `polygons[[1]]`'s area, 90% of `polygons[[2]]`'s area lie outside"),
    list(name = "a line partly outside", lines = TRUE, units = list(rbind(c(0.5, 0.5), c(2, 0.5))),
         sums = 0.5, warn = "66.7% of `polygons[[1]]`'s length lies outside")
  )
  for (case in cases) {
    lines <- isTRUE(case$lines)
    res <- collect_warnings(aggregation_matrix(m, case$units, type = "integral", lines = lines))
    a <- res$value
    got <- res$warnings
    if (identical(case$warn, NA)) {
      expect_length(got, 0)
    } else {
      for (w in case$warn) expect_true(any(startsWith(got, w)), label = paste(case$name, ":", w))
    }
    expect_equal(Matrix::rowSums(a), case$sums, tolerance = 1e-13, label = case$name)
    means <- suppressWarnings(aggregation_matrix(m, case$units, lines = lines))
    expect_equal(Matrix::rowSums(means), as.numeric(case$sums > 0), tolerance = 1e-13, label = case$name)
  }
})

test_that("integration points without a CRS are a data frame; a region without CRS takes the mesh's", {
  m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 1)
  square <- cbind(c(1, 2, 2, 1), c(1, 1, 2, 2))
  p <- integration_points(m, square)
  expect_s3_class(p, "data.frame")
  expect_named(p, c("x", "y", "vertex", "weight"))
  expect_equal(sum(p$weight), 1, tolerance = 1e-14)
  expect_true(all(p$weight > 0))
  skip_if_not_installed("sf")
  # a mesh in metres (EPSG:32119): a region without CRS is read in its
  # coordinates, one in longitude/latitude is transformed
  corner <- c(6e5, 2e5)
  mm <- mesh_polygon(sweep(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)) * 1e4, 2, corner, `+`), max_edge = 1e4)
  mm$crs <- sf::st_crs(32119)
  sq <- sweep(square * 1e4, 2, corner, `+`)
  plain <- sf::st_sfc(sf::st_polygon(list(rbind(sq, sq[1, ]))))
  expect_equal(integration_weights(mm, plain), integration_weights(mm, sq), tolerance = 1e-15)
  ll <- sf::st_transform(sf::st_set_crs(plain, 32119), 4326)
  back <- sf::st_transform(ll, 32119)
  expect_equal(integration_weights(mm, ll), integration_weights(mm, back), tolerance = 1e-12)
  expect_s3_class(integration_points(mm, plain), "sf")
})

test_that("sf rings are named in errors by feature, polygon and hole", {
  skip_if_not_installed("sf")
  m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 1)
  ok <- sf::st_polygon(list(rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 0))))
  flat_hole <- sf::st_polygon(list(rbind(c(1, 1), c(3, 1), c(3, 2), c(1, 2), c(1, 1)),
                                   rbind(c(1.5, 1.5), c(2, 1.5), c(2.5, 1.5), c(1.5, 1.5))))
  expect_error(aggregation_matrix(m, sf::st_sfc(ok, flat_hole)),
               "`polygons[2] (hole 1)` has no area: its vertices lie on one line.", fixed = TRUE)
  multi <- sf::st_multipolygon(list(list(rbind(c(2, 2), c(3, 2), c(3, 3), c(2, 2))),
                                    list(rbind(c(0, 2), c(1, 2), c(2, 2), c(0, 2)))))
  expect_error(barrier_triangles(m, sf::st_sfc(ok, multi)),
               "`polygons[2] (polygon 2)` has no area", fixed = TRUE)
  lines_and_polygons <- sf::st_sfc(ok, sf::st_linestring(rbind(c(0, 0), c(1, 1))))
  expect_error(integration_weights(m, lines_and_polygons), "either polygons or lines, not both")
})

test_that("on the sphere: octants partition the mesh area, linear functions stay exact", {
  s <- mesh_sphere(radius = 2, resolution = 5)
  octants <- list()
  for (lon in c(-180, -90, 0, 90)) for (lat in c(-1, 1)) {
    octants[[length(octants) + 1]] <- cbind(c(lon, lon + 90, lon), c(0, 0, 90 * lat))
  }
  a <- aggregation_matrix(s, octants, type = "integral")
  expect_equal(sum(a), sum(fem_matrices(s)$c0), tolerance = 1e-12)
  # a ring given clockwise is read as the same region
  box <- cbind(c(10, 40, 40, 10), c(-20, -20, 30, 30))
  expect_equal(integration_weights(s, box), integration_weights(s, box[4:1, ]), tolerance = 1e-15)
  expect_true(all(a@x > 0))
  # a cap-shaped polygon near the pole: the area of flat triangles inside it is
  # close to the spherical area, and x integrates to ~0 by symmetry of the ring
  ring <- cbind(seq(0, 350, by = 10), 60)
  w <- integration_weights(s, ring)
  cap <- 2 * pi * 4 * (1 - sin(60 * pi / 180))
  expect_equal(sum(w), cap, tolerance = 0.05)
  # barrier triangles of the octants: every triangle in exactly one
  frac <- sapply(octants, function(o) attr(barrier_triangles(s, o), "fraction"))
  expect_equal(rowSums(frac), rep(1, nrow(s$triangles)), tolerance = 1e-12)
  inside <- sapply(octants, function(o) barrier_triangles(s, o))
  clear <- abs(frac - 0.5) > 1e-9 # triangles halved by the equator may go either way
  expect_equal(rowSums(inside)[rowSums(clear) == ncol(frac)], rep(1, sum(rowSums(clear) == ncol(frac))))
  expect_error(integration_weights(s, cbind(c(0, 10, 20), c(0, 0, 0))), "one great circle")
  expect_error(integration_weights(s, cbind(c(0, 120, 240), c(0, 0, 0))), "does not lie within a hemisphere")
  expect_error(integration_weights(s, cbind(c(0, 1), c(0, 1)), lines = TRUE), "lines on a sphere")
})

test_that("barrier triangles on a small fixture: more than half the area inside", {
  # two unit squares cut into four triangles each, around the centre vertex
  v <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1), c(0.5, 0.5))
  tri <- rbind(c(1, 2, 5), c(2, 3, 5), c(3, 4, 5), c(4, 1, 5))
  m <- planar_mesh(list(vertices = v, triangles = tri))
  cases <- list(
    list(poly = cbind(c(0, 0.5, 0.5, 0), c(0, 0, 1, 1)), want = c(FALSE, FALSE, FALSE, TRUE),
         frac = c(0.5, 0, 0.5, 1)),
    list(poly = cbind(c(0, 0.51, 0.51, 0), c(-1, -1, 2, 2)), want = c(TRUE, FALSE, TRUE, TRUE)),
    list(poly = cbind(c(-1, 2, 2, -1), c(0.3, 0.3, 2, 2)), want = c(FALSE, TRUE, TRUE, TRUE)),
    list(poly = list(cbind(c(0, 1, 0.5), c(0, 0, 0.5)), cbind(c(1, 1, 0.5), c(0, 1, 0.5))),
         want = c(TRUE, TRUE, FALSE, FALSE), frac = c(1, 1, 0, 0))
  )
  for (case in cases) {
    b <- barrier_triangles(m, case$poly)
    expect_identical(as.vector(b), case$want)
    if (!is.null(case$frac)) expect_equal(attr(b, "fraction"), case$frac, tolerance = 1e-14)
  }
})

test_that("a region far smaller than the mesh's triangles is weighted exactly, without an outside warning", {
  m <- mesh_polygon(cbind(c(0, 10, 10, 0), c(0, 0, 10, 10)), holes = cbind(c(3, 5, 5, 3), c(3, 3, 5, 5)), max_edge = 1)
  for (side in c(1.38e-8, 1e-12)) {
    r <- cbind(c(6.0048628412187099, 6.0048628412187099 + side, 6.0048628412187099 + side, 6.0048628412187099),
               c(3.0062627848237753, 3.0062627848237753, 3.0062627848237753 + side, 3.0062627848237753 + side))
    exact <- (r[2, 1] - r[1, 1]) * (r[3, 2] - r[2, 2])
    expect_silent(w <- integration_weights(m, r))
    expect_equal(sum(w), exact, tolerance = 1e-9)
    # the centroid's x integrates exactly too
    expect_equal(sum(w * m$vertices[, 1]) / sum(w), mean(r[1:2, 1]), tolerance = 1e-12)
  }
})

test_that("barrier polygons that mark no triangle are reported, by feature", {
  m <- mesh_polygon(cbind(c(0, 4e5, 4e5, 0), c(0, 0, 3e5, 3e5)), max_edge = 5e4)
  sq <- function(x0, y0, side) cbind(c(x0, x0 + side, x0 + side, x0), c(y0, y0, y0 + side, y0 + side))
  land <- sq(1e5, 1e5, 1e5)
  cases <- list(
    list(name = "land", polygons = land, warn = NULL),
    list(name = "degrees on metres", polygons = sq(-80, 35, 1),
         warn = "`polygons` marks no triangle, so a barrier model would have no barrier: it does not meet the mesh. All outside: units or CRS?"),
    list(name = "an island below the triangles' size", polygons = sq(2e5, 2e5, 100),
         warn = "`polygons` marks no triangle, so a barrier model would have no barrier: no triangle lies more than half inside it"),
    list(name = "a small island beside land", polygons = list(land, small = sq(3.5e5, 2.5e5, 100)),
         warn = "`polygons[[2]]` (small) meets the mesh but marks no triangle (it is smaller than the triangles there)."),
    list(name = "land beside a polygon beyond the mesh", polygons = list(land, sq(1e6, 1e6, 1e5)), warn = NULL)
  )
  for (case in cases) {
    w <- collect_warnings(b <- barrier_triangles(m, case$polygons))
    if (is.null(case$warn)) expect_length(w$warnings, 0) else
      expect_true(startsWith(w$warnings, case$warn), label = case$name)
  }
  skip_if_not_installed("sf")
  f <- sf::st_sf(name = c("mainland", "islet"), geometry = sf::st_sfc(
    sf::st_polygon(list(rbind(land, land[1, ]))), sf::st_polygon(list(rbind(sq(3.5e5, 2.5e5, 100), c(3.5e5, 2.5e5))))))
  expect_warning(barrier_triangles(m, f), "`polygons` feature 2 (islet) meets the mesh but marks no triangle", fixed = TRUE)
})

test_that("overlapping and self-crossing rings are named with a position in the region's coordinates", {
  m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 0.5)
  sq <- function(x0, y0, s) cbind(c(x0, x0 + s, x0 + s, x0), c(y0, y0, y0 + s, y0 + s))
  closed <- function(r) rbind(r, r[1, ])
  bow_tie <- cbind(c(1, 2, 2, 1), c(1, 2, 1, 2)) # crosses itself at (1.5, 1.5)
  cases <- list(
    list(quote(integration_weights(m, bow_tie)), "`region` crosses itself near (1.5, 1.5)."),
    list(quote(barrier_triangles(m, bow_tie)), "`polygons` crosses itself near (1.5, 1.5)."),
    list(quote(aggregation_matrix(m, list(sq(0, 0, 1), bow_tie))), "`polygons[[2]]` crosses itself near (1.5, 1.5)."),
    list(quote(integration_weights(m, list(sq(0, 0, 2), sq(1, 1, 2)))),
         "`region[[1]]` and `region[[2]]` overlap near (2, 1); the rings of `region` must not overlap (holes lie inside their polygon).")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # found however coarse the mesh: a square inside another, on a mesh whose
  # triangles are far larger than both, in the plane and on the sphere
  nested <- list(sq(1, 1, 2), sq(1.5, 1.5, 0.5))
  for (me in c(5, 1)) {
    expect_error(integration_weights(mesh_polygon(cbind(c(0, 10, 10, 0), c(0, 0, 10, 10)), max_edge = me), nested),
                 "`region[[1]]` and `region[[2]]` overlap near", fixed = TRUE)
  }
  outer <- rbind(c(-20.98436, -26.76158), c(-51.22310, -36.11966), c(-69.62714, -36.98004), c(-79.18495, -68.42815),
                 c(37.90389, -62.07167), c(39.77297, -61.17252), c(5.33597, -61.28169), c(20.90002, -58.50587))
  inner <- rbind(c(-46.28616, -49.03084), c(-49.80175, -60.75852), c(-49.32845, -61.85932))
  for (res in c(2, 4)) {
    expect_error(integration_weights(mesh_sphere(resolution = res), list(outer, inner)),
                 "`region[[1]]` and `region[[2]]` overlap near", fixed = TRUE)
  }
  # valid regions are not refused: a hole, an island in a lake, polygons sharing sides
  lake <- list(sq(0, 0, 4), sq(1, 1, 2), sq(1.5, 1.5, 1))
  coarse <- mesh_polygon(cbind(c(0, 10, 10, 0), c(0, 0, 10, 10)), max_edge = 5)
  skip_if_not_installed("sf")
  valid <- sf::st_sfc(sf::st_polygon(list(closed(lake[[1]]), closed(lake[[2]]))), sf::st_polygon(list(closed(lake[[3]]))),
                      sf::st_polygon(list(closed(sq(4, 0, 2)))))
  expect_equal(sum(integration_weights(coarse, valid)), 16 - 4 + 1 + 4, tolerance = 1e-12)
  two <- sf::st_sf(name = c("north", "south"),
                   geometry = sf::st_sfc(sf::st_polygon(list(closed(sq(0.5, 0.5, 2)))),
                                         sf::st_polygon(list(closed(sq(1, 1, 2))))))
  expect_error(barrier_triangles(m, two), "`polygons[1]` (north) and `polygons[2]` (south) overlap near (2.5, 1)",
               fixed = TRUE)
  hole_out <- sf::st_sfc(sf::st_polygon(list(closed(sq(0.5, 0.5, 1)), closed(sq(2, 2, 0.5))[5:1, ])))
  expect_error(integration_weights(m, hole_out), "`region (hole 1)` lies (partly) outside its polygon near (", fixed = TRUE)
  # a region in longitude/latitude on a mesh in metres: the position in degrees
  mm <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)) * 1e5, max_edge = 5e4)
  mm$crs <- sf::st_crs(32119)
  metres <- sf::st_sfc(sf::st_polygon(list(closed(bow_tie * 1e5))), crs = 32119)
  where <- sf::st_coordinates(sf::st_transform(sf::st_sfc(sf::st_point(c(1.5e5, 1.5e5)), crs = 32119), 4326))
  expect_error(integration_weights(mm, sf::st_transform(metres, 4326)),
               sprintf("`region` crosses itself near (%s, %s).", format(where[1], digits = 7), format(where[2], digits = 7)),
               fixed = TRUE)
})

test_that("aggregation rows are named after the features; an empty region and a bad type are said", {
  m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 1)
  cells <- list(west = cbind(c(0, 2, 2, 0), c(0, 0, 3, 3)), east = cbind(c(2, 4, 4, 2), c(0, 0, 3, 3)))
  expect_identical(rownames(aggregation_matrix(m, cells)), c("west", "east"))
  expect_error(aggregation_matrix(m, cells, type = TRUE), "`type` must be one of \"mean\", \"integral\".", fixed = TRUE)
  expect_warning(w <- integration_weights(m, list()), "`region` is empty: all weights are zero.", fixed = TRUE)
  expect_identical(sum(w), 0)
  skip_if_not_installed("sf")
  poly <- function(r) sf::st_polygon(list(rbind(r, r[1, ])))
  geom <- sf::st_sfc(poly(cells$west), poly(cells$east))
  cases <- list(
    list(x = sf::st_sf(code = c(7, 8), NAME = c("West", "East"), geometry = geom), want = c("West", "East")),
    list(x = sf::st_sf(FIPS = c("a1", "a2"), name = c("w", "e"), geometry = geom), want = c("w", "e")),
    list(x = sf::st_sf(FIPS = c("a1", "a2"), kind = c("x", "x"), geometry = geom), want = c("a1", "a2")),
    list(x = sf::st_sf(code = 1:2, geometry = geom), want = NULL),
    list(x = `row.names<-`(sf::st_sf(code = 1:2, geometry = geom), c("p", "q")), want = c("p", "q"))
  )
  for (case in cases) expect_identical(rownames(aggregation_matrix(m, case$x)), case$want)
})

test_that("bad regions stop with errors naming the ring or polygon", {
  m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 1)
  cases <- list(
    list(quote(integration_weights(m, cbind(c(0, 1, 2), c(0, 1, 2)))), "`region` has no area: its vertices lie on one line."),
    list(quote(integration_weights(m, list(cbind(c(0, 1, 1), c(0, 0, 1)), cbind(c(0, 1), c(0, 0))))),
         "`region[[2]]` must have at least 3 distinct vertices."),
    list(quote(integration_weights(m, list(cbind(c(0, 2, 2, 0), c(0, 0, 2, 2)), cbind(c(1, 3, 3, 1), c(1, 1, 3, 3))))),
         "`region[[1]]` and `region[[2]]` overlap near"),
    list(quote(aggregation_matrix(m, "a")), "`polygons` must be a list of coordinate matrices"),
    list(quote(integration_weights(list(), cbind(0:2, 0:2))), "`mesh` must be a korvane mesh"),
    list(quote(integration_weights(m, cbind(0:2, 0:2), lines = NA)), "`lines` must be TRUE or FALSE.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
