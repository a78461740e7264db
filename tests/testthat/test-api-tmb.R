# The lists TMB templates read: their precision, formed as the templates form
# it (written out below from TMB's SPDE structures and the barrier template),
# against korvane's own.

rect <- function(x0, x1, y0, y1) cbind(c(x0, x1, x1, x0), c(y0, y0, y1, y1))

# TMB's anisotropic precision: per triangle E_a' adj(H) E_b / (4 area) added
# at (TV[a], TV[b]), then kappa^4 G0 + 2 kappa^2 G1 + G1 G0_inv G1.
template_anisotropic <- function(s, kappa, H) {
  adj <- matrix(c(H[2, 2], -H[2, 1], -H[1, 2], H[1, 1]), 2)
  e <- list(s$E0, s$E1, s$E2)
  g1 <- matrix(0, s$n_s, s$n_s)
  for (i in seq_len(s$n_tri)) {
    for (a in 1:3) for (b in 1:3) {
      va <- s$TV[i, a] + 1
      vb <- s$TV[i, b] + 1
      g1[va, vb] <- g1[va, vb] + sum(e[[b]][i, ] * (adj %*% e[[a]][i, ])) / (4 * s$Tri_Area[i])
    }
  }
  g0 <- as.matrix(s$G0)
  kappa^4 * g0 + 2 * kappa^2 * g1 + g1 %*% as.matrix(s$G0_inv) %*% g1
}

# The barrier template, its rounded pi included.
template_barrier <- function(s, kappa, c) {
  range <- sqrt(8) / kappa * c[1]
  range <- c(range, range * c[2])
  cinv <- diag(1 / (s$C0 * range[1]^2 + s$C1 * range[2]^2))
  a <- as.matrix(s$I) + range[1]^2 / 8 * as.matrix(s$D0) + range[2]^2 / 8 * as.matrix(s$D1)
  t(a) %*% cinv %*% a / 3.141592 * 2 * 3
}

test_that("the stationary and anisotropic lists give korvane's precision as TMB forms it", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_edge = 1, min_angle = 25)
  kappa <- 1.3
  s <- tmb_spde(m)
  expect_named(s, c("M0", "M1", "M2"))
  for (x in s) expect_s4_class(x, "dgCMatrix")
  expect_equal(kappa^4 * s$M0 + 2 * kappa^2 * s$M1 + s$M2,
               spde_precision(fem_matrices(m), kappa = kappa, tau = 1), tolerance = 1e-12)
  a <- tmb_spde(m, "anisotropic")
  expect_named(a, c("n_s", "n_tri", "Tri_Area", "E0", "E1", "E2", "TV", "G0", "G0_inv"))
  expect_identical(c(a$n_s, a$n_tri), c(nrow(m$vertices), nrow(m$triangles)))
  expect_identical(range(a$TV), c(0L, nrow(m$vertices) - 1L))
  expect_equal(sum(a$Tri_Area), sum(fem_matrices(m)$c1))
  expect_s4_class(a$G0_inv, "dgCMatrix")
  for (H in list(diag(2), anisotropy_matrix(35, 2.5), matrix(c(1.5, -0.4, -0.4, 0.7), 2))) {
    expect_equal(template_anisotropic(a, kappa, H),
                 as.matrix(spde_precision(fem_matrices(m, anisotropy = H), kappa = kappa, tau = 1)),
                 tolerance = 1e-12, ignore_attr = TRUE)
  }
  expect_error(tmb_spde(mesh_sphere(resolution = 2), "anisotropic"), "needs a planar mesh")
})

test_that("the barrier pieces give korvane's barrier precision as the template forms it", {
  m <- mesh_polygon(rect(0, 10, 0, 4), barrier = rect(4.8, 5.2, -1, 3), max_edge = 0.6)
  b <- tmb_spde(m, "barrier")
  expect_named(b, c("C0", "C1", "D0", "D1", "I"))
  expect_type(b$C0, "double")
  for (x in b[3:5]) expect_s4_class(x, "dgCMatrix")
  kappa <- 0.9
  for (c in list(c(1, 0.2), c(0.7, 0.5), c(1, 1))) {
    q <- barrier_precision(m, range = sqrt(8) / kappa * c[1], sigma = 1, range_fraction = c[2])
    expect_equal(template_barrier(b, kappa, c) * 3.141592 / pi, as.matrix(q),
                 tolerance = 1e-12, ignore_attr = TRUE)
  }
  # an explicit barrier, and none at all
  own <- tmb_spde(m, "barrier", barrier = as.integer(m$barrier))
  expect_identical(own, b)
  none <- tmb_spde(m, "barrier", barrier = rep(FALSE, nrow(m$triangles)))
  expect_equal(sum(none$C1), 0)
  expect_equal(template_barrier(none, kappa, c(1, 0.3)) * 3.141592 / pi,
               as.matrix(spde_precision(fem_matrices(m), kappa = kappa, sigma = 1)),
               tolerance = 1e-12, ignore_attr = TRUE)
  expect_error(tmb_spde(m, "barrier", barrier = 2L * m$barrier), "one barrier group")
  expect_error(tmb_spde(mesh_sphere(resolution = 1), "barrier"), "does not know its barrier triangles")
  expect_error(tmb_spde(m, "other"), "should be one of")
})
