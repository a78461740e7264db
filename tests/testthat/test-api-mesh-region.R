# What mesh_polygon() meshes: rings in any form, islands, united holes,
# lines, points, the outer extension, sf input, and the errors.

square <- function(x0, y0, side) cbind(x0 + c(0, side, side, 0), y0 + c(0, 0, side, side))

test_that("rings may be open or closed, in either orientation", {
  ref <- mesh_polygon(l_shape, l_hole, max_edge = 0.2)
  forms <- list(
    closed = list(rbind(l_shape, l_shape[1, ]), rbind(l_hole, l_hole[1, ])),
    reversed = list(l_shape[6:1, ], l_hole[4:1, ]),
    repeated_vertex = list(l_shape[c(1, 2, 2, 3:6), ], l_hole),
    data_frame = list(data.frame(x = l_shape[, 1], y = l_shape[, 2]), list(data.frame(y = l_hole[, 2], x = l_hole[, 1])))
  )
  for (f in names(forms)) {
    m <- mesh_polygon(forms[[f]][[1]], forms[[f]][[2]], max_edge = 0.2)
    expect_equal(mesh_area(m), l_area, tolerance = 1e-12, info = f)
    expect_bounds_met(m)
  }
  expect_identical(mesh_polygon(rbind(l_shape, l_shape[1, ]), l_hole, max_edge = 0.2)$triangles,
                   ref$triangles)
})

test_that("holes, lines, barrier and points given as nothing change nothing", {
  ref <- mesh_polygon(l_shape, max_edge = 0.3)
  nothing <- list(
    null_lines = list(lines = NULL),
    empty_lists = list(holes = list(), lines = list(), barrier = list(), points = NULL),
    no_point_rows = list(points = matrix(numeric(), 0, 2))
  )
  for (f in names(nothing)) {
    expect_identical(do.call(mesh_polygon, c(list(l_shape, max_edge = 0.3), nothing[[f]])), ref, info = f)
  }
})

test_that("outer rings are united, holes are united, both by geometry", {
  cases <- list(
    islands = list(list(square(0, 0, 1), square(3, 0, 0.5)), list(), 1.25),
    overlapping_outer = list(list(square(0, 0, 1), square(0.5, 0.5, 1)), list(), 1.75),
    overlapping_holes = list(square(0, 0, 3), list(square(1, 1, 1), square(1.5, 1.5, 1)), 9 - 1.75),
    hole_in_hole = list(square(0, 0, 3), list(square(0.5, 0.5, 2), square(1, 1, 0.5)), 9 - 4)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    m <- mesh_polygon(case[[1]], case[[2]], max_edge = 0.25, min_angle = 25)
    expect_equal(mesh_area(m), case[[3]], tolerance = 1e-12, info = name)
    expect_bounds_met(m)
  }
  isl <- mesh_polygon(list(square(0, 0, 1), square(3, 0, 0.5)), max_edge = 0.25)
  centroid_x <- rowMeans(matrix(isl$vertices[isl$triangles, 1], ncol = 3))
  expect_equal(sum(abs(triangle_measures(isl)$area[centroid_x > 2])), 0.25)
  expect_identical(isl$groups$name, c("boundary[[1]]", "boundary[[2]]"))
})

