# Separable space-time models at scale, every figure measured in this run
# through the package's functions, contenders interleaved.
#
# (a) The precision Q_time (x) Q_space: spacetime_precision() against
#     Matrix::kronecker() on the same two matrices, for 10^5 spatial vertices
#     (a jittered lattice, meshed by mesh_points()) and 20 time knots (AR(1)
#     precision, tridiagonal). Two spatial precisions: kappa^2 C0 + G1 (7
#     entries a column) at 10^5 vertices, and the SPDE precision of
#     spde_precision() (G2 makes it about 19 a column) at 2.5 x 10^4 vertices,
#     where Matrix's intermediate vectors (several of the result's length)
#     stay within a few GiB. Goal: spacetime_precision() at most the time of
#     Matrix::kronecker(); the results must be identical.
# (b) The projection of 10^6 space-time observations (random places on the
#     mesh of (a) and random times over 20 linear time knots):
#     spacetime_projection() against projection_matrix() of the places alone.
#     Goal: at most 1.5 times. For reference only, the same row-wise product
#     from Matrix's KhatriRao() on the transposes.
# KORVANE_BENCH_SIZE=small runs everything at about 10^4 vertices and
# locations, only to show that it works.
source("bench/common.R")
suppressPackageStartupMessages(library(Matrix))

reps <- at_size(3L, 2L)
reps_projection <- at_size(5L, 2L) # the shorter contest, more exposed to the load's swings
side <- at_size(316L, 60L) # (side + 1)^2 vertices
side_g2 <- at_size(158L, 30L)
n_obs <- at_size(1e6, 1e4)
n_time <- 20L

cat(sprintf("load before: %s\n", load_now()))

lattice_mesh_points <- function(side) {
  mesh_points(square_mesh(side)$vertices)
}

# Runs the contenders in turn, `reps` rounds; returns the median seconds.
interleaved <- function(contenders, reps) {
  times <- matrix(NA_real_, reps, length(contenders), dimnames = list(NULL, names(contenders)))
  for (r in seq_len(reps)) {
    for (k in names(contenders)) {
      gc(FALSE)
      times[r, k] <- system.time(contenders[[k]]())[["elapsed"]]
    }
  }
  apply(times, 2, stats::median)
}

# ---- (a) the precision ------------------------------------------------------
qt <- ar1_precision(n_time, rho = 0.7)
for (case in c("kappa^2 C0 + G1", "SPDE (alpha = 2)")) {
  mesh <- lattice_mesh_points(if (case == "kappa^2 C0 + G1") side else side_g2)
  fem <- fem_matrices(mesh)
  qs <- if (case == "kappa^2 C0 + G1") {
    methods::as(4 * fem$c0 + fem$g1, "generalMatrix")
  } else {
    spde_precision(fem, range = 0.1, sigma = 1)
  }
  ours <- spacetime_precision(qs, qt)
  theirs <- kronecker(qt, qs)
  stopifnot(identical(ours@p, theirs@p), identical(ours@i, theirs@i), identical(ours@x, theirs@x))
  nnz <- length(ours@x)
  rm(ours, theirs)
  t <- interleaved(list(
    korvane = function() spacetime_precision(qs, qt),
    matrix_kronecker = function() kronecker(qt, qs)
  ), reps)
  cat(sprintf("(a) %s: %d x %d vertices, %.3g entries: spacetime_precision %.3f s, Matrix::kronecker %.3f s, ratio %.2f (goal <= 1)\n",
              case, nrow(qs), n_time, nnz, t[["korvane"]], t[["matrix_kronecker"]],
              t[["korvane"]] / t[["matrix_kronecker"]]))
}

# ---- (b) the projection -----------------------------------------------------
mesh <- lattice_mesh_points(side)
years <- mesh_1d(seq(0, 19, by = 1))
set.seed(1)
loc <- cbind(runif(n_obs), runif(n_obs))
time <- runif(n_obs, 0, 19)
a <- spacetime_projection(mesh, loc, time, years)
stopifnot(nrow(a) == n_obs, ncol(a) == n_time * nrow(mesh$vertices))
khatri_rao <- function() {
  t(KhatriRao(t(projection_matrix(years, time)), t(projection_matrix(mesh, loc))))
}
stopifnot(isTRUE(all.equal(as(khatri_rao(), "CsparseMatrix"), as(a, "dgCMatrix"), tolerance = 1e-15)))
rm(a)
cat(sprintf("load before (b): %s\n", load_now()))
t <- interleaved(list(
  space = function() projection_matrix(mesh, loc),
  spacetime = function() spacetime_projection(mesh, loc, time, years),
  khatri_rao = khatri_rao
), reps_projection)
cat(sprintf("(b) %.0e observations, %d vertices x %d times: projection_matrix %.3f s, spacetime_projection %.3f s, ratio %.2f (goal <= 1.5); Matrix::KhatriRao on transposes %.3f s\n",
            n_obs, nrow(mesh$vertices), n_time, t[["space"]], t[["spacetime"]],
            t[["spacetime"]] / t[["space"]], t[["khatri_rao"]]))

cat(sprintf("load after: %s\n", load_now()))
