# spatstat's windows (owin) and point patterns (ppp) as regions and locations,
# checked against spatstat's own areas and centroids.

test_that("spatstat windows are regions: rectangles, polygons with holes and masks", {
  skip_if_not_installed("spatstat.geom")
  rect <- spatstat.geom::owin(c(0, 4), c(0, 3))
  holed <- spatstat.geom::owin(poly = list(list(x = c(0.5, 3.5, 3.5, 0.5), y = c(0.5, 0.5, 2.5, 2.5)),
                                           list(x = c(1, 1, 2, 2), y = c(1, 2, 2, 1))))
  mask <- spatstat.geom::as.mask(holed, dimyx = c(20, 30))
  m <- mesh_polygon(rect, max_edge = 0.5)
  expect_equal(mesh_area(m), spatstat.geom::area(rect))
  for (w in list(rect, holed, mask)) {
    label <- w$type
    inner <- mesh_polygon(w, max_edge = 0.5)
    expect_equal(mesh_area(inner), spatstat.geom::area(w), label = label)
    weights <- integration_weights(m, w)
    expect_equal(sum(weights), spatstat.geom::area(w), label = label)
    centroid <- spatstat.geom::centroid.owin(w)
    expect_equal(c(sum(weights * m$vertices[, 1]), sum(weights * m$vertices[, 2])) / sum(weights),
                 c(centroid$x, centroid$y), label = label)
    expect_equal(sum(aggregation_matrix(m, w, type = "integral")), spatstat.geom::area(w), label = label)
  }
  # as barrier: the hole of the window is left out of the barrier
  b <- mesh_polygon(rect, barrier = holed, max_edge = 0.5)
  expect_equal(sum(triangle_shapes(b)$area[b$barrier]), spatstat.geom::area(holed))
  flagged <- barrier_triangles(b, holed)
  expect_identical(as.vector(flagged), b$barrier)
  # as holes, and where a window cannot go
  h <- mesh_polygon(rect, holes = spatstat.geom::owin(c(1, 2), c(1, 2)), max_edge = 0.5)
  expect_equal(mesh_area(h), 11)
  expect_error(mesh_polygon(rect, holes = holed), "`holes` has a hole of its own (ring 2)", fixed = TRUE)
  expect_error(mesh_polygon(rect, lines = holed), "`lines` must be lines; a spatstat window (owin) is a region",
               fixed = TRUE)
})

test_that("spatstat point patterns are points and locations", {
  skip_if_not_installed("spatstat.geom")
  rect <- spatstat.geom::owin(c(0, 4), c(0, 3))
  set.seed(3)
  xy <- cbind(runif(30, 0, 4), runif(30, 0, 3))
  pattern <- spatstat.geom::ppp(xy[, 1], xy[, 2], window = rect, marks = seq_len(30))
  m <- mesh_polygon(rect, max_edge = 0.5)
  expect_identical(projection_matrix(m, pattern), projection_matrix(m, xy))
  expect_identical(location_coordinates(pattern)$coords, unname(xy))
  expect_identical(mesh_points(pattern, max_edge = 0.5, cutoff = 0.01)$vertices,
                   mesh_points(xy, max_edge = 0.5, cutoff = 0.01)$vertices)
})
