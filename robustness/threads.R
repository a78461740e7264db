# Parallel assembly under both RcppParallel backends and several thread
# counts: every result must equal the serial one as a multiset of triplets per
# family, with the mass and stiffness families aligned position by position.
#
#   Rscript robustness/threads.R        (korvane installed in R_LIBS)
#
# Each (backend, thread count) runs in its own R process, started with
# RCPP_PARALLEL_BACKEND and RCPP_PARALLEL_NUM_THREADS set, and calls the
# routine KORVANE_THREADS_REPEATS times (20) per mesh. Exit status 1 on any
# mismatch or crash.

backends <- c("tbb", "tinythread")
thread_counts <- c(1, 2, 3, 8)
repeats <- as.integer(Sys.getenv("KORVANE_THREADS_REPEATS", "20"))

# Meshes with few and many triangles, plus awkward rows: degenerate and
# repeated triangles and a vertex with a NaN coordinate.
make_meshes <- function() {
  set.seed(42)
  tri <- korvane:::cpp_triangulate
  random_mesh <- function(n) {
    m <- tri(matrix(stats::runif(2 * n), n), NULL, 0)
    list(vertices = m$vertices, triangles = m$triangles)
  }
  awkward <- random_mesh(400)
  nv <- nrow(awkward$vertices)
  awkward$vertices <- rbind(awkward$vertices, c(NaN, 0.5))
  awkward$triangles <- rbind(awkward$triangles, c(1L, 1L, 2L), awkward$triangles[1:5, ],
                             c(1L, 2L, nv + 1L))
  list(
    one = list(vertices = rbind(c(0, 0), c(1, 0), c(0, 1)), triangles = matrix(1:3, 1)),
    few = random_mesh(6),
    empty = list(vertices = matrix(0, 3, 2), triangles = matrix(integer(), 0, 3)),
    medium = random_mesh(2000),
    large = random_mesh(30000),
    awkward = awkward
  )
}

# Triplets of one result sorted jointly, so that two results compare equal
# exactly when they hold the same multiset of (row, column, mass, stiffness)
# rows; this also checks that the families are aligned position by position.
canonical <- function(r) {
  d <- data.frame(i = r$C_i, j = r$C_j, cx = r$C_x, gi = r$G_i, gj = r$G_j, gx = r$G_x)
  d[do.call(order, c(unname(as.list(d)), na.last = TRUE)), , drop = FALSE]
}

compare <- function(serial, parallel) {
  if (!identical(names(parallel), names(serial))) return("names differ")
  if (!identical(parallel$n, serial$n)) return("n differs")
  if (!identical(parallel$C_i, parallel$G_i) || !identical(parallel$C_j, parallel$G_j))
    return("mass and stiffness triplets are not aligned")
  a <- canonical(serial)
  b <- canonical(parallel)
  rownames(a) <- rownames(b) <- NULL
  if (!identical(a, b)) return("triplets differ from the serial result")
  ""
}

run_child <- function() {
  suppressPackageStartupMessages(library(korvane))
  serial_fn <- korvane:::cpp_fem_matrices
  parallel_fn <- korvane:::cpp_fem_matrices_parallel
  meshes <- make_meshes()
  for (name in names(meshes)) {
    m <- meshes[[name]]
    serial <- serial_fn(m$vertices, m$triangles)
    bad <- character()
    reordered <- 0L
    for (k in seq_len(repeats)) {
      p <- parallel_fn(m$vertices, m$triangles)
      problem <- compare(serial, p)
      if (nzchar(problem)) bad <- c(bad, problem)
      if (!identical(p$C_x, serial$C_x)) reordered <- reordered + 1L
    }
    cat(sprintf("%s\t%d\t%d\t%d\t%s\n", name, repeats, length(bad), reordered,
                paste(unique(bad), collapse = "; ")))
  }
}

run_parent <- function() {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  rscript <- file.path(R.home("bin"), "Rscript")
  failed <- FALSE
  cat(sprintf("parallel assembly: %d calls per mesh and setting\n", repeats))
  for (backend in backends) for (threads in thread_counts) {
    env <- c(RCPP_PARALLEL_BACKEND = backend, RCPP_PARALLEL_NUM_THREADS = threads)
    out <- suppressWarnings(system2(rscript, c("--vanilla", script, "--child"),
                                    stdout = TRUE, stderr = TRUE,
                                    env = paste0(names(env), "=", env)))
    status <- attr(out, "status")
    rows <- strsplit(grep("\t", out, value = TRUE), "\t")
    mismatches <- sum(vapply(rows, function(r) as.integer(r[[3]]), 0L))
    reordered <- sum(vapply(rows, function(r) as.integer(r[[4]]), 0L))
    ok <- is.null(status) && length(rows) && mismatches == 0L
    cat(sprintf("  %-10s threads %d: %s\n", backend, threads,
                if (ok) sprintf("%d meshes equal to serial%s", length(rows),
                                if (reordered) sprintf(" (%d calls in another order)", reordered) else "")
                else "FAILED"))
    if (!ok) {
      failed <- TRUE
      for (r in rows) if (r[[3]] != "0") cat(sprintf("    %s: %s of %s calls: %s\n", r[[1]], r[[3]], r[[2]], r[[5]]))
      if (!is.null(status)) cat("    child exit status", status, "\n", paste("   ", tail(out, 20)), sep = "\n")
    }
  }
  if (failed) quit(status = 1L)
}

if ("--child" %in% commandArgs(trailingOnly = TRUE)) run_child() else run_parent()
