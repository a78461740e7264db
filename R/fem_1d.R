# Finite-element matrices and projection of one-dimensional meshes. The
# basis functions of an interval are numbered in the extended numbering of
# the free boundary (degree 0: K - 1 of them, degree 1: K, degree 2: K + 1
# for K knots); basis_index() maps them to the mesh's columns.

# Columns of the extended basis functions `idx`: wrapped when cyclic, the
# first and last dropped (NA) under the Dirichlet rule.
basis_index <- function(mesh, idx) {
  k <- length(mesh$knots)
  n_ext <- k - 1L + mesh$degree
  switch(mesh$boundary,
    free = idx,
    cyclic = (idx - 1L) %% (k - 1L) + 1L,
    dirichlet = if (mesh$degree == 0) idx else {
      out <- idx - 1L
      out[idx == 1L | idx == n_ext] <- NA_integer_
      out
    })
}

# Values and first derivatives at x of the three quadratic B-splines that are
# not zero on interval j (x in knots[j] .. knots[j + 1]): matrices with one
# row per value of x, columns for the extended basis functions j, j + 1 and
# j + 2. By the Cox-de Boor recursion on the extended knots: interval j is
# ext[j + 2] .. ext[j + 3]. The projection (src/projection_1d.cpp) computes
# the values with the same arithmetic.
quadratic_basis <- function(mesh, x, j) {
  ext <- extended_knots(mesh)
  t0 <- ext[j + 1L]
  t1 <- ext[j + 2L]
  t2 <- ext[j + 3L]
  t3 <- ext[j + 4L]
  a <- (t2 - x) / (t2 - t1) / (t2 - t0)
  b <- (x - t1) / (t2 - t1) / (t3 - t1)
  list(value = cbind((t2 - x) * a, (x - t0) * a + (t3 - x) * b, (x - t1) * b),
       slope = cbind(-2 * a, 2 * a - 2 * b, 2 * b))
}

# Mass and stiffness triplets of the mesh's basis, element by element in
# the extended numbering (1-based).
fem_triplets_1d <- function(mesh) {
  t <- mesh$knots
  k <- length(t)
  h <- diff(t)
  e <- seq_len(k - 1L)
  if (mesh$degree == 0) return(fem_triplets_constant(mesh, h))
  if (mesh$degree == 1) {
    # c1 = h/6 [2 1; 1 2], g1 = 1/h [1 -1; -1 1] on each interval
    rows <- cbind(e, e + 1L, e, e + 1L)
    cols <- cbind(e, e, e + 1L, e + 1L)
    cx <- h / 6 * matrix(c(2, 1, 1, 2), k - 1L, 4, byrow = TRUE)
    gx <- 1 / h * matrix(c(1, -1, -1, 1), k - 1L, 4, byrow = TRUE)
  } else {
    # Three-point Gauss-Legendre rule: exact for the products of quadratics
    # (mass) and of their linear derivatives (stiffness).
    g <- c(-sqrt(3 / 5), 0, sqrt(3 / 5))
    w <- c(5, 8, 5) / 9
    cx <- gx <- matrix(0, k - 1L, 9)
    for (q in 1:3) {
      x <- t[e] + (g[q] + 1) / 2 * h
      b <- quadratic_basis(mesh, x, e)
      for (r in 1:3) for (s in 1:3) {
        cx[, (s - 1L) * 3L + r] <- cx[, (s - 1L) * 3L + r] + w[q] * h / 2 * b$value[, r] * b$value[, s]
        gx[, (s - 1L) * 3L + r] <- gx[, (s - 1L) * 3L + r] + w[q] * h / 2 * b$slope[, r] * b$slope[, s]
      }
    }
    rows <- cbind(e, e + 1L, e + 2L)[, rep(1:3, 3)]
    cols <- cbind(e, e + 1L, e + 2L)[, rep(1:3, each = 3)]
  }
  # element by element: transpose so that each element's entries are together
  list(c_i = c(t(rows)), c_j = c(t(cols)), c_x = c(t(cx)),
       g_i = c(t(rows)), g_j = c(t(cols)), g_x = c(t(gx)))
}