test_that("lines become chains of mesh edges and points become vertices", {
  river <- cbind(c(0.1, 0.5, 0.9, 1.5, 1.9), c(1.9, 1.2, 0.9, 0.6, 0.1))
  sites <- rbind(c(0.1, 0.1), c(1.7, 0.8), c(1, 0.5), c(0, 1.3), c(2, 1), c(5, 5))
  # sites 3 to 5 lie on the boundary (a side, a side, a corner); site 6 outside
  expect_warning(
    m <- mesh_polygon(l_shape, l_hole, lines = river, points = sites, max_edge = 0.1, min_angle = 28),
    "1 of the 6 `points` lie outside")
  expect_bounds_met(m)
  expect_equal(mesh_area(m), l_area, tolerance = 1e-12)
  expect_identical(m$vertices[m$point_vertex[1:5], ], sites[1:5, ])
  expect_true(is.na(m$point_vertex[6]))
  expect_equal(m$n_outside_points, 1L)
  g <- which(m$groups$name == "lines")
  seg <- m$segments[m$segment_group == g, , drop = FALSE]
  length_of <- function(p, q) sqrt(rowSums((p - q)^2))
  expect_equal(sum(length_of(m$vertices[seg[, 1], ], m$vertices[seg[, 2], ])),
               sum(length_of(river[-1, ], river[-5, ])), tolerance = 1e-12)
  # every edge of the line is an edge of the mesh
  key <- function(e) paste(pmin(e[, 1], e[, 2]), pmax(e[, 1], e[, 2]))
  expect_true(all(key(seg) %in% key(m$edges)))
  # a line leaving the region keeps only its part inside
  clipped <- mesh_polygon(l_shape, lines = cbind(c(0.5, 1.5), c(1.5, 1.5)), max_edge = 0.2)
  cs <- clipped$segments[clipped$segment_group == 2L, , drop = FALSE]
  expect_equal(sum(length_of(clipped$vertices[cs[, 1], , drop = FALSE],
                             clipped$vertices[cs[, 2], , drop = FALSE])), 0.5, tolerance = 1e-12)
  # points closer than the cutoff merge into the earlier one
  close <- rbind(c(0.5, 1.5), c(0.5 + 1e-4, 1.5))
  mc <- mesh_polygon(l_shape, points = close, cutoff = 1e-3, max_edge = 0.2)
  expect_identical(mc$point_vertex[1], mc$point_vertex[2])
  expect_identical(mesh_polygon(l_shape, points = close, max_edge = 0.2)$vertices[
    mesh_polygon(l_shape, points = close, max_edge = 0.2)$point_vertex, ], close)
})

test_that("the grown hull lies between the offset and its polygon's corners, and scales exactly", {
  set.seed(4)
  sliver <- cbind(c(0, 1, 2, 1), c(0, 1e-3, 0, -1e-3))
  cases <- list(
    list(xy = matrix(runif(60), ncol = 2), offset = 0.3, n_sides = 16),
    list(xy = l_shape, offset = 0.5, n_sides = 16), # sides parallel to the polygon's
    list(xy = sliver, offset = 1e-4, n_sides = 12),
    list(xy = matrix(rnorm(400), ncol = 2), offset = 2, n_sides = 256)
  )
  for (case in cases) {
    hull <- case$xy[grDevices::chull(case$xy), ]
    ring <- grown_hull(case$xy, case$offset, case$n_sides)
    expect_equal(nrow(ring), nrow(hull) + case$n_sides)
    d <- distance_to_polygon(ring, hull)
    eps <- 1e-12 * max(abs(hull)) # rounding of the coordinates, not of the offset
    expect_true(all(d >= case$offset - eps & d <= case$offset / cos(pi / case$n_sides) + eps))
    # convex and counter-clockwise: every corner turns left (or goes straight on)
    a <- ring[c(2:nrow(ring), 1), ] - ring
    b <- a[c(2:nrow(a), 1), ]
    turn <- (a[, 1] * b[, 2] - a[, 2] * b[, 1]) / sqrt(rowSums(a^2) * rowSums(b^2))
    expect_true(all(turn > -1e-12))
    expect_gt(sum(turn), 0)
    for (k in c(-40L, 37L)) {
      expect_identical(grown_hull(case$xy * 2^k, case$offset * 2^k, case$n_sides), ring * 2^k)
    }
  }
})

