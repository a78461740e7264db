# Separable space-time models: AR(1) precision, the Kronecker precision and
# the space-time projection.

dense <- function(m) unname(as.matrix(m))

st_mesh <- function() mesh_points(square_points(4))

square_points <- function(k) {
  g <- seq(0, 1, length.out = k)
  as.matrix(expand.grid(x = g, y = g))
}

test_that("the AR(1) precision gives sigma^2 rho^|s - t|, stationary from the start", {
  for (case in list(list(n = 6, rho = 0.8, sigma = 2), list(n = 5, rho = -0.3, sigma = 0.5),
                    list(n = 2, rho = 0, sigma = 1))) {
    q <- ar1_precision(case$n, case$rho, case$sigma)
    expect_s4_class(q, "dgCMatrix")
    lag <- abs(outer(seq_len(case$n), seq_len(case$n), `-`))
    expect_equal(solve(dense(q)), case$sigma^2 * case$rho^lag, tolerance = 1e-12)
  }
  expect_equal(dense(ar1_precision(1, 0.5, 2)), matrix(0.25))
  cases <- list(
    list(quote(ar1_precision(0, 0.5)), "`n` must be a single whole number of at least 1."),
    list(quote(ar1_precision(3, 1)), "`rho` must be a single number between -1 and 1 (both excluded)."),
    list(quote(ar1_precision(3, NA)), "`rho` must be a single number between -1 and 1 (both excluded)."),
    list(quote(ar1_precision(3, 0.5, sigma = 0)), "`sigma` must be a single positive finite number.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("the space-time precision is Q_time (x) Q_space, vertex (t - 1) n_space + s", {
  m <- st_mesh()
  fem <- fem_matrices(m)
  qs <- spde_precision(fem, range = 0.5, sigma = 1)
  qt <- ar1_precision(3, 0.6)
  q <- spacetime_precision(qs, qt)
  expect_s4_class(q, "dgCMatrix")
  expect_true(methods::validObject(q))
  reference <- methods::as(Matrix::kronecker(qt, qs), "CsparseMatrix")
  expect_identical(q@p, reference@p)
  expect_identical(q@i, reference@i)
  expect_identical(q@x, reference@x)
  # the index convention, entry by entry
  ns <- nrow(qs)
  for (t1 in 1:3) for (t2 in 1:3) {
    s <- c(1, 5, ns)
    expect_equal(dense(q[(t1 - 1) * ns + s, (t2 - 1) * ns + s]), qt[t1, t2] * dense(qs[s, s]))
  }
  # fem lists with parameters give the same as the matrices they build
  years <- mesh_1d(1:4)
  from_lists <- spacetime_precision(list(fem = fem, range = 0.5, sigma = 1),
                                    list(fem = fem_matrices(years), range = 2, sigma = 1))
  expect_identical(from_lists, spacetime_precision(
    qs, spde_precision(fem_matrices(years), range = 2, sigma = 1)))
  # base and symmetric matrices are taken as they are
  expect_equal(dense(spacetime_precision(diag(2), matrix(c(2, 1, 1, 2), 2))),
               kronecker(matrix(c(2, 1, 1, 2), 2), diag(2)))
  expect_equal(dense(spacetime_precision(Matrix::Diagonal(2), Matrix::forceSymmetric(qt))),
               kronecker(dense(qt), diag(2)))
})

test_that("space-time precision arguments are checked", {
  cases <- list(
    list(quote(spacetime_precision(matrix(1, 2, 3), diag(2))), "`space` must be a square matrix; it is 2 x 3."),
    list(quote(spacetime_precision(diag(2), "a")),
         "`time` must be a precision matrix or a list with `fem` and parameters, not an object of class character."),
    list(quote(spacetime_precision(list(range = 1), diag(2))),
         "`space` must be a precision matrix or a list with `fem` (from fem_matrices()) and the model's parameters.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("a space-time projection row is A_time[i, ] (x) A_space[i, ] and keeps both flags", {
  m <- st_mesh()
  years <- mesh_1d(c(2000, 2001, 2003, 2004), degree = 1)
  loc <- rbind(c(0.2, 0.3), c(0.9, 0.1), c(2, 2), c(0.5, 0.5), c(1, 1))
  time <- c(2000.5, 2003.9, 2001, 2010, 2004)
  w <- collect_warnings(a <- spacetime_projection(m, loc, time, years))
  expect_equal(w$warnings, c("1 of 5 rows of `locations` (20%) lies outside the mesh; each takes its nearest vertex (see outside_locations()).",
                    "1 of 5 values of `time` (20%) lies outside the mesh; each takes the nearest end of the interval [2000, 2004] (see outside_locations())."))
  expect_s4_class(a, "korvane_projection")
  expect_true(methods::validObject(a))
  as_ <- suppressWarnings(projection_matrix(m, loc))
  at <- suppressWarnings(projection_matrix(years, time))
  expect_equal(dim(a), c(5L, 4L * nrow(m$vertices)))
  for (i in 1:5) {
    expect_equal(dense(a[i, , drop = FALSE]), kronecker(dense(at[i, , drop = FALSE]),
                                                        dense(as_[i, , drop = FALSE])))
  }
  expect_equal(outside_locations(a), c(FALSE, FALSE, TRUE, TRUE, FALSE))
  expect_equal(outside_locations(a[3:4, ]), c(TRUE, TRUE))
})

test_that("a space-time projection reproduces g(t) h(s) for linear g and h exactly", {
  m <- mesh_polygon(cbind(c(0, 3, 3, 0), c(0, 0, 2, 2)), max_area = 0.2)
  set.seed(4)
  loc <- cbind(runif(50, 0, 3), runif(50, 0, 2))
  time <- runif(50, 0, 10)
  g <- function(t) 2 - 0.3 * t
  h <- function(x, y) 1 + x - 2 * y
  for (mesh_time in list(mesh_1d(c(0, 1, 4, 6, 10)), mesh_1d(c(0, 2.5, 10, 7), degree = 2))) {
    a <- spacetime_projection(m, loc, time, mesh_time)
    # coefficients of g: its values at the nodes (B-spline coefficients of a
    # linear function are its values at the Greville points)
    u <- as.vector(kronecker(g(mesh_time$nodes), h(m$vertices[, 1], m$vertices[, 2])))
    expect_equal(as.vector(a %*% u), g(time) * h(loc[, 1], loc[, 2]), tolerance = 1e-13)
  }
  # a single time for all locations
  years <- mesh_1d(1:3)
  expect_equal(dense(spacetime_projection(m, loc[1:3, ], 2, years)),
               dense(spacetime_projection(m, loc[1:3, ], c(2, 2, 2), years)))
})

test_that("a space-time projection takes Date times on a mesh of Dates", {
  m <- st_mesh()
  days <- as.Date(c("2021-01-01", "2021-04-01", "2021-07-01"))
  tm <- mesh_1d(days)
  loc <- rbind(c(0.2, 0.3), c(0.5, 0.5))
  when <- as.Date(c("2021-02-15", "2021-06-30"))
  expect_equal(dense(spacetime_projection(m, loc, when, tm)), dense(spacetime_projection(m, loc, as.numeric(when), tm)))
  expect_error(spacetime_projection(m, loc, when, mesh_1d(as.numeric(days))),
               "`time` holds Date values but `mesh_time` was built from plain numbers", fixed = TRUE)
})

test_that("space-time projection arguments are checked", {
  m <- st_mesh()
  years <- mesh_1d(1:3)
  cases <- list(
    list(quote(spacetime_projection(m, rbind(c(0, 0), c(1, 1)), 1:3, years)),
         "`time` must have one value per location (2) or a single value; it has 3."),
    list(quote(spacetime_projection(m, rbind(c(0, 0)), NA_real_, years)),
         "`time` has a missing or non-finite value at position 1."),
    list(quote(spacetime_projection(m, rbind(c(0, 0)), 1, m)),
         "`mesh_time` must be a one-dimensional mesh from mesh_1d(), not an object of class korvane_mesh.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
