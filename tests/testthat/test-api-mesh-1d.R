# One-dimensional meshes: the mesh object, its finite-element matrices and
# projection, and the one-dimensional SPDE parameters.

dense <- function(m) unname(as.matrix(m))

# Quadratic B-splines on the open knot vector (end knots three times),
# written out by the Cox-de Boor recursion: value and derivative of basis
# function i at x.
bspline2 <- function(knots, i, x) {
  k <- length(knots)
  ext <- c(knots[1], knots[1], knots, knots[k], knots[k])
  ratio <- function(a, b) if (b > 0) a / b else 0 * a
  b0 <- function(j, x) as.numeric(ext[j] <= x & x < ext[j + 1])
  b1 <- function(j, x) ratio(x - ext[j], ext[j + 1] - ext[j]) * b0(j, x) +
    ratio(ext[j + 2] - x, ext[j + 2] - ext[j + 1]) * b0(j + 1, x)
  value <- ratio(x - ext[i], ext[i + 2] - ext[i]) * b1(i, x) +
    ratio(ext[i + 3] - x, ext[i + 3] - ext[i + 1]) * b1(i + 1, x)
  slope <- 2 * ratio(1, ext[i + 2] - ext[i]) * b1(i, x) -
    2 * ratio(1, ext[i + 3] - ext[i + 1]) * b1(i + 1, x)
  list(value = value, slope = slope)
}

# Mass and stiffness of those B-splines by adaptive quadrature, interval by
# interval.
bspline2_quadrature <- function(knots) {
  n <- length(knots) + 1
  c1 <- g1 <- matrix(0, n, n)
  for (i in seq_len(n)) for (j in seq_len(n)) for (e in seq_len(length(knots) - 1)) {
    lo <- knots[e]
    hi <- knots[e + 1]
    c1[i, j] <- c1[i, j] + integrate(function(x) bspline2(knots, i, x)$value *
                                       bspline2(knots, j, x)$value, lo, hi, rel.tol = 1e-12)$value
    g1[i, j] <- g1[i, j] + integrate(function(x) bspline2(knots, i, x)$slope *
                                       bspline2(knots, j, x)$slope, lo, hi, rel.tol = 1e-12)$value
  }
  list(c1 = c1, g1 = g1)
}

# Linear elements by their closed form, interval by interval.
linear_closed_form <- function(knots) {
  n <- length(knots)
  c1 <- g1 <- matrix(0, n, n)
  for (e in seq_len(n - 1)) {
    h <- knots[e + 1] - knots[e]
    idx <- c(e, e + 1)
    c1[idx, idx] <- c1[idx, idx] + h / 6 * matrix(c(2, 1, 1, 2), 2)
    g1[idx, idx] <- g1[idx, idx] + 1 / h * matrix(c(1, -1, -1, 1), 2)
  }
  list(c1 = c1, g1 = g1)
}

circulant <- function(n, first) {
  out <- matrix(0, n, n)
  for (d in seq_along(first) - 1) {
    for (i in seq_len(n)) {
      out[i, (i - 1 + d) %% n + 1] <- first[d + 1]
      out[i, (i - 1 - d) %% n + 1] <- first[d + 1]
    }
  }
  out
}

uniform <- c(0, 0.5, 1, 1.5, 2, 2.5, 3)
uneven <- c(0, 0.3, 1, 1.1, 2.5, 4, 4.2)

test_that("a 1-D mesh sorts and de-duplicates its knots and counts its basis functions", {
  m <- mesh_1d(c(3, 1, 2, 1, 5))
  expect_s3_class(m, "korvane_mesh_1d")
  expect_equal(m$knots, c(1, 2, 3, 5))
  expect_equal(m$interval, c(1, 5))
  cases <- data.frame(
    boundary = rep(c("free", "dirichlet", "cyclic"), each = 3),
    degree = rep(0:2, 3),
    n = c(3, 4, 5, 3, 2, 3, 3, 3, 3)
  )
  for (r in seq_len(nrow(cases))) {
    m <- mesh_1d(c(1, 2, 3, 5), boundary = cases$boundary[r], degree = cases$degree[r])
    label <- paste(cases$boundary[r], cases$degree[r])
    expect_equal(m$n, cases$n[r], label = label)
    expect_length(m$nodes, m$n)
    expect_true(all(m$nodes >= 1 & m$nodes <= 5), label = label)
  }
  expect_equal(mesh_1d(c(0, 365, 100), boundary = "cyclic")$period, 365)
  expect_equal(mesh_1d(1:4, degree = 2)$nodes, c(1, 1.5, 2.5, 3.5, 4))
})