test_that("the outer extension lies at the offset around the region and is meshed coarser", {
  # Steiner's formula for the L's convex hull (area 3.5, perimeter 6 + sqrt 2)
  grown_hull <- 3.5 + 0.5 * (6 + sqrt(2)) + pi * 0.5^2
  for (type in c("hull", "buffer")) {
    if (type == "buffer") skip_if_not_installed("sf")
    m <- mesh_polygon(l_shape, l_hole, max_edge = c(0.1, 0.3), offset = 0.5, offset_type = type)
    expect_bounds_met(m)
    q <- triangle_measures(m)
    expect_equal(sum(q$area[m$region == 1L]), l_area, tolerance = 1e-12)
    expect_gt(max(q$longest[m$region == 2L]), 0.2)
    expect_identical(m$groups$kind, c("boundary", "hole", "extension"))
    ring <- m$vertices[m$input_vertex[-(1:10)], ]
    d <- distance_to_polygon(ring, l_shape)
    expect_true(all(d >= 0.5 * (1 - 1e-12)))
    if (type == "hull") {
      expect_equal(sum(q$area) + 0.25, grown_hull, tolerance = 0.005)
    } else {
      expect_true(all(d <= 0.5 * (1 + 1e-12)))
      buffer <- sf::st_buffer(sf::st_polygon(list(rbind(l_shape, l_shape[1, ]))), 0.5)
      expect_equal(sum(q$area) + 0.25, as.numeric(sf::st_area(buffer)), tolerance = 0.01)
    }
  }
  d <- mesh_polygon(l_shape, max_edge = 0.1, offset = 0.5)
  expect_equal(d$bounds$max_edge, c(0.1, 0.3))
  expect_output(print(d), "triangles in the outer extension")
  expect_output(print(summary(d)), "extension: +largest area")
})

