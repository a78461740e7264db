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
#
# R-side cost (a third part, run between those two): fem_matrices()
# against cpp_fem_matrices_csc alone, serial and parallel, interleaved;
# KORVANE_BENCH_PART=overhead runs only that part.
# KORVANE_BENCH_SIZE=small runs every part on about 20,000 triangles.
source("bench/common.R")
part <- Sys.getenv("KORVANE_BENCH_PART", "all")

# The tests' square mesh, its two triangles per cell listed one after the
# other.
grid_mesh <- function(m) {
  mesh <- square_mesh(m)
  cells <- m * m
  mesh$triangles <- mesh$triangles[c(rbind(seq_len(cells), cells + seq_len(cells))), ]
  mesh
}

best_time <- function(f, reps = 3) {
  times <- vapply(seq_len(reps), function(i) {
    gc(verbose = FALSE)
    system.time(f())[["elapsed"]]
  }, numeric(1))
  min(times)
}

mesh <- grid_mesh(at_size(1000, 100))
nt <- nrow(mesh$triangles)
nv <- nrow(mesh$vertices)
kappa <- runif(nv, 0.5, 2)
tau <- runif(nv, 0.5, 2)
surface <- mesh$vertices
surface <- cbind(surface, 0.1 * sin(2 * pi * surface[, 1]) * cos(2 * pi * surface[, 2]))
p2 <- local({
  m <- grid_mesh(at_size(500, 50))
  with_midpoints(m$vertices, m$triangles, true_coordinates = TRUE)
})
nt_p2 <- nrow(p2$triangles)

parallel <- function(backend, threads) {
  function() {
    Sys.setenv(RCPP_PARALLEL_BACKEND = backend, RCPP_PARALLEL_NUM_THREADS = threads)
    cpp_fem_matrices_parallel(mesh$vertices, mesh$triangles)
  }
}
cat(sprintf("load before: %s\n", load_now()))
if (part == "all") {
len <- 9 * nt
timings <- list(
  fill = best_time(function() list(integer(len), integer(len), numeric(len),
                                   integer(len), integer(len), numeric(len))),
  serial = best_time(function() cpp_fem_matrices(mesh$vertices, mesh$triangles)),
  parallel_tbb = best_time(parallel("tbb", 2)),
  parallel_tbb_1 = best_time(parallel("tbb", 1)),
  parallel_tinythread = best_time(parallel("tinythread", 2)),
  weighted = best_time(function() cpp_fem_matrices_nonstationary(mesh$vertices, mesh$triangles,
                                                                kappa, tau)),
  surface = best_time(function() cpp_fem_matrices_3d(surface, mesh$triangles)),
  quadratic = best_time(function() cpp_fem_matrices_p2(p2$vertices, p2$triangles))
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

# R-side cost -----------------------------------------------------------------
# fem_matrices() against the routine it calls (cpp_fem_matrices_csc, given
# what fem_matrices() gives it: the vertices as stored and their unit
# exponent), serial and parallel, interleaved, on the mesh in units of 1000
# so that the scaling is paid as users pay it.
# KORVANE_BENCH_PART=overhead runs only this part.
if (part %in% c("all", "overhead")) {
  RcppParallel::setThreadOptions(numThreads = 2)
  scaled <- structure(list(vertices = mesh$vertices * 1000, triangles = mesh$triangles),
                      class = "korvane_mesh")
  k <- korvane:::unit_exponent(scaled$vertices)
  # elapsed seconds, and the part of them spent in R's garbage collector
  timed <- function(f) function() {
    gc(verbose = FALSE)
    before <- gc.time()[[3]]
    c(system.time(f(), gcFirst = FALSE)[["elapsed"]], gc.time()[[3]] - before)
  }
  overhead <- list(
    routine = timed(function() cpp_fem_matrices_csc(scaled$vertices, scaled$triangles, k, FALSE)),
    fem = timed(function() fem_matrices(scaled)),
    routine_parallel = timed(function() cpp_fem_matrices_csc(scaled$vertices, scaled$triangles, k, TRUE)),
    fem_parallel = timed(function() fem_matrices(scaled, parallel = TRUE))
  )
  cat(sprintf("load before R-side cost: %s\n", load_now()))
  reps <- 5
  t_over <- gc_over <- matrix(NA_real_, reps, length(overhead),
                              dimnames = list(NULL, names(overhead)))
  for (r in seq_len(reps)) for (name in names(overhead)) {
    t <- overhead[[name]]()
    t_over[r, name] <- t[1]
    gc_over[r, name] <- t[2]
  }
  best_over <- apply(t_over, 2, min)
  cat(sprintf("\nR-side cost, %d triangles (best of %d interleaved runs; median garbage collection):\n",
              nt, reps))
  for (name in names(best_over)) cat(sprintf("  %-17s %7.3f s  (gc %.3f s)\n", name, best_over[[name]],
                                             stats::median(gc_over[, name])))
  cat(sprintf("  fem_matrices() / cpp_fem_matrices_csc, serial:   %.3f (goal <= 1.1)\n",
              best_over[["fem"]] / best_over[["routine"]]))
  cat(sprintf("  fem_matrices() / cpp_fem_matrices_csc, parallel: %.3f (goal <= 1.1)\n",
              best_over[["fem_parallel"]] / best_over[["routine_parallel"]]))
  cat(sprintf("load after R-side cost: %s\n", load_now()))
  if (part == "overhead") quit(save = "no")
}

# End to end ------------------------------------------------------------------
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
  peer_seconds(c("bench/fem_peers.py", vertex_file, triangle_file, nv, nt, name))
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
