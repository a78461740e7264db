# Calls and fixtures shared by the finite-element tests.

fem_call <- function(name, ...) {
  .Call(getFromNamespace(paste0("_korvane_cpp_", name), "korvane"), ...)
}
fem_linear <- function(vertices, triangles) fem_call("fem_matrices", vertices, triangles)
fem_parallel <- function(vertices, triangles) fem_call("fem_matrices_parallel", vertices, triangles)
fem_p2 <- function(vertices, triangles) fem_call("fem_matrices_p2", vertices, triangles)
fem_3d <- function(vertices, triangles) fem_call("fem_matrices_3d", vertices, triangles)
fem_weighted <- function(vertices, triangles, kappa, tau) {
  fem_call("fem_matrices_nonstationary", vertices, triangles, kappa, tau)
}

unit_vertices <- rbind(c(0, 0), c(1, 0), c(0, 1))
unit_triangle <- matrix(1:3, nrow = 1)

fem_names <- c("C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n")

# Adds a midpoint node for every distinct edge: rows after the vertices, and
# columns 4-6 for the edges 1-2, 2-3 and 3-1. The rows hold the true midpoints,
# or NaN to show that they are never read.
with_midpoints <- function(vertices, triangles, true_coordinates = FALSE) {
  from <- c(triangles[, 1], triangles[, 2], triangles[, 3])
  to <- c(triangles[, 2], triangles[, 3], triangles[, 1])
  key <- paste(pmin(from, to), pmax(from, to))
  edges <- unique(key)
  first <- match(edges, key)
  mids <- if (true_coordinates) {
    (vertices[from[first], , drop = FALSE] + vertices[to[first], , drop = FALSE]) / 2
  } else {
    matrix(NaN, length(edges), ncol(vertices))
  }
  list(vertices = rbind(vertices, mids),
       triangles = cbind(triangles, matrix(nrow(vertices) + match(key, edges), ncol = 3)))
}

# Every FEM routine on a planar mesh given as (vertices, 3-column triangles):
# quadratic elements get midpoint nodes (NaN rows), surfaces z = 0, the weighted
# routine unit weights and its kappa matrices under the C_/G_ names.
fem_routines <- list(
  linear = fem_linear,
  parallel = fem_parallel,
  weighted = function(vertices, triangles) {
    w <- rep(1, nrow(vertices))
    r <- fem_weighted(vertices, triangles, w, w)
    list(C_i = r$Ck_i, C_j = r$Ck_j, C_x = r$Ck_x,
         G_i = r$Gk_i, G_j = r$Gk_j, G_x = r$Gk_x, n = r$n)
  },
  quadratic = function(vertices, triangles) {
    p2 <- with_midpoints(vertices, triangles)
    fem_p2(p2$vertices, p2$triangles)
  },
  surface = function(vertices, triangles) fem_3d(cbind(vertices, 0), triangles)
)
mass_entries_per_triangle <- c(linear = 9, parallel = 9, weighted = 9,
                               quadratic = 24, surface = 9)

# A mesh of the unit square: an m x m grid, each cell cut along a random
# diagonal, interior vertices jittered (the boundary stays on the square).
square_mesh <- function(m, seed = 1) {
  set.seed(seed)
  g <- expand.grid(i = 0:m, j = 0:m)
  interior <- g$i > 0 & g$i < m & g$j > 0 & g$j < m
  jitter <- function() ifelse(interior, runif(nrow(g), -0.25, 0.25), 0)
  vertices <- cbind(g$i + jitter(), g$j + jitter()) / m
  cells <- expand.grid(i = 0:(m - 1), j = 0:(m - 1))
  id <- function(i, j) as.integer(j * (m + 1) + i + 1)
  a <- id(cells$i, cells$j)
  b <- id(cells$i + 1, cells$j)
  c <- id(cells$i + 1, cells$j + 1)
  d <- id(cells$i, cells$j + 1)
  flip <- runif(nrow(cells)) < 0.5
  triangles <- rbind(cbind(a, b, ifelse(flip, d, c)), cbind(ifelse(flip, b, a), c, d))
  dimnames(triangles) <- NULL
  list(vertices = vertices, triangles = triangles)
}

# The n x n matrix that a family of triplets describes (duplicates summed).
summed_matrix <- function(i, j, x, n) {
  m <- matrix(0, n, n)
  for (k in seq_along(x)) m[i[k] + 1, j[k] + 1] <- m[i[k] + 1, j[k] + 1] + x[k]
  m
}
mass_matrix <- function(r) summed_matrix(r$C_i, r$C_j, r$C_x, r$n)
stiffness_matrix <- function(r) summed_matrix(r$G_i, r$G_j, r$G_x, r$n)

# Triplets as a data frame sorted by (i, j, x): equal frames mean equal multisets.
sorted_triplets <- function(i, j, x) {
  d <- data.frame(i = i, j = j, x = x)
  d <- d[order(d$i, d$j, d$x), ]
  rownames(d) <- NULL
  d
}

# Evaluates code, muffling warnings and keeping their messages.
collect_warnings <- function(code) {
  messages <- character()
  value <- withCallingHandlers(code, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = messages)
}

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
