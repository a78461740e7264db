# Meshes and fields as sf objects, grids and drawings.

map_mesh <- function() {
  d <- korvane_sample_domain()
  mesh_polygon(d$boundary, d$holes, max_area = 0.5)
}

# The low-level graphics calls a drawing made, in order.
drawn <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(expr)
  vapply(grDevices::recordPlot()[[1]], function(e) {
    f <- e[[2]][[1]]
    if (is.list(f)) f$name else as.character(f)
  }, "")
}

test_that("field_on_grid interpolates inside the mesh and leaves NA outside and in holes", {
  m <- map_mesh()
  f <- 3 * m$vertices[, 1] - m$vertices[, 2] + 1
  g <- field_on_grid(m, f, nx = 40, xlim = c(-1, 11), ylim = c(-1, 10))
  expect_equal(lengths(g[c("x", "y")]), c(x = 40, y = 37)) # square cells by default
  expect_equal(dim(g$z), c(40L, 37L))
  expect_equal(g$x[1:2], c(-0.85, -0.55))
  xy <- expand.grid(x = g$x, y = g$y)
  inside <- !is.na(g$z)
  expect_equal(g$z[inside], (3 * xy$x - xy$y + 1)[inside])
  expect_true(is.na(g$z[which.min(abs(g$x - 5.2)), which.min(abs(g$y - 4.5))])) # the lake
  expect_true(is.na(g$z[1, 1]))
  expect_gt(mean(inside), 0.6)
  expect_error(field_on_grid(m, f[-1]), "`values` must have one value per mesh vertex")
  expect_error(field_on_grid(m, f, xlim = c(2, 1)), "`xlim` must be two finite numbers")
  expect_error(field_on_grid(mesh_surface(cbind(unit_square, 0), rbind(1:3)), 1:4),
               "`mesh` must be a planar mesh or one from mesh_sphere()")
})

test_that("a mesh converts to sf triangles, vertices and boundary rings", {
  skip_if_not_installed("sf")
  m <- map_mesh()
  tri <- sf::st_as_sf(m, values = data.frame(u = m$vertices[, 1], w = 1))
  expect_s3_class(tri, "sf")
  expect_equal(nrow(tri), nrow(m$triangles))
  expect_equal(as.numeric(sf::st_area(tri)), tri$area)
  expect_equal(sum(tri$area), mesh_area(m))
  corners <- m$vertices[m$triangles[5, ], ]
  expect_equal(unname(sf::st_coordinates(tri[5, ])[1:3, 1:2]), unname(corners))
  expect_equal(tri$u[5], mean(corners[, 1]))
  expect_true(all(sf::st_is_valid(tri[1:50, ])))

  pts <- sf::st_as_sf(m, what = "vertices", values = m$vertices[, 2])
  expect_equal(unname(sf::st_coordinates(pts)), unname(m$vertices))
  expect_equal(pts$value, m$vertices[, 2])

  rings <- sf::st_as_sf(m, what = "boundary")
  expect_equal(rings$hole, c(FALSE, TRUE))
  d <- korvane_sample_domain()
  ring_area <- vapply(sf::st_geometry(rings), function(r) abs(sum(
    r[-nrow(r), 1] * r[-1, 2] - r[-1, 1] * r[-nrow(r), 2])) / 2, 0)
  expect_equal(ring_area, c(polygon_area(d$boundary), polygon_area(d$holes[[1]])))
  expect_equal(sum(vapply(sf::st_geometry(rings), nrow, 1L) - 1),
               nrow(korvane:::boundary_sides(m$triangles)))

  m$crs <- sf::st_crs(32119)
  expect_equal(sf::st_crs(sf::st_as_sf(m)), sf::st_crs(32119))
  expect_equal(sf::st_crs(sf::st_as_sf(m, what = "boundary")), sf::st_crs(32119))
  expect_equal(nrow(sf::st_as_sf(mesh_sphere(resolution = 2), what = "boundary")), 0)
  expect_error(sf::st_as_sf(m, values = 1:3), "`values` must have one value per mesh vertex")
})

