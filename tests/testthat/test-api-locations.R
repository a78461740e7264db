# Locations in every accepted form, CRS handling, and the outside flags that
# follow the projection matrix through subsetting.

sample_mesh <- function(max_area = 1) {
  d <- korvane_sample_domain()
  mesh_polygon(d$boundary, d$holes, max_area = max_area)
}
sites <- rbind(c(2, 2), c(5.2, 4.5), c(20, 20), c(1, 1), c(8, 7))

test_that("matrices, data frames and sf points give the same matrix", {
  m <- sample_mesh()
  ref <- project_quietly(m, sites)
  forms <- list(
    data.frame(id = 11:15, x = sites[, 1], y = sites[, 2]),
    data.frame(Y = sites[, 2], label = letters[1:5], X = sites[, 1]),
    data.frame(x = as.integer(sites[, 1] * 0) + sites[, 1], y = sites[, 2], z = 99)
  )
  if (requireNamespace("sf", quietly = TRUE)) {
    pts <- sf::st_as_sf(data.frame(id = 1:5, x = sites[, 1], y = sites[, 2]), coords = c("x", "y"))
    forms <- c(forms, list(pts, sf::st_geometry(pts)))
  }
  for (loc in forms) {
    a <- project_quietly(m, loc)
    expect_equal(as.matrix(a), as.matrix(ref))
    expect_equal(outside_locations(a), outside_locations(ref))
  }
})

test_that("locations in an unusable form are refused with what is needed", {
  m <- sample_mesh()
  cases <- list(
    list(data.frame(id = 1:2, a = 1:2, b = 3:4), "`locations` must have columns named x and y (or lon and lat); it has id, a, b"),
    list(data.frame(x = 1:2, X = 1:2, y = 1:2), "`locations` has more than one column for x: x, X"),
    list(data.frame(x = c(1, NA), y = 1:2), "`locations` has a missing or non-finite value in row 2"),
    list(data.frame(x = c("a", "b"), y = 1:2), "`locations` must be numeric"),
    list(1:4, "`locations` must be a matrix with at least 2 columns, a data frame with columns x and y, or sf points")
  )
  for (case in cases) expect_error(projection_matrix(m, case[[1]]), case[[2]], fixed = TRUE)
  s <- mesh_surface(cbind(unit_square, 0), rbind(c(1, 2, 3), c(1, 3, 4)))
  expect_error(projection_matrix(s, data.frame(x = 1, y = 1)), "`locations` must have at least 3 columns; it has 2")
  expect_equal(as.matrix(projection_matrix(s, data.frame(x = 1, y = 1, z = 5))), cbind(0, 0, 1, 0),
               ignore_attr = TRUE)
})

test_that("sf locations: points only, and transformed to the mesh's CRS when both are known", {
  skip_if_not_installed("sf")
  m <- sample_mesh()
  line <- sf::st_sfc(sf::st_point(c(1, 1)), sf::st_linestring(rbind(c(0, 0), c(1, 1))))
  expect_error(projection_matrix(m, line), "`locations` must hold POINT geometries; feature 2 is a LINESTRING")
  expect_error(projection_matrix(m, sf::st_sfc(sf::st_point(c(1, 1)), sf::st_point())),
               "`locations` feature 2 is an empty point")

  # a mesh in UTM metres near (500 km, 4000 km); sites given in longitude/latitude
  utm <- sf::st_crs(32617)
  m$vertices <- m$vertices * 1000 + rep(c(5e5, 4e6), each = nrow(m$vertices))
  m$crs <- utm
  local <- sf::st_sfc(lapply(seq_len(nrow(sites)), function(k) {
    sf::st_point(sites[k, ] * 1000 + c(5e5, 4e6))
  }), crs = utm)
  lonlat <- sf::st_transform(local, 4326)
  ref <- project_quietly(m, sf::st_coordinates(local))
  expect_equal(as.matrix(project_quietly(m, lonlat)), as.matrix(ref), tolerance = 1e-9)
  expect_equal(outside_locations(project_quietly(m, lonlat)), outside_locations(ref))
  ll <- sf::st_coordinates(lonlat)
  from_df <- project_quietly(m, data.frame(lat = ll[, 2], lon = ll[, 1]))
  expect_equal(as.matrix(from_df), as.matrix(ref), tolerance = 1e-9)
  # a point set without CRS is taken in the mesh's coordinates
  expect_equal(as.matrix(project_quietly(m, sf::st_set_crs(local, NA))), as.matrix(ref))
  engineering <- sf::st_sfc(sf::st_point(c(1, 1)), crs = 'ENGCRS["local",EDATUM["d"],CS[Cartesian,2],AXIS["x",east],AXIS["y",north],LENGTHUNIT["metre",1]]')
  expect_error(projection_matrix(m, engineering), "could not be transformed from its CRS")
})

test_that("the outside flags follow the rows through subsetting", {
  m <- sample_mesh()
  a <- project_quietly(m, sites)
  flags <- c(FALSE, TRUE, TRUE, FALSE, FALSE)
  expect_s4_class(a, "dgCMatrix")
  expect_equal(outside_locations(a), flags)
  expect_equal(attr(a, "outside"), flags)
  picks <- list(2:3, c(TRUE, FALSE), -1, c(5, 5, 2), integer())
  for (i in picks) {
    expect_equal(outside_locations(a[i, ]), flags[i])
    expect_equal(outside_locations(a[i, 1:4]), flags[i])
    expect_equal(as.matrix(a[i, ]), as.matrix(a)[i, , drop = FALSE])
  }
  expect_equal(outside_locations(a[3, , drop = FALSE]), TRUE)
  expect_equal(outside_locations(a[, 1:3]), flags)
  expect_equal(outside_locations(head(a, 2)), flags[1:2])
  expect_equal(outside_locations(2 * a), flags)
  expect_false(methods::is(a[3, ], "Matrix")) # one row, dropped: a plain vector
  expect_equal(a[7], as.matrix(a)[7])
  expect_equal(as.vector(a[1:2, ] %*% m$vertices[, 1]), c(2, as.vector(a %*% m$vertices[, 1])[2]))
  # a vector, a one-dimensional array and a one-column matrix multiply alike
  x <- m$vertices[, 1]
  for (y in list(x, array(x), array(x, dimnames = list(seq_along(x))), matrix(x))) {
    expect_identical(as.vector(a %*% y), as.vector(a %*% x))
  }
  expect_equal(as.vector(a %*% array(seq_len(ncol(a)))), as.vector(as.matrix(a) %*% seq_len(ncol(a))))
  w <- seq_len(nrow(a)) / 2
  for (v in list(array(w), matrix(w, nrow = 1))) {
    expect_identical(as.vector(v %*% a), as.vector(w %*% a))
  }
  expect_error(a %*% array(x, c(length(x), 1, 1)), "non-conformable|not-yet-implemented")
  expect_error(outside_locations(as.matrix(a)), "`a` must be a projection matrix from projection_matrix()")
  expect_error(methods::validObject(methods::new("korvane_projection", a[1:2, ], outside = TRUE)),
               "one value per row")
})
