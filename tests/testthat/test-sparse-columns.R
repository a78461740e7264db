# Compressed columns built in C++: triplets summed in order, the linear
# elements assembled straight into columns, and c0 and g2 derived from them.

as_dgc <- function(slots, n) korvane:::csc_matrix(slots$p, slots$i, slots$x, n, n)

# A Delaunay mesh with a vertex no triangle uses, a flat triangle and one
# that repeats a vertex (both left out by the kernel).
odd_mesh <- function(seed) {
  set.seed(seed)
  m <- mesh_points(matrix(runif(120), ncol = 2))
  v <- rbind(m$vertices, c(5, 5), c(6, 6), c(7, 7))
  nv <- nrow(v)
  t <- rbind(m$triangles, c(nv - 2L, nv - 1L, nv), c(1L, 1L, 2L))
  list(v = v, t = t)
}

test_that("triplets are summed in triplet order, bit for bit as Matrix sums them", {
  set.seed(1)
  m <- 3000
  i <- sample(0:29, m, TRUE)
  j <- sample(0:19, m, TRUE)
  # magnitudes far apart, so that a sum in another order would differ
  x <- rnorm(m) * 10^sample(-8:8, m, TRUE)
  x[i == 3 & j == 4] <- -0
  ref <- Matrix::sparseMatrix(i = i + 1L, j = j + 1L, x = x, dims = c(30, 20), repr = "C")
  res <- cpp_triplets_csc(i, j, list(x, 2 * x), 30L, 20L)
  expect_identical(res$p, ref@p)
  expect_identical(res$i, ref@i)
  expect_identical(res$x[[1]], ref@x)
  expect_identical(res$x[[2]], 2 * ref@x)
  empty <- cpp_triplets_csc(integer(), integer(), list(numeric()), 3L, 2L)
  expect_identical(empty$p, c(0L, 0L, 0L))
  expect_length(empty$i, 0)
})

test_that("unusable triplets stop with a message naming the entry", {
  cases <- list(
    list(c(0L, 3L), c(0L, 0L), list(c(1, 1)), "i\\[2\\] holds row 3; rows must lie in 0..2"),
    list(c(0L, NA), c(0L, 0L), list(c(1, 1)), "i\\[2\\] holds row NA"),
    list(c(0L, 1L), c(-1L, 0L), list(c(1, 1)), "j\\[1\\] holds column -1; columns must lie in 0..1"),
    list(c(0L, 1L), 0L, list(c(1, 1)), "i and j must have the same length"),
    list(c(0L, 1L), c(0L, 1L), list(1), "values\\[\\[1\\]\\] must have 2 entries"),
    list(c(0L, 1L), c(0L, 1L), list(1:2), "values\\[\\[1\\]\\] must be a double vector")
  )
  for (case in cases) {
    expect_error(cpp_triplets_csc(case[[1]], case[[2]], case[[3]], 3L, 2L), case[[4]])
  }
})

test_that("linear elements assembled into columns equal their triplets summed, serial or parallel", {
  for (seed in 1:3) {
    m <- odd_mesh(seed)
    n <- nrow(m$v)
    trip <- cpp_fem_matrices(m$v, m$t)
    c1 <- sparse_sum(trip$C_i, trip$C_j, trip$C_x, n)
    g1 <- sparse_sum(trip$G_i, trip$G_j, trip$G_x, n)
    serial <- cpp_fem_matrices_csc(m$v, m$t, 0L, FALSE)
    parallel <- cpp_fem_matrices_csc(m$v, m$t, 0L, TRUE)
    expect_identical(parallel, serial)
    expect_identical(as_dgc(serial$c1, n), c1)
    expect_identical(as_dgc(serial$g1, n), g1)
    lumped <- Matrix::rowSums(c1)
    expect_identical(serial$c0$x, lumped)
    expect_identical(serial$c0$i, seq_len(n) - 1L)
    g2 <- Matrix::crossprod(g1, Matrix::Diagonal(n, ifelse(lumped > 0, 1 / lumped, 0)) %*% g1)
    g2 <- methods::as(g2, "generalMatrix")
    expect_identical(serial$g2$p, g2@p)
    expect_identical(serial$g2$i, g2@i)
    expect_equal(serial$g2$x, g2@x, tolerance = 1e-15)
    # the vertices that no kept triangle uses have empty columns
    expect_identical(diff(serial$c1$p)[n - 2:0], c(0L, 0L, 0L))
    # read in units of 2^3, the mass scaled back by 2^6, exactly
    scaled <- cpp_fem_matrices_csc(m$v * 8, m$t, 3L, TRUE)
    expect_identical(scaled$g1, serial$g1)
    expect_identical(scaled$c1$x, serial$c1$x * 64)
    expect_identical(scaled$g2$x, serial$g2$x / 64)
  }
})