test_that("print, summary and plot describe a 1-D mesh", {
  m <- mesh_1d(seq(0, 360, by = 30), boundary = "cyclic", degree = 2)
  expect_output(print(m), "13 knots on \\[0, 360\\], quadratic B-spline basis \\(12 functions\\), cyclic boundary \\(period 360\\)")
  s <- summary(m)
  expect_equal(s$spacing[["max"]], 30)
  expect_output(print(s), "basis functions: 12")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  expect_identical(plot(mesh_1d(c(0, 1, 3), degree = 2)), mesh_1d(c(0, 1, 3), degree = 2))
})

test_that("bad knots and options stop with messages naming the argument", {
  cases <- list(
    list(quote(mesh_1d(1)), "`knots` must hold at least two distinct values; it holds 1."),
    list(quote(mesh_1d(c(2, 2, 2))), "`knots` must hold at least two distinct values; it holds 1."),
    list(quote(mesh_1d(c(0, 1), boundary = "dirichlet")),
         "`knots` must hold at least three distinct values for linear elements that vanish at both ends; it holds 2."),
    list(quote(mesh_1d(c(0, NA, 2))), "`knots` has a missing or non-finite value at position 2."),
    list(quote(mesh_1d(c(0, 1, 2, Inf))), "`knots` has a missing or non-finite value at position 4."),
    list(quote(mesh_1d(c("a", "b"))), "`knots` must be a numeric vector, not an object of class character."),
    list(quote(mesh_1d(matrix(1:4, 2))), "`knots` must be a numeric vector, not an integer matrix."),
    list(quote(mesh_1d(1:3, boundary = "open")), "`boundary` must be one of \"free\", \"dirichlet\", \"cyclic\"."),
    list(quote(mesh_1d(1:3, degree = 3)), "`degree` must be 0, 1 or 2."),
    list(quote(mesh_1d(1:3, degree = 0.5)), "`degree` must be 0, 1 or 2."),
    list(quote(projection_matrix(mesh_1d(1:3), c(1, NaN))),
         "`locations` has a missing or non-finite value at position 2."),
    list(quote(spde_parameters(range = 1, dimension = 3)), "`dimension` must be 1 or 2.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("linear elements match the closed form on uniform and uneven knots", {
  for (knots in list(uniform, uneven)) {
    fem <- fem_matrices(mesh_1d(knots))
    ref <- linear_closed_form(knots)
    expect_s4_class(fem$c1, "dgCMatrix")
    expect_equal(dense(fem$c1), ref$c1, tolerance = 1e-14)
    expect_equal(dense(fem$g1), ref$g1, tolerance = 1e-14)
    expect_equal(Matrix::diag(fem$c0), rowSums(ref$c1), tolerance = 1e-14)
    expect_equal(dense(fem$g2), ref$g1 %*% diag(1 / rowSums(ref$c1)) %*% ref$g1, tolerance = 1e-12)
    expect_identical(fem$dimension, 1L)
  }
})

test_that("quadratic B-spline matrices match numerical quadrature", {
  for (knots in list(uniform, uneven)) {
    fem <- fem_matrices(mesh_1d(knots, degree = 2))
    ref <- bspline2_quadrature(knots)
    expect_equal(dense(fem$c1), ref$c1, tolerance = 1e-10)
    expect_equal(dense(fem$g1), ref$g1, tolerance = 1e-10)
  }
})

test_that("piecewise constants: interval lengths as mass, midpoint differences as stiffness", {
  fem <- fem_matrices(mesh_1d(uneven, degree = 0))
  h <- diff(uneven)
  expect_equal(dense(fem$c1), diag(h))
  d <- (h[-1] + h[-length(h)]) / 2
  g <- matrix(0, length(h), length(h))
  for (e in seq_along(d)) g[e + 0:1, e + 0:1] <- g[e + 0:1, e + 0:1] + matrix(c(1, -1, -1, 1), 2) / d[e]
  expect_equal(dense(fem$g1), g, tolerance = 1e-14)
})

test_that("boundary rules: Dirichlet removes the end functions, cyclic wraps", {
  for (degree in 1:2) {
    free <- fem_matrices(mesh_1d(uneven, degree = degree))
    zero <- fem_matrices(mesh_1d(uneven, degree = degree, boundary = "dirichlet"))
    inner <- 2:(nrow(free$c1) - 1)
    expect_equal(dense(zero$c1), dense(free$c1)[inner, inner], label = paste("c1", degree))
    expect_equal(dense(zero$g1), dense(free$g1)[inner, inner], label = paste("g1", degree))
  }
  # degree 0: the end intervals are tied to 0 half an interval away
  free <- fem_matrices(mesh_1d(uneven, degree = 0))
  zero <- fem_matrices(mesh_1d(uneven, degree = 0, boundary = "dirichlet"))
  h <- diff(uneven)
  expect_equal(dense(zero$g1) - dense(free$g1), diag(c(2 / h[1], rep(0, 4), 2 / h[6])))

  # cyclic on uniform knots: circulant matrices (6 intervals of h = 0.5)
  h <- 0.5
  expected <- list(
    list(degree = 0, c1 = c(h), g1 = c(2, -1) / h),
    list(degree = 1, c1 = h * c(2 / 3, 1 / 6), g1 = c(2, -1) / h),
    list(degree = 2, c1 = h * c(11 / 20, 13 / 60, 1 / 120), g1 = c(1, -1 / 3, -1 / 6) / h)
  )
  for (e in expected) {
    fem <- fem_matrices(mesh_1d(uniform, boundary = "cyclic", degree = e$degree))
    expect_equal(dense(fem$c1), circulant(6, e$c1), tolerance = 1e-14, label = paste("c1", e$degree))
    expect_equal(dense(fem$g1), circulant(6, e$g1), tolerance = 1e-14, label = paste("g1", e$degree))
  }
  # uneven cyclic knots: linear elements are the free ones with the ends joined
  free <- linear_closed_form(uneven)
  join <- function(m) {
    n <- nrow(m)
    m[1, ] <- m[1, ] + m[n, ]
    m[, 1] <- m[, 1] + m[, n]
    m[-n, -n]
  }
  cyc <- fem_matrices(mesh_1d(uneven, boundary = "cyclic"))
  expect_equal(dense(cyc$c1), join(free$c1), tolerance = 1e-14)
  expect_equal(dense(cyc$g1), join(free$g1), tolerance = 1e-14)
})

test_that("projection reproduces polynomials up to the degree inside the interval", {
  x <- c(uneven, seq(0, 4.2, length.out = 37), 0.3 + 1e-9)
  k <- length(uneven)
  # degree 0: constants; degree 1: linear functions from their knot values;
  # degree 2: x and x^2 from their B-spline coefficients (blossoms)
  a0 <- projection_matrix(mesh_1d(uneven, degree = 0), x)
  expect_equal(as.vector(a0 %*% rep(3, k - 1)), rep(3, length(x)))
  a1 <- projection_matrix(mesh_1d(uneven), x)
  expect_equal(as.vector(a1 %*% (2 - 3 * uneven)), 2 - 3 * x, tolerance = 1e-14)
  m2 <- mesh_1d(uneven, degree = 2)
  a2 <- projection_matrix(m2, x)
  ext <- c(0, 0, uneven, 4.2, 4.2)
  inner <- seq_len(k + 1)
  expect_equal(as.vector(a2 %*% rep(1, k + 1)), rep(1, length(x)), tolerance = 1e-14)
  expect_equal(as.vector(a2 %*% m2$nodes), x, tolerance = 1e-14)
  expect_equal(as.vector(a2 %*% (ext[inner + 1] * ext[inner + 2])), x^2, tolerance = 1e-13)
  # and the rows agree with the B-splines written out
  for (i in inner) {
    expect_equal(as.vector(a2[x < 4.2, i]), bspline2(uneven, i, x[x < 4.2])$value,
                 tolerance = 1e-14)
  }
  expect_false(any(outside_locations(a2)))
})

test_that("values outside take the nearest end and are flagged; cyclic ones wrap", {
  x <- c(-5, 0, 2, 4.2, 9)
  # away from the knots, where piecewise constants jump
  between <- c(-5.05, 0.2, 2, 3.3, 9.1)
  for (degree in 0:2) {
    m <- mesh_1d(uneven, degree = degree)
    expect_warning(a <- projection_matrix(m, x),
                   "2 of 5 rows of `locations` (40%) lie outside the mesh; each takes the nearest end of the interval [0, 4.2]",
                   fixed = TRUE)
    expect_equal(outside_locations(a), c(TRUE, FALSE, FALSE, FALSE, TRUE))
    expect_equal(dense(a[c(1, 5), ]), dense(projection_matrix(m, c(0, 4.2))))
    cyc <- mesh_1d(uneven, degree = degree, boundary = "cyclic")
    a <- projection_matrix(cyc, c(between, between + 4.2, between - 3 * 4.2))
    expect_false(any(outside_locations(a)))
    expect_equal(dense(a[6:10, ]), dense(a[1:5, ]), tolerance = 1e-12)
    expect_equal(dense(a[11:15, ]), dense(a[1:5, ]), tolerance = 1e-12)
    expect_equal(Matrix::rowSums(a), rep(1, 15), tolerance = 1e-14)
    # the last knot is the first one again
    expect_equal(dense(projection_matrix(cyc, 4.2)), dense(projection_matrix(cyc, 0)))
  }
  # Dirichlet: zero at (and beyond) both ends
  zero <- suppressWarnings(projection_matrix(mesh_1d(uneven, boundary = "dirichlet", degree = 2), x))
  expect_equal(Matrix::rowSums(zero)[c(1, 2, 4, 5)], c(0, 0, 0, 0))
})

test_that("the 1-D SPDE has the range and standard deviation asked for", {
  expect_equal(spde_parameters(range = 2, sigma = 3, dimension = 1)[["kappa"]], sqrt(12) / 2)
  p <- spde_parameters(range = 2, sigma = 3, dimension = 1)
  expect_equal(1 / (4 * p[["kappa"]]^3 * p[["tau"]]^2), 9)
  expect_equal(spde_parameters(kappa = p[["kappa"]], tau = p[["tau"]], dimension = 1), p)
  # planar parameters unchanged
  expect_identical(spde_parameters(range = 2, sigma = 3),
                   c(kappa = sqrt(8) / 2, tau = 1 / (sqrt(4 * pi) * (sqrt(8) / 2) * 3),
                     range = 2, sigma = 3))

  m <- mesh_1d(seq(0, 200, by = 0.5))
  q <- spde_precision(fem_matrices(m), range = 10, sigma = 2)
  mid <- which(m$nodes == 100)
  e <- numeric(m$n)
  e[mid] <- 1
  column <- as.vector(Matrix::solve(q, e))
  expect_equal(column[mid], 4, tolerance = 0.02)
  # Matérn 3/2 correlation at the practical range: (1 + sqrt(12)) exp(-sqrt(12))
  expect_equal(column[mid + 20] / column[mid], (1 + sqrt(12)) * exp(-sqrt(12)), tolerance = 0.05)
})

test_that("Date and POSIXct knots and values count days and seconds", {
  days <- as.Date(c("2021-03-01", "2021-06-01", "2021-09-01", "2021-12-01"))
  m <- mesh_1d(days)
  expect_identical(m$knots, as.numeric(days))
  expect_identical(m$time_class, "Date")
  expect_null(mesh_1d(as.numeric(days))$time_class)
  noon <- as.POSIXct("2021-07-14 12:00", tz = "UTC")
  # a date-time on a mesh of Dates is a fraction of a day; a Date on a mesh of date-times its midnight
  expect_equal(dense(projection_matrix(m, noon)), dense(projection_matrix(m, as.numeric(as.Date("2021-07-14")) + 0.5)))
  secs <- mesh_1d(as.POSIXct(days, tz = "UTC"))
  expect_identical(secs$knots, as.numeric(days) * 86400)
  expect_equal(dense(projection_matrix(secs, as.Date("2021-07-14"))),
               dense(projection_matrix(secs, as.numeric(as.Date("2021-07-14")) * 86400)))
  expect_error(projection_matrix(mesh_1d(1:3), days),
               "`locations` holds Date values but `mesh` was built from plain numbers", fixed = TRUE)
  expect_error(fem_matrices(mesh_1d(0:5), triangles = "a"), "`triangles` selects triangles of planar and surface meshes")
})

test_that("1-D matrices at extreme knot scales are the unit ones scaled exactly, or an error", {
  base <- fem_matrices(mesh_1d(c(0, 1, 3, 4, 7), degree = 2))
  for (e in c(-300, -200, 200, 300)) {
    f <- fem_matrices(mesh_1d(c(0, 1, 3, 4, 7) * 2^e, degree = 2))
    for (name in c("c0", "c1", "g1", "g2")) {
      power <- c(c0 = 1, c1 = 1, g1 = -1, g2 = -3)[[name]] * e
      expect_identical(f[[name]]@x, base[[name]]@x * 2^(power %/% 2) * 2^(power - power %/% 2),
                       label = sprintf("%s at 2^%d", name, e))
    }
  }
  expect_error(fem_matrices(mesh_1d(c(0, 1, 3, 4, 7) * 1e-160)), "puts `g2` beyond the range of doubles")
  expect_error(fem_matrices(mesh_1d(c(0, 1, 3, 4, 7) * 1e200)), "puts `g2` beyond the range of doubles")
})
