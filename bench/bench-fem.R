# Throughput of the finite-element assembly routines on a structured mesh of
# about 2 million triangles (a jittered grid with random diagonals), the
# parallel/serial ratio with 2 threads, and the serial routine against the
# bare cost of its output: allocating and filling the six R vectors of the
# result (4 integer and 2 double vectors of 9 entries per triangle). R's
# integer()/numeric() allocate and zero-fill in C, so that is the floor any
# routine returning those vectors pays, serial or parallel: serial / fill is
# also the most any parallel routine could gain over the serial one, unless
# filling fresh memory itself speeds up with threads.
suppressPackageStartupMessages(library(korvane))

grid_mesh <- function(m, seed = 1) {
  set.seed(seed)
  nv <- (m + 1)^2
  g <- expand.grid(i = 0:m, j = 0:m)
  vertices <- cbind(g$i + runif(nv, -0.2, 0.2), g$j + runif(nv, -0.2, 0.2)) / m
  cells <- expand.grid(i = 0:(m - 1), j = 0:(m - 1))
  id <- function(i, j) as.integer(j * (m + 1) + i + 1)
  a <- id(cells$i, cells$j)
  b <- id(cells$i + 1, cells$j)
  c <- id(cells$i + 1, cells$j + 1)
  d <- id(cells$i, cells$j + 1)
  flip <- runif(nrow(cells)) < 0.5
  first <- cbind(a, b, ifelse(flip, d, c))
  second <- cbind(ifelse(flip, b, a), c, d)
  nc <- nrow(cells)
  triangles <- rbind(first, second)[c(rbind(seq_len(nc), nc + seq_len(nc))), ]
  dimnames(triangles) <- NULL
  list(vertices = vertices, triangles = triangles)
}

# Numbers a midpoint node for every distinct edge: columns 4-6 hold the
# midpoints of edges 1-2, 2-3 and 3-1.
with_midpoints <- function(mesh) {
  tri <- mesh$triangles
  nv <- nrow(mesh$vertices)
  from <- c(tri[, 1], tri[, 2], tri[, 3])
  to <- c(tri[, 2], tri[, 3], tri[, 1])
  lo <- pmin(from, to)
  hi <- pmax(from, to)
  key <- lo * (nv + 1) + hi
  distinct <- unique(key)
  first <- match(distinct, key)
  mid <- (mesh$vertices[lo[first], ] + mesh$vertices[hi[first], ]) / 2
  list(vertices = rbind(mesh$vertices, mid),
       triangles = cbind(tri, matrix(nv + match(key, distinct), ncol = 3)))
}

best_time <- function(f, reps = 3) {
  times <- vapply(seq_len(reps), function(i) {
    gc(verbose = FALSE)
    system.time(f())[["elapsed"]]
  }, numeric(1))
  min(times)
}

routine <- function(name) getFromNamespace(paste0("_korvane_cpp_", name), "korvane")

mesh <- grid_mesh(1000)
nt <- nrow(mesh$triangles)
nv <- nrow(mesh$vertices)
kappa <- runif(nv, 0.5, 2)
tau <- runif(nv, 0.5, 2)
surface <- mesh$vertices
surface <- cbind(surface, 0.1 * sin(2 * pi * surface[, 1]) * cos(2 * pi * surface[, 2]))
p2 <- with_midpoints(grid_mesh(500))
nt_p2 <- nrow(p2$triangles)

parallel <- function(backend, threads) {
  function() {
    Sys.setenv(RCPP_PARALLEL_BACKEND = backend, RCPP_PARALLEL_NUM_THREADS = threads)
    .Call(routine("fem_matrices_parallel"), mesh$vertices, mesh$triangles)
  }
}
len <- 9 * nt
timings <- list(
  fill = best_time(function() list(integer(len), integer(len), numeric(len),
                                   integer(len), integer(len), numeric(len))),
  serial = best_time(function() .Call(routine("fem_matrices"), mesh$vertices, mesh$triangles)),
  parallel_tbb = best_time(parallel("tbb", 2)),
  parallel_tbb_1 = best_time(parallel("tbb", 1)),
  parallel_tinythread = best_time(parallel("tinythread", 2)),
  weighted = best_time(function() .Call(routine("fem_matrices_nonstationary"),
                                        mesh$vertices, mesh$triangles, kappa, tau)),
  surface = best_time(function() .Call(routine("fem_matrices_3d"), surface, mesh$triangles)),
  quadratic = best_time(function() .Call(routine("fem_matrices_p2"), p2$vertices, p2$triangles))
)
Sys.unsetenv(c("RCPP_PARALLEL_BACKEND", "RCPP_PARALLEL_NUM_THREADS"))

cat(sprintf("mesh: %d triangles, %d vertices (quadratic: %d triangles, %d nodes)\n",
            nt, nv, nt_p2, nrow(p2$vertices)))
rate <- function(t, n) sprintf("%6.2f M triangles/s", n / t / 1e6)
for (name in c("serial", "parallel_tbb", "parallel_tbb_1", "parallel_tinythread",
                "weighted", "surface"))
  cat(sprintf("%-20s %7.3f s  %s\n", name, timings[[name]], rate(timings[[name]], nt)))
cat(sprintf("%-20s %7.3f s  %s\n", "quadratic", timings$quadratic, rate(timings$quadratic, nt_p2)))
cat(sprintf("%-20s %7.3f s\n", "fill (6 x 9T)", timings$fill))
cat(sprintf("serial / parallel (tbb, 2 threads):        %.2f (goal >= 1.6)\n",
            timings$serial / timings$parallel_tbb))
cat(sprintf("serial / parallel (tinythread, 2 threads): %.2f (goal >= 1.6)\n",
            timings$serial / timings$parallel_tinythread))
cat(sprintf("parallel 1 thread / 2 threads (tbb):       %.2f\n",
            timings$parallel_tbb_1 / timings$parallel_tbb))
cat(sprintf("serial / fill:                             %.2f (goal <= 3)\n",
            timings$serial / timings$fill))
if (file.exists("/proc/loadavg"))
  cat("load average after measuring:", readLines("/proc/loadavg", warn = FALSE), "\n")