test_that("vertices read in units of 2^k are those of the copy divided by 2^k, bit for bit", {
  m <- odd_mesh(4)
  # coordinates that fall to rounded subnormals once divided by 2^60, and a
  # triangle whose area is above the 1e-15 threshold only in the units read
  v <- m$v * 2^60
  v[1:4, ] <- c(1.2345678e-300, -3.3e-299, 7e-310, 5e-324, 4.4e-301, 9.9e-300, -1e-308, 3e-299)
  nv <- nrow(v)
  v <- rbind(v, c(0, 0), c(2^20, 0), c(0, 2^20))
  t <- rbind(m$t, nv + 1:3)
  copy <- cpp_fem_matrices_csc(v * 2^-60, t, 0L, FALSE)
  for (parallel in c(FALSE, TRUE)) {
    read <- cpp_fem_matrices_csc(v, t, 60L, parallel)
    expect_identical(read$g1, copy$g1)
    expect_identical(read$c1$p, copy$c1$p)
    expect_identical(read$c1$i, copy$c1$i)
    expect_identical(read$c1$x, copy$c1$x * 2^120)
    expect_identical(read$c0$x, copy$c0$x * 2^120)
  }
  expect_identical(diff(copy$c1$p)[nv + 1:3], c(0L, 0L, 0L))
  expect_identical(diff(cpp_fem_matrices_csc(v, t, 0L, FALSE)$c1$p)[nv + 1:3], c(3L, 3L, 3L))
})

test_that("the assembly into columns stops on vertex numbers it cannot use", {
  v <- rbind(c(0, 0), c(1, 0), c(0, 1))
  cases <- list(
    list(matrix(c(1L, 2L, 4L), 1), "triangles: row 1 holds vertex number 4; vertex numbers must lie in 1..3"),
    list(matrix(c(1L, NA, 3L), 1), "row 1 holds vertex number NA"),
    list(matrix(1:2, 1), "triangles must have at least 3 columns")
  )
  for (case in cases) {
    expect_error(cpp_fem_matrices_csc(v, case[[1]], 0L, FALSE), case[[2]])
    expect_error(cpp_fem_matrices_csc(v, case[[1]], 0L, TRUE), case[[2]])
  }
  for (k in c(NA_integer_, 1023L, -1023L)) {
    expect_error(cpp_fem_matrices_csc(v, matrix(1:3, 1), k, FALSE), "unit_exponent must be an integer in -1022..1022")
  }
})

test_that("the anisotropic column routine checks H's shape and tells which triangles it kept", {
  v <- rbind(c(0, 0), c(1, 0), c(0, 1), c(2, 0))
  t <- rbind(1:3, c(1L, 2L, 4L), c(2L, 4L, 3L)) # the second lies on a line
  h <- matrix(c(2, 0.5, 1), 3, 3, byrow = TRUE)
  for (parallel in c(FALSE, TRUE)) {
    res <- cpp_fem_matrices_anisotropic_csc(v, t, 0L, parallel, h)
    expect_identical(res$kept, c(TRUE, FALSE, TRUE))
    expect_identical(res[1:4], cpp_fem_matrices_anisotropic_csc(v, t, 0L, parallel, h[1, , drop = FALSE])[1:4])
    expect_identical(res$c1, cpp_fem_matrices_csc(v, t, 0L, parallel)$c1)
  }
  cases <- list(
    list(matrix(1, 3, 2), "anisotropy must be a matrix of 3 columns and 1 or 3 rows, not 3 x 2"),
    list(matrix(1, 2, 3), "anisotropy must be a matrix of 3 columns and 1 or 3 rows, not 2 x 3"),
    list(matrix(1, 0, 3), "not 0 x 3")
  )
  for (case in cases) {
    expect_error(cpp_fem_matrices_anisotropic_csc(v, t, 0L, FALSE, case[[1]]), case[[2]])
  }
  expect_error(cpp_fem_matrices_anisotropic_csc(v, t + 1L, 0L, FALSE, h), "vertex numbers must lie in 1..4")
})

test_that("c0 and g2 from columns check the columns they are given", {
  good <- list(p = c(0L, 1L, 2L), i = c(0L, 1L), x = c(1, 1))
  cases <- list(
    list(list(p = c(0L, 1L), i = 0L, x = 1), "c1\\$p must hold 3 column starts"),
    list(list(p = c(0L, 2L, 1L), i = c(0L, 1L), x = c(1, 1)), "must not decrease"),
    list(list(p = c(0L, 1L, 3L), i = c(0L, 1L), x = c(1, 1)), "more than \\$i or \\$x holds"),
    list(list(p = c(0L, 1L, 2L), i = c(0L, 2L), x = c(1, 1)), "c1\\$i\\[2\\] holds row 2"),
    list(list(p = c(0, 1, 2), i = c(0L, 1L), x = c(1, 1)), "integer p and i and double x")
  )
  for (case in cases) {
    expect_error(cpp_fem_second_order(case[[1]], good, 2L), case[[2]])
  }
  res <- cpp_fem_second_order(good, good, 2L)
  expect_identical(res$g2, list(p = c(0L, 1L, 2L), i = c(0L, 1L), x = c(1, 1)))
})
