# Building meshes from points, polygons and surfaces; print, summary, plot.

test_that("mesh_points builds the triangulation and keeps the library's lists", {
  m <- mesh_points(unit_square)
  expect_s3_class(m, "korvane_mesh")
  raw <- cpp_delaunay_points(unit_square)
  expect_identical(m$vertices, raw$vertices)
  expect_identical(m$triangles, raw$triangles)
  expect_identical(m$edges, raw$edges)
  expect_equal(m$n_steiner, 0L)
})

test_that("mesh_polygon cuts out holes and accepts closed rings", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes)
  expect_equal(mesh_area(m), polygon_area(d$boundary) - polygon_area(d$holes[[1]]))
  closed <- rbind(d$boundary, d$boundary[1, ])
  expect_identical(mesh_polygon(closed, d$holes)$triangles, m$triangles)
  expect_equal(nrow(m$constraints), nrow(d$boundary) + nrow(d$holes[[1]]))
})

test_that("refinement reaches its bounds and counts its points", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 0.5)
  s <- summary(m)
  expect_gte(s$min_angle, 25 - 1e-9)
  expect_lte(s$area_range[2], 0.5)
  expect_equal(s$total_area, polygon_area(d$boundary) - polygon_area(d$holes[[1]]))
  expect_gt(m$n_steiner, 0L)
  expect_equal(nrow(m$vertices), m$n_input_points + m$n_steiner)
})

test_that("sf polygons give the same mesh as coordinate matrices", {
  skip_if_not_installed("sf")
  d <- korvane_sample_domain()
  close <- function(p) rbind(p, p[1, ])
  poly <- sf::st_polygon(list(close(d$boundary), close(d$holes[[1]])))
  from_sf <- mesh_polygon(sf::st_sf(geometry = sf::st_sfc(poly)))
  from_matrix <- mesh_polygon(d$boundary, d$holes)
  expect_equal(mesh_area(from_sf), mesh_area(from_matrix))
  expect_equal(nrow(from_sf$vertices), nrow(from_matrix$vertices))
  expect_error(mesh_polygon(sf::st_point(c(0, 0))), "polygons")
})

test_that("mesh_surface wraps a closed surface", {
  v <- rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1))
  s <- mesh_surface(v, rbind(c(1, 3, 2), c(1, 2, 4), c(2, 3, 4), c(1, 4, 3)))
  expect_equal(ncol(s$vertices), 3L)
  expect_equal(nrow(s$edges), 6L)
  expect_equal(summary(s)$total_area, 1.5 + sqrt(3) / 2)
})

test_that("print and summary report counts, angles, areas and the box", {
  m <- mesh_points(unit_square)
  expect_output(print(m), "planar mesh: 4 vertices, 2 triangles, 5 edges")
  s <- summary(m)
  expect_equal(s$min_angle, 45)
  expect_equal(s$area_range, c(0.5, 0.5))
  expect_equal(unname(s$bbox), rbind(c(0, 0), c(1, 1)))
  expect_output(print(s), "smallest angle: 45.00 degrees")
})

test_that("plot draws meshes with and without values", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(unlink(file))
  expect_invisible(plot(m))
  expect_invisible(plot(m, values = m$vertices[, 1], main = "x"))
  expect_error(plot(m, values = 1:3), "one value per mesh vertex")
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
})

test_that("refinement without constraint edges stays inside the convex hull", {
  set.seed(1)
  pts <- matrix(runif(40), ncol = 2)
  m <- mesh_points(pts, min_angle = 25)
  s <- summary(m)
  expect_gte(s$min_angle, 25 - 1e-9)
  hull <- pts[grDevices::chull(pts), ]
  expect_equal(s$total_area, polygon_area(hull))
  expect_true(all(m$vertices >= min(pts) & m$vertices <= max(pts)))
})
