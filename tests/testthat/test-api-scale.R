# Matrices that hold at scale and in any units: the weights a location gets,
# its nearest vertex at any distance, the independence from units and from
# the order of the locations, and the same compressed-column path for every
# assembly.

scale_mesh <- function(m, s) {
  m$vertices <- m$vertices * s
  m
}

test_that("a location beside a pinch vertex gets its triangle's weights", {
  # the two triangles of the "square" touch at one vertex only (the older
  # refinement keeps this self-crossing ring; the default mesher refuses it)
  m <- mesh_polygon(cbind(c(0, 1, 1, 0), c(0, 1, 0, 1)), max_area = .02, method = "ruppert")
  f <- 1 + 2 * m$vertices[, 1] - 3 * m$vertices[, 2]
  loc <- rbind(c(.5347, .5292), c(.1, .5), c(.9, .45), c(.5, .9))
  a <- project_quietly(m, loc)
  expect_equal(as.vector(a %*% f)[1:3], 1 + 2 * loc[1:3, 1] - 3 * loc[1:3, 2], tolerance = 1e-12)
  expect_identical(attr(a, "outside"), c(FALSE, FALSE, FALSE, TRUE))
  # the same through the registered routine
  res <- cpp_projection_matrix(loc[1, , drop = FALSE],
               m$vertices, m$triangles)
  expect_equal(sum(res$x * f[res$j + 1]), 1 + 2 * .5347 - 3 * .5292, tolerance = 1e-12)
})

test_that("locations in a second part or beyond a hole are found", {
  two <- mesh_polygon(unit_square, max_area = 0.05)
  n <- nrow(two$vertices)
  parts <- two
  parts$vertices <- rbind(two$vertices, two$vertices + 3)
  parts$triangles <- rbind(two$triangles, two$triangles + n)
  storage.mode(parts$triangles) <- "integer"
  loc <- rbind(c(0.3, 0.6), c(3.3, 3.6), c(2, 2), c(3.95, 3.02))
  a <- project_quietly(parts, loc)
  expect_equal(as.vector(a %*% parts$vertices[, 1]), c(0.3, 3.3, 1, 3.95), tolerance = 1e-12)
  expect_identical(attr(a, "outside"), c(FALSE, FALSE, TRUE, FALSE))
})

test_that("a location far from the mesh gets its true nearest vertex", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
  loc <- rbind(c(1e16, 3), c(-3, 1e16), c(-1e200, 1e200), c(5e15, -5e15), c(2e300, 1))
  a <- project_quietly(m, loc)
  expected <- apply(loc, 1, nearest_vertex_reference, verts = m$vertices) + 1L
  expect_identical(apply(as.matrix(a), 1, which.max), expected)
  expect_true(all(attr(a, "outside")))
  expect_false(all(expected == 1L))
  s <- mesh_surface(rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1)),
                    rbind(c(1, 3, 2), c(1, 2, 4), c(2, 3, 4), c(1, 4, 3)))
  # beyond 1e15, where no face takes the location
  far <- rbind(c(-2e15, 4e15, -2e15), c(4e15, -2e15, -2e15))
  expect_identical(apply(as.matrix(project_quietly(s, far)), 1, which.max), c(3L, 2L))
})

test_that("fem matrices do not depend on the units", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 0.2)
  base <- fem_matrices(m)
  expect_true(all(vapply(base, function(a) all(is.finite(a@x)), logical(1))))
  for (s in 2^c(-40, 30)) {
    fem <- fem_matrices(scale_mesh(m, s))
    expect_identical(fem$c1, base$c1 * s^2)
    expect_identical(fem$c0, base$c0 * s^2)
    expect_identical(fem$g1, base$g1)
    expect_identical(fem$g2, base$g2 / s^2)
  }
  for (s in c(1e-9, 1e-100, 1e100, 1e-3)) {
    fem <- fem_matrices(scale_mesh(m, s))
    expect_equal(fem$c1 / s^2, base$c1, tolerance = 1e-13)
    expect_equal(fem$g1, base$g1, tolerance = 1e-13)
    expect_equal(fem$g2 * s^2, base$g2, tolerance = 1e-13)
  }
  # beyond 1e154 areas overflow, but the stiffness needs no area units
  expect_equal(fem_matrices(scale_mesh(m, 1e160))$g1, base$g1, tolerance = 1e-13)
  w <- fem_matrices_weighted(m, kappa = 1 + m$vertices[, 1] / 10, tau = 2)
  w_small <- fem_matrices_weighted(scale_mesh(m, 1e-9), kappa = 1 + m$vertices[, 1] / 10, tau = 2)
  expect_equal(w_small$ck / 1e-18, w$ck, tolerance = 1e-13)
  expect_equal(w_small$gk, w$gk, tolerance = 1e-13)
  # (entries that cancel to rounding noise may be kept in one and dropped
  # in the other, so compare values)
  p2 <- fem_matrices_p2(m)
  p2_small <- fem_matrices_p2(scale_mesh(m, 1e-9))
  expect_equal(as.matrix(p2_small$c1) / 1e-18, as.matrix(p2$c1), tolerance = 1e-13)
  expect_equal(as.matrix(p2_small$g1), as.matrix(p2$g1), tolerance = 1e-13)
})

