# Projection matrices and the report of locations outside the mesh.

test_that("projection interpolates linear fields exactly inside the mesh", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
  set.seed(3)
  loc <- cbind(runif(300, -1, 11), runif(300, -1, 10))
  a <- suppressWarnings(projection_matrix(m, loc))
  expect_s4_class(a, "dgCMatrix")
  expect_equal(dim(a), c(300L, nrow(m$vertices)))
  expect_equal(Matrix::rowSums(a), rep(1, 300))
  inside <- !attr(a, "outside")
  f <- 2 * m$vertices[, 1] - m$vertices[, 2]
  expect_equal(as.vector(a %*% f)[inside], (2 * loc[, 1] - loc[, 2])[inside])
  raw <- cpp_projection_matrix(loc, m$vertices, m$triangles)
  expect_equal(as.matrix(a), as.matrix(Matrix::sparseMatrix(
    i = raw$i + 1, j = raw$j + 1, x = raw$x, dims = c(raw$nrow, raw$ncol))), ignore_attr = TRUE)
})

test_that("locations outside the region or in a hole are reported", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes)
  loc <- rbind(c(2, 2), c(5.2, 4.5), c(20, 20), d$boundary[3, ], c(1, 1))
  a <- suppressWarnings(projection_matrix(m, loc))
  expect_equal(attr(a, "outside"), c(FALSE, TRUE, TRUE, FALSE, FALSE))
})

test_that("surface projection uses the third coordinate", {
  v <- rbind(c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0))
  s <- mesh_surface(v, rbind(c(1, 2, 3), c(1, 3, 4)))
  a <- suppressWarnings(projection_matrix(s, rbind(c(0.5, 0.25, 7), c(2, 2, 0))))
  expect_equal(as.matrix(a), rbind(c(0.5, 0.25, 0.25, 0), c(0, 0, 1, 0)), ignore_attr = TRUE)
  expect_equal(attr(a, "outside"), c(FALSE, TRUE))
  expect_error(projection_matrix(s, cbind(1, 2)), "at least 3 columns")
})

test_that("locations outside the mesh are counted in a warning, with a hint when (nearly) all are", {
  m <- mesh_polygon(cbind(c(0, 4e5, 4e5, 0), c(0, 0, 3e5, 3e5)), max_edge = 1e5)
  inside <- cbind(seq(1e5, 3e5, length.out = 20), 1.5e5)
  lonlat <- cbind(seq(-80, -76, length.out = 20), 35) # degrees on a mesh in metres
  line <- mesh_1d(2020:2024)
  roof <- mesh_surface(rbind(c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0)), rbind(c(1, 2, 3), c(1, 3, 4)))
  cases <- list(
    list(name = "all inside", mesh = m, loc = inside, warn = NULL),
    list(name = "degrees on metres", mesh = m, loc = lonlat,
         warn = "20 of 20 rows of `locations` (100%) lie outside the mesh; each takes its nearest vertex (see outside_locations()). All outside: units or CRS?"),
    list(name = "one of 20", mesh = m, loc = rbind(inside[-1, ], c(-1, 0)),
         warn = "1 of 20 rows of `locations` (5%) lies outside the mesh; each takes its nearest vertex (see outside_locations())."),
    list(name = "19 of 20", mesh = m, loc = rbind(lonlat[-1, ], inside[1, ]),
         warn = "19 of 20 rows of `locations` (95%) lie outside the mesh; each takes its nearest vertex (see outside_locations()). Nearly all outside: units or CRS?"),
    list(name = "a surface", mesh = roof, loc = rbind(c(0.5, 0.25, 7), c(2, 2, 0)),
         warn = "1 of 2 rows of `locations` (50%) lies outside the mesh"),
    list(name = "a year after the time mesh", mesh = line, loc = 2030,
         warn = "1 of 1 rows of `locations` (100%) lies outside the mesh; each takes the nearest end of the interval [2020, 2024] (see outside_locations()). All outside: units?")
  )
  for (case in cases) {
    w <- collect_warnings(a <- projection_matrix(case$mesh, case$loc))
    if (is.null(case$warn)) {
      expect_length(w$warnings, 0)
    } else {
      expect_length(w$warnings, 1)
      expect_true(startsWith(w$warnings, case$warn), label = case$name)
    }
    # the rows and flags are those the rule always gave
    expect_equal(sum(outside_locations(a)), as.numeric(gsub("^([0-9]+) of.*|.*", "\\1", case$warn %||% "0 of")),
                 label = case$name)
    expect_equal(Matrix::rowSums(a), rep(1, nrow(a)), label = case$name)
  }
  # the package's own grids over the mesh's box say nothing
  expect_silent(field_on_grid(m, m$vertices[, 1], nx = 10))
  expect_silent(projection_of(line, c(2019, 2030)))
})