test_that("a mesh's boundary lines and region go back into mesh_polygon()", {
  skip_if_not_installed("sf")
  # two squares, one with two lakes; the region of the North Carolina map
  sq <- cbind(c(0, 10, 10, 0), c(0, 0, 10, 10))
  lake <- cbind(c(2, 4, 4, 2), c(2, 2, 4, 4))
  m <- mesh_polygon(list(sq, sq + 20), holes = list(lake, lake + 4), max_edge = 1)
  nc <- mesh_polygon(nc_data()$state, max_edge = 30000)
  for (mesh in list(m, nc)) {
    area <- mesh_area(mesh)
    region <- sf::st_as_sf(mesh, what = "region")
    expect_true(sf::st_is_valid(region))
    expect_equal(as.numeric(sf::st_area(region)), area)
    expect_equal(mesh_area(mesh_polygon(region)), area)
    lines <- sf::st_as_sf(mesh, what = "boundary")
    again <- mesh_polygon(lines[!lines$hole, ], holes = lines[lines$hole, ])
    expect_equal(mesh_area(again), area)
  }
  expect_equal(lengths(unclass(sf::st_geometry(sf::st_as_sf(m, what = "region"))[[1]])), c(3, 1))
  open <- sf::st_sfc(sf::st_linestring(sq))
  expect_error(mesh_polygon(open), "`boundary` is a line that does not close", fixed = TRUE)
})

test_that("two parts touching at a vertex give closed rings", {
  skip_if_not_installed("sf")
  bow <- mesh_surface(cbind(rbind(c(0, 0), c(1, 0), c(1, 1), c(2, 1), c(2, 2), c(1, 2)), 0),
                      rbind(c(1, 2, 3), c(3, 4, 5), c(3, 5, 6)))
  rings <- korvane:::boundary_rings(bow$triangles)
  expect_equal(sort(unlist(rings)), sort(c(1, 2, 3, 3, 4, 5, 6)))
})

test_that("plot draws on the current plot with add = TRUE, a field with a colour bar, or the boundary alone", {
  m <- map_mesh()
  f <- m$vertices[, 1]
  calls <- drawn(plot(m, values = f))
  expect_true("C_raster" %in% calls)  # the field and the bar
  expect_true("C_text" %in% calls)    # the bar's labels
  expect_false("C_polygon" %in% calls)
  calls <- drawn(plot(m, boundary_only = TRUE))
  expect_false("C_polygon" %in% calls)
  expect_true("C_segments" %in% calls)
  calls <- drawn({
    plot(1:10, 1:10)
    expect_silent(plot(m, add = TRUE))
  })
  expect_equal(sum(calls == "C_plot_new"), 1)
  expect_true("C_polygon" %in% calls)
  expect_false("C_text" %in% drawn(plot(m, values = f, legend = FALSE)))
  expect_error(plot(m, add = NA), "`add` must be TRUE or FALSE")
})

test_that("a field plots at any coordinates, UTM northings included", {
  for (shift in list(c(0, 0), c(1e7, 5e6), c(5e5, 6.6e6), c(-1e9, 1e12))) {
    b <- sweep(unit_square, 2, shift, "+")
    m <- mesh_polygon(b, min_angle = 25, max_area = 0.02)
    calls <- drawn(expect_silent(plot(m, values = m$vertices[, 1] - shift[1])))
    expect_true("C_raster" %in% calls, info = paste(shift, collapse = ", "))
  }
})

test_that("ggplot2 draws the mesh and a field on it", {
  skip_if_not_installed("ggplot2")
  m <- map_mesh()
  p <- ggplot2::autoplot(m)
  expect_s3_class(p, "ggplot")
  built <- ggplot2::ggplot_build(p)
  expect_equal(nrow(built$data[[1]]), nrow(m$edges))
  expect_equal(nrow(built$data[[2]]), nrow(korvane:::boundary_sides(m$triangles)))
  f <- 2 * m$vertices[, 1]
  built <- ggplot2::ggplot_build(ggplot2::autoplot(m, values = f, resolution = 50))
  cells <- built$data[[1]]
  expect_false(anyNA(cells$fill))
  expect_equal(range(p <- ggplot2::layer_data(ggplot2::autoplot(m, values = f, resolution = 50), 1)$fill),
               range(cells$fill))
  layers <- gg_mesh(m, values = f, edges = TRUE, boundary = FALSE)
  expect_length(layers, 2)
  s <- mesh_sphere(resolution = 3)
  expect_length(gg_mesh(s, values = s$vertices[, 3]), 1)
})

# The arguments of the first low-level call `name` a drawing made.
drawn_args <- function(expr, name) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(expr)
  for (e in grDevices::recordPlot()[[1]]) {
    f <- e[[2]][[1]]
    if (identical(if (is.list(f)) f$name else as.character(f), name)) return(e[[2]][-1])
  }
  NULL
}

