# The finite-element routines as one table, and what their tests share.

fem_names <- c("C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n")

# Every FEM routine on a planar mesh given as (vertices, 3-column triangles):
# quadratic elements get midpoint nodes (NaN rows), surfaces z = 0, the weighted
# routine unit weights and its kappa matrices under the C_/G_ names.
fem_routines <- list(
  linear = function(vertices, triangles) cpp_fem_matrices(vertices, triangles),
  parallel = function(vertices, triangles) cpp_fem_matrices_parallel(vertices, triangles),
  weighted = function(vertices, triangles) {
    w <- rep(1, nrow(vertices))
    r <- cpp_fem_matrices_nonstationary(vertices, triangles, w, w)
    list(C_i = r$Ck_i, C_j = r$Ck_j, C_x = r$Ck_x,
         G_i = r$Gk_i, G_j = r$Gk_j, G_x = r$Gk_x, n = r$n)
  },
  quadratic = function(vertices, triangles) {
    p2 <- with_midpoints(vertices, triangles)
    cpp_fem_matrices_p2(p2$vertices, p2$triangles)
  },
  surface = function(vertices, triangles) cpp_fem_matrices_3d(cbind(vertices, 0), triangles)
)
mass_entries_per_triangle <- c(linear = 9, parallel = 9, weighted = 9,
                               quadratic = 24, surface = 9)

oob <- function(index, size) {
  sprintf("subscript out of bounds (index %d >= vector size %d)", index, size)
}

# RcppParallel reads these variables at each parallelFor call.
with_parallel_env <- function(backend, threads, code) {
  old <- Sys.getenv(c("RCPP_PARALLEL_BACKEND", "RCPP_PARALLEL_NUM_THREADS"), unset = NA)
  on.exit({
    for (v in names(old)) {
      if (is.na(old[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(old[v]))
    }
  })
  Sys.setenv(RCPP_PARALLEL_BACKEND = backend, RCPP_PARALLEL_NUM_THREADS = threads)
  code
}
