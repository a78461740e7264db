# The native projection of a one-dimensional mesh (cpp_projection_1d): the
# transpose's compressed columns and the outside flags, its edge cases, its
# arithmetic against the R basis, and its argument checks.

projection_1d_rows <- function(knots, degree, boundary, values) {
  cpp_projection_1d(as.double(values), as.double(knots), as.integer(degree), boundary)
}

test_that("edge cases give the exact columns, weights and flags", {
  cases <- list(
    # on the last knot: the last interval, its left function's weight 0 left out
    list(knots = 0:3, degree = 1, boundary = "free", values = 3,
         want = list(p = c(0L, 1L), i = 3L, x = 1, outside = FALSE)),
    # beyond both ends: clamped and flagged
    list(knots = 0:3, degree = 1, boundary = "free", values = c(-1, 7),
         want = list(p = c(0L, 1L, 2L), i = c(0L, 3L), x = c(1, 1), outside = c(TRUE, TRUE))),
    list(knots = c(0, 2, 5), degree = 0, boundary = "free", values = c(2, 5, 9),
         want = list(p = 0:3, i = c(1L, 1L, 1L), x = c(1, 1, 1), outside = c(FALSE, FALSE, TRUE))),
    # Dirichlet: the end functions dropped, nothing left at an end
    list(knots = 0:3, degree = 1, boundary = "dirichlet", values = c(0, 0.5, 3),
         want = list(p = c(0L, 0L, 1L, 1L), i = 0L, x = 0.5, outside = c(FALSE, FALSE, FALSE))),
    list(knots = 0:2, degree = 2, boundary = "dirichlet", values = c(0, 2),
         want = list(p = c(0L, 0L, 0L), i = integer(), x = double(), outside = c(FALSE, FALSE))),
    # cyclic: the last interval wraps onto the first column, columns ascending
    list(knots = 0:3, degree = 1, boundary = "cyclic", values = 2.25,
         want = list(p = c(0L, 2L), i = c(0L, 2L), x = c(0.25, 0.75), outside = FALSE)),
    # the smallest cyclic meshes: functions sharing a column summed, in basis order
    list(knots = c(0, 3), degree = 1, boundary = "cyclic", values = 1,
         want = list(p = c(0L, 1L), i = 0L, x = (3 - 1) / 3 + (1 - 0) / 3, outside = FALSE)),
    list(knots = c(0, 1, 2), degree = 2, boundary = "cyclic", values = 0.5,
         want = list(p = c(0L, 2L), i = c(0L, 1L), x = c(0.125 + 0.125, 0.75), outside = FALSE)),
    # a cyclic value past the end (not wrapped by the caller): the last interval, not flagged
    list(knots = 0:2, degree = 1, boundary = "cyclic", values = 2,
         want = list(p = c(0L, 1L), i = 0L, x = 1, outside = FALSE)),
    list(knots = 0:2, degree = 2, boundary = "free", values = double(),
         want = list(p = 0L, i = integer(), x = double(), outside = logical()))
  )
  for (case in cases) {
    got <- projection_1d_rows(case$knots, case$degree, case$boundary, case$values)
    expect_identical(got, case$want,
                     label = sprintf("%s, degree %d at %s", case$boundary, case$degree,
                                     paste(case$values, collapse = " ")))
  }
})

test_that("the weights are the R basis's arithmetic, bit for bit", {
  set.seed(3)
  knots <- sort(c(0, runif(9, 0, 10), 10))
  x <- c(runif(200, 0, 10), knots)
  j <- findInterval(x, knots, rightmost.closed = TRUE, all.inside = TRUE)
  # degree 2: the B-splines of quadratic_basis(), which the matrices use
  m2 <- mesh_1d(knots, degree = 2)
  got <- projection_1d_rows(knots, 2, "free", x)
  want <- quadratic_basis(m2, x, j)$value
  cols <- cbind(j, j + 1L, j + 2L) - 1L
  keep <- t(want != 0)
  expect_identical(got$x, t(want)[keep])
  expect_identical(got$i, t(cols)[keep])
  # degree 1: the hat functions
  got <- projection_1d_rows(knots, 1, "free", x)
  lo <- knots[j]
  hi <- knots[j + 1L]
  want <- cbind((hi - x) / (hi - lo), (x - lo) / (hi - lo))
  keep <- t(want != 0)
  expect_identical(got$x, t(want)[keep])
  expect_identical(got$i, t(cbind(j, j + 1L) - 1L)[keep])
})

test_that("bad arguments stop with messages naming them", {
  cases <- list(
    list(quote(projection_1d_rows(0:3, 3, "free", 1)), "degree must be 0, 1 or 2"),
    list(quote(cpp_projection_1d(1, c(0, 1), NA_integer_, "free")), "degree must be 0, 1 or 2"),
    list(quote(projection_1d_rows(0:3, 1, "periodic", 1)),
         "boundary must be \"free\", \"dirichlet\" or \"cyclic\", not \"periodic\""),
    list(quote(projection_1d_rows(1, 1, "free", 1)), "knots must hold at least 2 values, not 1"),
    list(quote(projection_1d_rows(c(0, 2, 1), 1, "free", 1)),
         "knots must be finite and increasing; knots[3] is 1"),
    list(quote(projection_1d_rows(c(0, 1, 1), 1, "free", 1)),
         "knots must be finite and increasing; knots[3] is 1"),
    list(quote(projection_1d_rows(c(0, Inf), 1, "free", 1)),
         "knots must be finite and increasing; knots[2] is inf"),
    list(quote(projection_1d_rows(c(0, 1), 1, "dirichlet", 1)),
         "knots must hold at least 3 values for linear elements that vanish at both ends"),
    list(quote(projection_1d_rows(0:3, 1, "free", c(1, NaN))), "values[2] is nan; values must be finite"),
    list(quote(cpp_projection_1d(1, c(0, 1), 1L, 1)), "Expecting a single string value")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