test_that("errors name the argument or the ring", {
  bowtie <- cbind(c(1, 2, 2, 1), c(1, 2, 1, 2))
  sq <- square(0, 0, 3)
  cases <- list(
    list(quote(mesh_polygon(sq, list(square(0.5, 0.5, 0.5), bowtie))), "`holes[[2]]` crosses itself"),
    list(quote(mesh_polygon(sq, list(square(5, 5, 1)))), "`holes[[1]]` lies outside the region"),
    list(quote(mesh_polygon(list(sq, square(1, 1, 0.5)), square(0.5, 0.5, 2))), "`boundary[[2]]` lies inside a hole"),
    list(quote(mesh_polygon(sq, lines = cbind(c(4, 5), c(4, 5)))), "`lines` lies outside the region"),
    list(quote(mesh_polygon(sq, min_angle = 40)), "33"),
    list(quote(mesh_polygon(sq, list(sq[c(1, 2, 1), ]))), "`holes[[1]]` must have at least 3 distinct vertices"),
    list(quote(mesh_polygon(sq, lines = list(cbind(1, 1)))), "`lines[[1]]` must have at least 2 distinct vertices"),
    list(quote(mesh_polygon(sq, points = cbind(1, NA))), "`points` has a missing or non-finite value in row 1"),
    list(quote(mesh_polygon(sq, max_edge = -1)), "`max_edge` must be one or two positive numbers"),
    list(quote(mesh_polygon(sq, max_area = c(1, 2, 3))), "`max_area` must be one or two positive numbers"),
    list(quote(mesh_polygon(sq, offset = 0)), "`offset` must be a single positive finite number"),
    list(quote(mesh_polygon(sq, cutoff = -1)), "`cutoff` must be a single finite number of at least 0"),
    list(quote(mesh_polygon(sq, min_dist = 0.1)), "`min_dist` is used only"),
    list(quote(mesh_polygon(sq, max_steiner = -1)), "`max_steiner` must be a single whole number"),
    list(quote(mesh_polygon(sq, lines = sq, method = "ruppert")), "does not take `lines`"),
    list(quote(mesh_polygon(sq, holes = "a")), "`holes` must be a list")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("sf input: polygons with holes, lines, points, the CRS, long/lat refused", {
  skip_if_not_installed("sf")
  crs <- sf::st_crs(32119)
  close <- function(p) rbind(p, p[1, ])
  poly <- sf::st_sfc(sf::st_polygon(list(close(l_shape), close(l_hole))), crs = crs)
  river <- sf::st_sfc(sf::st_linestring(cbind(c(0.1, 0.9, 1.9), c(1.9, 0.9, 0.1))), crs = crs)
  sites <- sf::st_sfc(sf::st_multipoint(rbind(c(0.1, 0.1), c(1.7, 0.8))), crs = crs)
  m <- mesh_polygon(poly, lines = river, points = sites, max_edge = 0.1)
  expect_equal(mesh_area(m), l_area, tolerance = 1e-12)
  expect_identical(m$crs, crs)
  expect_identical(m$groups$kind, c("boundary", "hole", "line"))
  expect_identical(m$groups$name[2], "boundary (hole 1)")
  expect_identical(m$vertices[m$point_vertex, ], rbind(c(0.1, 0.1), c(1.7, 0.8)))
  expect_bounds_met(m)
  # holes given as sf polygons add to the boundary's own
  h2 <- sf::st_sfc(sf::st_polygon(list(close(square(1.2, 0.2, 0.5)))), crs = crs)
  expect_equal(mesh_area(mesh_polygon(poly, h2, max_edge = 0.2)), l_area - 0.25, tolerance = 1e-12)
  expect_equal(mesh_area(mesh_polygon(poly, sf::st_sf(geometry = h2), max_edge = 0.2)), l_area - 0.25,
               tolerance = 1e-12)
  expect_null(mesh_polygon(l_shape)$crs)
  pts <- sf::st_as_sf(data.frame(x = c(0, 1, 1, 0, 0.3), y = c(0, 0, 1, 1, 0.6)), coords = c("x", "y"),
                      crs = crs)
  for (refine in list(NULL, 25)) {
    mp <- mesh_points(pts, min_angle = refine)
    expect_identical(mp$crs, crs)
    expect_identical(mp$vertices[1:5, ], unname(sf::st_coordinates(pts)))
  }
  lonlat <- sf::st_set_crs(sf::st_sfc(sf::st_polygon(list(close(l_shape)))), 4326)
  expect_error(mesh_polygon(lonlat), "longitude/latitude.*sf::st_transform")
  # the answer for one CRS is never given for another, in either order
  expect_identical(mesh_polygon(poly, max_edge = 0.5)$crs, crs)
  expect_error(mesh_polygon(lonlat), "longitude/latitude")
  expect_error(mesh_polygon(poly, lines = sf::st_set_crs(sf::st_set_crs(river, NA), 3857)),
               "different coordinate reference systems")
  expect_error(mesh_polygon(poly, lines = poly), "`lines` must hold lines or multilines")
  expect_error(mesh_polygon(poly, points = river), "`points` must hold points or multipoints")
})

test_that("North Carolina meshes whole and county by county", {
  skip_if_not_installed("sf")
  nc <- nc_data()
  m <- mesh_polygon(nc$state, max_edge = 5000, min_angle = 25)
  expect_bounds_met(m)
  expect_equal(mesh_area(m), as.numeric(sf::st_area(nc$state)), tolerance = 1e-9)
  expect_true(sf::st_crs(m$crs) == sf::st_crs(32119))
  q <- spde_precision(fem_matrices(m), kappa = sqrt(8) / 50000, tau = 1)
  chol <- Matrix::Cholesky(methods::as(q, "symmetricMatrix"), LDL = FALSE)
  expect_s4_class(chol, "CHMfactor")
  for (i in seq_len(nrow(nc$counties))) {
    county <- nc$counties[i, ]
    mc <- mesh_polygon(county, min_angle = 25)
    expect_bounds_met(mc)
    expect_equal(mesh_area(mc), as.numeric(sf::st_area(county)), tolerance = 1e-9,
                 info = county$NAME)
  }
})

test_that("data frames are read by their column names, never by position", {
  sq <- data.frame(id = 1:4, y = c(0, 0, 1, 1), x = c(0, 1, 1, 0))
  m <- mesh_polygon(sq, points = data.frame(site = "a", x = 0.5, y = 0.25), max_area = 0.1)
  expect_equal(range(m$vertices[, 1]), c(0, 1))
  expect_true(any(m$vertices[, 1] == 0.5 & m$vertices[, 2] == 0.25))
  expect_error(mesh_polygon(data.frame(a = 1:3, b = c(0, 1, 0))), "must have columns named x and y")
  expect_error(mesh_polygon(data.frame(lon = c(0, 1, 1), lat = c(0, 0, 1))), "longitude/latitude")
})