# Degree 0: the mass matrix is diagonal (the interval lengths); the
# stiffness couples neighbouring intervals by 1 / (distance between their
# midpoints), and under the Dirichlet rule the end intervals to a value 0 at
# the end, half an interval away.
fem_triplets_constant <- function(mesh, h) {
  n <- length(h)
  left <- seq_len(n - 1L)
  right <- left + 1L
  w <- 2 / (h[left] + h[right])
  if (mesh$boundary == "cyclic" && n > 1) {
    left <- c(left, n)
    right <- c(right, 1L)
    w <- c(w, 2 / (h[n] + h[1]))
  }
  gi <- c(rbind(left, right, left, right))
  gj <- c(rbind(left, left, right, right))
  gx <- c(rbind(w, -w, -w, w))
  if (mesh$boundary == "dirichlet") {
    gi <- c(gi, 1L, n)
    gj <- c(gj, 1L, n)
    gx <- c(gx, 2 / h[1], 2 / h[n])
  }
  list(c_i = seq_len(n), c_j = seq_len(n), c_x = h, g_i = gi, g_j = gj, g_x = gx)
}

# Assembled with the knots in a power-of-two unit near the interval's length
# (g2 goes as length^-3 and would leave the double range early), then scaled
# back exactly; an error when a matrix cannot be held in doubles.
fem_matrices_1d <- function(mesh) {
  k <- unit_exponent(matrix(mesh$knots))
  unit <- mesh
  unit$knots <- to_unit_scale(mesh$knots, k)
  unit$period <- to_unit_scale(mesh$period, k)
  fem <- fem_matrices_1d_unit(unit)
  power <- c(c0 = 1L, c1 = 1L, g1 = -1L, g2 = -3L) * k
  for (name in names(power)) {
    x <- times_pow2(fem[[name]]@x, power[[name]])
    if (any(!is.finite(x) | (x == 0) != (fem[[name]]@x == 0))) {
      stop(sprintf(paste0("The knots' scale (about 2^%d) puts `%s` beyond the range of doubles; ",
                          "give the knots in other units."), k, name), call. = FALSE)
    }
    fem[[name]]@x <- x
  }
  fem
}

fem_matrices_1d_unit <- function(mesh) {
  tr <- fem_triplets_1d(mesh)
  keep <- function(i, j, x) {
    i <- basis_index(mesh, i)
    j <- basis_index(mesh, j)
    ok <- !is.na(i) & !is.na(j)
    list(i = i[ok] - 1L, j = j[ok] - 1L, x = x[ok])
  }
  cc <- keep(tr$c_i, tr$c_j, tr$c_x)
  gg <- keep(tr$g_i, tr$g_j, tr$g_x)
  res <- list(n = mesh$n, C_i = cc$i, C_j = cc$j, C_x = cc$x, G_i = gg$i, G_j = gg$j, G_x = gg$x)
  c(fem_from_triplets(res), list(dimension = 1L))
}

# The projection of a 1-D mesh at values x, natively (src/projection_1d.cpp,
# the arithmetic of quadratic_basis() for degree 2): the compressed columns of its transpose,
# one column per value holding its row's entries (zero weights and dropped
# basis functions left out, columns ascending, those that a small cyclic mesh
# wraps onto one column summed), and the outside flags. A cyclic mesh's values
# are wrapped into the period here, by R's modulus.
project_1d_transposed <- function(mesh, x) {
  if (mesh$boundary == "cyclic") x <- mesh$knots[1] + (x - mesh$knots[1]) %% mesh$period
  res <- cpp_projection_1d(x, mesh$knots, mesh$degree, mesh$boundary)
  list(slots = res[c("p", "i", "x")], outside = res$outside)
}

# The same as a dgCMatrix (one row per value).
project_1d <- function(mesh, x) {
  r <- project_1d_transposed(mesh, x)
  at <- csc_from_slots(r$slots, mesh$n, length(x))
  list(a = Matrix::t(at), outside = r$outside)
}

projection_matrix_1d <- function(mesh, x) {
  x <- mesh_values(x, "locations", mesh)
  p <- project_1d(mesh, x)
  new_projection(p$a, p$outside)
}