test_that("fem matrices of a selection at extreme powers of two are the base ones scaled, serial or parallel", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
  left <- m$vertices[m$triangles[, 1], 1] < 5
  base <- fem_matrices(m, triangles = left)
  for (e in c(-990, -480, 480, 990)) for (parallel in c(FALSE, TRUE)) {
    s <- 2^e
    fem <- fem_matrices(scale_mesh(m, s), parallel = parallel, triangles = which(left))
    expect_identical(fem$g1, base$g1)
    # the mass matrices stay normal doubles within 2^+-480
    if (abs(e) <= 480) {
      expect_identical(fem$c1, base$c1 * s^2)
      expect_identical(fem$c0, base$c0 * s^2)
      expect_identical(fem$g2, base$g2 / s^2)
    }
  }
})

test_that("projection does not depend on the units or on the order of the locations", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_area = 0.2)
  set.seed(5)
  loc <- rbind(cbind(runif(400, -1, 11), runif(400, -1, 7)), m$vertices[1:20, ],
               (m$vertices[m$triangles[1:20, 1], ] + m$vertices[m$triangles[1:20, 2], ]) / 2)
  base <- project_quietly(m, loc)
  expect_true(any(attr(base, "outside")) && !all(attr(base, "outside")))
  for (s in c(2^-30, 1e-9, 1e160, 1e-100)) {
    a <- project_quietly(scale_mesh(m, s), loc * s)
    expect_identical(attr(a, "outside"), attr(base, "outside"))
    expect_equal(as.matrix(a), as.matrix(base), tolerance = 1e-12, ignore_attr = TRUE)
  }
  o <- sample(nrow(loc))
  shuffled <- project_quietly(m, loc[o, ])
  expect_identical(attr(shuffled, "outside"), attr(base, "outside")[o])
  strip <- function(a) methods::as(a, "dgCMatrix")
  expect_identical(strip(shuffled), strip(base)[o, ])
})

test_that("weighted, quadratic and surface matrices are their triplets summed", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_area = 0.3)
  n <- nrow(m$vertices)
  kappa <- 1 + m$vertices[, 1] / 10
  tau <- 2 - m$vertices[, 2] / 10
  res <- cpp_fem_matrices_nonstationary(m$vertices, m$triangles,
               kappa, tau)
  w <- fem_matrices_weighted(m, kappa, tau)
  expect_identical(w$ck, sparse_sum(res$Ck_i, res$Ck_j, res$Ck_x, n))
  expect_identical(w$gk, sparse_sum(res$Gk_i, res$Gk_j, res$Gk_x, n))
  expect_identical(w$ct, sparse_sum(res$Ct_i, res$Ct_j, res$Ct_x, n))
  p2 <- fem_matrices_p2(m)
  res <- cpp_fem_matrices_p2(p2$nodes, p2$triangles)
  expect_identical(p2$c1, sparse_sum(res$C_i, res$C_j, res$C_x, res$n))
  expect_identical(p2$g1, sparse_sum(res$G_i, res$G_j, res$G_x, res$n))
  s <- mesh_surface(cbind(m$vertices, sin(m$vertices[, 1])), m$triangles)
  fem <- fem_matrices(s)
  res <- cpp_fem_matrices_3d(s$vertices, s$triangles)
  c1 <- sparse_sum(res$C_i, res$C_j, res$C_x, n)
  g1 <- sparse_sum(res$G_i, res$G_j, res$G_x, n)
  expect_identical(fem$c1, c1)
  expect_identical(fem$g1, g1)
  lumped <- Matrix::rowSums(c1)
  expect_identical(Matrix::diag(fem$c0), lumped)
  g2 <- Matrix::crossprod(g1, Matrix::Diagonal(n, 1 / lumped) %*% g1)
  expect_equal(as.matrix(fem$g2), as.matrix(g2), tolerance = 1e-14)
})

test_that("repeated points are named by their rows, -0 and 0 alike", {
  cases <- list(
    list(rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 0)), "rows 2 and 4"),
    list(rbind(c(0, 0), c(1, 0), c(0, 1), c(-0, 0)), "rows 1 and 4"),
    list(rbind(c(0, 1), c(1, 0), c(0, 1), c(1, 0)), "rows 1 and 3")
  )
  for (case in cases) expect_error(mesh_points(case[[1]]), case[[2]])
})

test_that("regions of extreme size mesh as at unit size, and the size guard reads them alike", {
  d <- korvane_sample_domain()
  base <- mesh_polygon(d$boundary, d$holes, min_angle = 25)
  bounded <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_edge = 0.4)
  for (k in c(-1000, -700, 700, 1000)) {
    s <- 2^k
    # the default bound comes from the diagonal of the bounding box, which
    # neither overflows nor underflows here
    m <- mesh_polygon(d$boundary * s, lapply(d$holes, `*`, s), min_angle = 25)
    expect_identical(m$vertices, base$vertices * s, label = sprintf("2^%d, default bound", k))
    expect_identical(m$triangles, base$triangles)
    m <- mesh_polygon(d$boundary * s, lapply(d$holes, `*`, s), min_angle = 25, max_edge = 0.4 * s)
    expect_identical(m$vertices, bounded$vertices * s, label = sprintf("2^%d, max_edge", k))
    expect_identical(
      tryCatch(mesh_polygon(d$boundary * s, max_edge = 1e-4 * s), error = conditionMessage),
      tryCatch(mesh_polygon(d$boundary, max_edge = 1e-4), error = conditionMessage))
  }
})