test_that("maps mask NA values, shade sphere barriers and follow a zoomed window", {
  m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 0.5)
  masked <- m$vertices[, 1]
  masked[m$vertices[, 1] < 1] <- NA
  g <- field_on_grid(m, masked, nx = 40)
  xy <- expand.grid(x = g$x, y = g$y)
  # cells farther than a side from the masked vertices hold the field, those
  # among them none
  far <- xy$x > 1.6
  expect_equal(as.vector(g$z)[far], xy$x[far])
  expect_true(all(is.na(as.vector(g$z)[xy$x < 1])))
  expect_error(field_on_grid(m, replace(masked, 5, Inf)), "`values` has a missing or non-finite value at position 5")
  expect_true("C_raster" %in% drawn(plot(m, values = masked)))
  expect_silent(drawn(plot(m, values = rep(NA_real_, nrow(m$vertices)))))

  # zoomed: the grid spans the plot region inside the mesh, `resolution` cells across
  args <- drawn_args(plot(m, values = m$vertices[, 1], xlim = c(1, 2), ylim = c(1, 2), resolution = 50,
                          legend = FALSE), "C_raster")
  window <- c(args[[2]], args[[4]])
  expect_gt(window[1], 0.5)
  expect_lt(window[2], 2.5)
  expect_equal(ncol(args[[1]]), 50)

  # on the sphere: a barrier is shaded over the map, NA leaves the map blank
  s <- mesh_sphere(radius = 6371, resolution = 4)
  z <- s$vertices[, 3] / 6371
  z[z > 0.9] <- NA
  expect_false("C_polygon" %in% drawn(plot(s, values = z)))
  # (the half around the antimeridian and the poles: shaded within the map)
  s$barrier <- s$vertices[s$triangles[, 1], 1] < 0
  shaded <- drawn_args(plot(s, values = z), "C_polygon")
  expect_true(all(abs(shaded[[1]]) <= 180 | is.na(shaded[[1]])))
  expect_true(all(abs(shaded[[2]]) <= 90 | is.na(shaded[[2]])))
  expect_true(any(shaded[[1]] == 180, na.rm = TRUE) && any(shaded[[1]] == -180, na.rm = TRUE))
})

test_that("a sphere mesh converts to longitude/latitude polygons cut at the antimeridian", {
  skip_if_not_installed("sf")
  s <- mesh_sphere(radius = 6371, resolution = 6)
  # turned by 10 degrees about the x axis: the poles lie inside triangles, not on vertices
  turned <- s
  turned$vertices <- s$vertices %*% rbind(c(1, 0, 0), c(0, cos(pi / 18), sin(pi / 18)),
                                          c(0, -sin(pi / 18), cos(pi / 18)))
  for (mesh in list(s, turned)) {
    g <- sf::st_as_sf(mesh, lonlat = TRUE, values = mesh$vertices[, 3])
    expect_equal(nrow(g), nrow(mesh$triangles))
    expect_equal(sf::st_crs(g), sf::st_crs(4326))
    xy <- sf::st_coordinates(g)
    expect_true(all(abs(xy[, 1]) <= 180 & abs(xy[, 2]) <= 90))
    expect_true(all(sf::st_is_valid(g)))
    # the triangles tile the longitude/latitude rectangle: their plane areas
    # in degrees add up to 360 x 180
    expect_equal(sum(as.numeric(sf::st_area(sf::st_set_crs(g, NA)))), 360 * 180)
    # each triangle holds the longitude/latitude of its centre's direction
    # (away from the poles, where its sides drawn straight in longitude and
    # latitude part from the great circles)
    t <- mesh$triangles
    centre <- (mesh$vertices[t[, 1], ] + mesh$vertices[t[, 2], ] + mesh$vertices[t[, 3], ]) / 3
    ll <- cbind(atan2(centre[, 2], centre[, 1]), atan2(centre[, 3], sqrt(rowSums(centre[, 1:2]^2)))) * 180 / pi
    low <- abs(ll[, 2]) < 75
    pts <- sf::st_as_sf(as.data.frame(ll[low, ]), coords = 1:2)
    own <- sf::st_intersects(pts, sf::st_set_crs(g, NA))
    expect_true(all(mapply(function(hits, k) k %in% hits, own, which(low))))
  }
  v <- sf::st_as_sf(s, what = "vertices", lonlat = TRUE)
  expect_equal(sf::st_crs(v), sf::st_crs(4326))
  expect_error(sf::st_as_sf(mesh_polygon(unit_square), lonlat = TRUE), "`lonlat = TRUE` needs a mesh from mesh_sphere()")
})
