# Throughput of the finite-element assembly routines on a structured mesh of
# about 2 million triangles (a jittered grid with random diagonals), the
# parallel/serial ratio with 2 threads, and the serial routine against the
# bare cost of its output: allocating and filling the six R vectors of the
# result (4 integer and 2 double vectors of 9 entries per triangle). R's
# integer()/numeric() allocate and zero-fill in C, so that is the floor any
# routine returning those vectors pays, serial or parallel: serial / fill is
# also the most any parallel routine could gain over the serial one, unless
# filling fresh memory itself speeds up with threads.
#
# End to end (the second part): fem_matrices() on the same mesh, serial and
# parallel, against a vectorised numpy + scipy COO-to-CSR assembly of c1 and
# g1 and against scikit-fem (bench/fem_peers.py), interleaved repetitions in
# one run; the peak memory of one call (peak resident size during the call
# less the size before it, in a fresh R process) per triangle; and the cost
# of the first call in a session. KORVANE_BENCH_PART=end-to-end runs only
# that part. The Python peers are installed from PyPI if missing.
suppressPackageStartupMessages(library(korvane))
part <- Sys.getenv("KORVANE_BENCH_PART", "all")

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
if (part == "all") {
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
}

# End to end ------------------------------------------------------------------
# R's LD_LIBRARY_PATH can make python3 load the system's libpython, with
# another module path: run it without.
python <- function(args, ...) system2("env", c("-u", "LD_LIBRARY_PATH", "python3", args), ...)
python_ready <- function(modules) {
  ok <- function() python(c("-c", shQuote(paste("import", modules))),
                          stdout = FALSE, stderr = FALSE) == 0
  if (!ok()) python(c("-m", "pip", "install", "--quiet", "numpy", "scipy", "matplotlib",
                      "scikit-fem"))
  ok()
}
have_python <- python_ready("numpy, scipy, skfem")
dir.create(out <- file.path(tempdir(), "korvane-bench"), showWarnings = FALSE)
vertex_file <- file.path(out, "vertices.f64")
triangle_file <- file.path(out, "triangles.i32")
writeBin(as.vector(mesh$vertices), vertex_file)
writeBin(as.vector(mesh$triangles), triangle_file)
mesh_file <- file.path(out, "mesh.rds")
saveRDS(mesh, mesh_file)
planar <- structure(list(vertices = mesh$vertices, triangles = mesh$triangles),
                    class = "korvane_mesh")

peer <- function(name) {
  if (!have_python) return(NA_real_)
  res <- python(c("bench/fem_peers.py", vertex_file, triangle_file, nv, nt, name),
                 stdout = TRUE)
  as.numeric(sub("^\\S+ ", "", res[length(res)]))
}
RcppParallel::setThreadOptions(numThreads = 2)
elapsed <- function(f) {
  gc(verbose = FALSE)
  system.time(f())[["elapsed"]]
}
contenders <- list(
  serial = function() elapsed(function() fem_matrices(planar)),
  parallel = function() elapsed(function() fem_matrices(planar, parallel = TRUE)),
  numpy = function() peer("numpy"),
  skfem = function() peer("skfem")
)
reps <- 3
e2e <- matrix(NA_real_, reps, length(contenders), dimnames = list(NULL, names(contenders)))
for (r in seq_len(reps)) for (k in names(contenders)) e2e[r, k] <- contenders[[k]]()
best <- apply(e2e, 2, min)

# Peak memory of one call, in a fresh R process each.
peak_bytes <- function(parallel) {
  code <- sprintf('
    suppressPackageStartupMessages(library(korvane))
    m <- readRDS("%s")
    m <- structure(list(vertices = m$vertices, triangles = m$triangles), class = "korvane_mesh")
    RcppParallel::setThreadOptions(numThreads = 2)
    invisible(fem_matrices(structure(list(vertices = m$vertices[1:3, ], triangles = matrix(1:3, 1)),
                                     class = "korvane_mesh")))
    invisible(gc())
    kb <- function(field) as.numeric(sub("[^0-9]*([0-9]+).*", "\\\\1",
      grep(field, readLines("/proc/self/status"), value = TRUE)))
    cat("5", file = "/proc/self/clear_refs")
    before <- kb("VmRSS")
    fem <- fem_matrices(m, parallel = %s)
    cat(1024 * (kb("VmHWM") - before), "\\n")', mesh_file, parallel)
  as.numeric(system2("Rscript", c("-e", shQuote(code)), stdout = TRUE,
                     env = sprintf("R_LIBS=%s", Sys.getenv("R_LIBS"))))
}
peak_serial <- peak_bytes(FALSE)
peak_parallel <- peak_bytes(TRUE)

# The first call in a fresh session against the second.
first_call <- function() {
  code <- '
    suppressPackageStartupMessages(library(korvane))
    m <- mesh_points(cbind(c(0, 1, 0, 1), c(0, 0, 1, 1)))
    a <- system.time(fem_matrices(m))[["elapsed"]]
    b <- system.time(fem_matrices(m))[["elapsed"]]
    cat(a, b, "\\n")'
  as.numeric(strsplit(system2("Rscript", c("-e", shQuote(code)), stdout = TRUE,
                              env = sprintf("R_LIBS=%s", Sys.getenv("R_LIBS"))), " ")[[1]])
}
first <- first_call()

cat(sprintf("\nend to end, %d triangles (best of %d interleaved runs):\n", nt, reps))
for (k in names(best)) cat(sprintf("  %-9s %7.3f s\n", k, best[[k]]))
cat(sprintf("  fem_matrices() (c0, c1, g1, g2) / numpy+scipy (c1, g1): %.2f (goal <= 1.0 without g2, <= 1.5 with it)\n",
            best[["serial"]] / best[["numpy"]]))
cat(sprintf("  fem_matrices(parallel = TRUE) / numpy+scipy:            %.2f\n",
            best[["parallel"]] / best[["numpy"]]))
cat(sprintf("  fem_matrices() / scikit-fem (c1, g1):                   %.2f\n",
            best[["serial"]] / best[["skfem"]]))
cat(sprintf("  serial / parallel end to end (2 threads):               %.2f (goal >= 1.5)\n",
            best[["serial"]] / best[["parallel"]]))
cat(sprintf("  peak memory per triangle: serial %.0f bytes, parallel %.0f bytes (goal <= 250)\n",
            peak_serial / nt, peak_parallel / nt))
cat(sprintf("  first call in a session %.3f s, second %.3f s\n", first[1], first[2]))
if (file.exists("/proc/loadavg"))
  cat("load average after measuring:", readLines("/proc/loadavg", warn = FALSE), "\n")
