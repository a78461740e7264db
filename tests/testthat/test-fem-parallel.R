# Parallel linear assembly: the serial triplets, in blocks whose order follows
# thread timing, under both RcppParallel backends.

# Rows (i, j, mass, stiffness) sorted: equal frames mean equal multisets of
# aligned entries.
aligned_entries <- function(r) {
  d <- data.frame(i = r$C_i, j = r$C_j, c = r$C_x, g = r$G_x)
  d <- d[order(d$i, d$j, d$c, d$g), ]
  rownames(d) <- NULL
  d
}

# TBB prints a warning to the console when asked for more threads than the
# machine has once it has run with fewer, so its counts stop there;
# tinythread takes any count.
settings <- rbind(
  data.frame(backend = "tbb", threads = unique(pmin(1:3, RcppParallel::defaultNumThreads()))),
  data.frame(backend = "tinythread", threads = 1:3)
)

test_that("the parallel result equals the serial one as a multiset, bit for bit", {
  mesh <- square_mesh(30)
  # Degenerate and NaN triangles mixed in: dropped and kept as in the serial routine.
  vertices <- rbind(mesh$vertices, c(2, 2), c(NaN, 0))
  n <- nrow(mesh$vertices)
  triangles <- rbind(mesh$triangles, c(1L, 2L, 2L), c(1L, 2L, n + 2L), c(n + 1L, 2L, 3L))
  serial <- cpp_fem_matrices(vertices, triangles)
  expected <- aligned_entries(serial)
  for (k in seq_len(nrow(settings))) {
    label <- paste(settings$backend[k], settings$threads[k])
    r <- with_parallel_env(settings$backend[k], settings$threads[k],
                           cpp_fem_matrices_parallel(vertices, triangles))
    expect_identical(names(r), fem_names)
    expect_identical(r$C_i, r$G_i, label = label)
    expect_identical(r$C_j, r$G_j, label = label)
    expect_identical(aligned_entries(r), expected, label = label)
    expect_identical(r$n, serial$n)
  }
})

test_that("each triangle keeps its nine entries together, in the serial order", {
  mesh <- square_mesh(20)
  serial <- cpp_fem_matrices(mesh$vertices, mesh$triangles)
  # Every kept triangle starts a block of nine with (i0, i0): find where each
  # triangle's block lies in the parallel result and compare the blocks.
  r <- with_parallel_env("tinythread", 4, cpp_fem_matrices_parallel(mesh$vertices, mesh$triangles))
  blocks <- function(x) split(x, rep(seq_len(length(x) / 9), each = 9))
  key <- function(r) vapply(blocks(paste(r$C_i, r$C_j)), paste, "", collapse = ",")
  at <- match(key(serial), key(r))
  expect_false(anyNA(at))
  expect_identical(unname(blocks(r$G_x)[at]), unname(blocks(serial$G_x)))
})

test_that("the unit triangle gives exactly the serial triplets", {
  for (k in seq_len(nrow(settings))) {
    r <- with_parallel_env(settings$backend[k], settings$threads[k],
                           cpp_fem_matrices_parallel(unit_vertices, unit_triangle))
    expect_identical(r, cpp_fem_matrices(unit_vertices, unit_triangle))
  }
})

test_that("the thread settings are put back after each run, an error included", {
  vars <- c("RCPP_PARALLEL_BACKEND", "RCPP_PARALLEL_NUM_THREADS")
  before <- Sys.getenv(vars, unset = NA)
  with_parallel_env("tinythread", 2, cpp_fem_matrices_parallel(unit_vertices, unit_triangle))
  narrow <- unit_triangle[, 1:2, drop = FALSE]
  expect_error(with_parallel_env("tbb", 1, cpp_fem_matrices_parallel(unit_vertices, narrow)), "at least 3 columns")
  expect_identical(Sys.getenv(vars, unset = NA), before)
})

test_that("bad input stops on the calling thread with a clear error", {
  vertices <- rbind(unit_vertices, c(1, 1))
  triangles <- rbind(unit_triangle, c(2L, 4L, 3L))
  cases <- list(
    list(v = vertices, t = replace(triangles, 6, 5L),
         error = "triangles: row 2 holds vertex number 5; vertex numbers must lie in 1..4"),
    list(v = vertices, t = replace(triangles, 4, NA),
         error = "triangles: row 2 holds vertex number NA; vertex numbers must lie in 1..4"),
    list(v = vertices, t = triangles[, 1:2],
         error = "triangles must have at least 3 columns, not 2"),
    list(v = vertices[, 1, drop = FALSE], t = triangles,
         error = "vertices must have at least 2 columns, not 1"),
    list(v = vertices[0, ], t = triangles,
         error = "triangles: row 1 holds vertex number 1; vertex numbers must lie in 1..0")
  )
  for (case in cases) {
    expect_error(cpp_fem_matrices_parallel(case$v, case$t), case$error, fixed = TRUE)
  }
  # Nothing to read, nothing to refuse.
  expect_length(cpp_fem_matrices_parallel(vertices[, 1, drop = FALSE], matrix(integer(), 0, 2))$C_x, 0)
})

test_that("running out of memory during parallel assembly is an R error, not a crash", {
  skip_on_os(c("windows", "mac", "solaris"))
  # AddressSanitizer reserves terabytes of address space for its shadow memory.
  skip_if(grepl("libasan", Sys.getenv("LD_PRELOAD")), "an address-space limit cannot apply under ASan")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "suppressPackageStartupMessages(library(korvane))",
    "set.seed(1)",
    "nt <- 1e6",
    "v <- cbind(runif(nt), runif(nt))",
    "tr <- matrix(sample.int(nt, 3 * nt, replace = TRUE), ncol = 3)",
    "r <- tryCatch(korvane:::cpp_fem_matrices_parallel(v, tr),",
    "              error = function(e) paste('error:', conditionMessage(e)))",
    "cat(if (is.character(r)) r else 'no error', '\\n')"
  ), script)
  libs <- paste(.libPaths(), collapse = ":")
  for (backend in c("tbb", "tinythread")) {
    # About 290 MB of triplets do not fit in 350 MB of address space.
    command <- sprintf("ulimit -v 350000 && R_LIBS=%s RCPP_PARALLEL_BACKEND=%s RCPP_PARALLEL_NUM_THREADS=2 %s --vanilla %s",
                       shQuote(libs), backend, shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
    out <- suppressWarnings(system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE))
    expect_null(attr(out, "status"), label = backend)
    expect_match(paste(out, collapse = "\n"), "error: (std::bad_alloc|cannot allocate)", label = backend)
  }
})
