# Exact variances and draws of a Gaussian Markov random field against the
# sparse Cholesky factorisation they rest on, on the SPDE precision of a
# planar mesh of about a million vertices (the Delaunay mesh of the tests'
# jittered square grid, range a tenth of its side):
#   cholesky    Matrix::Cholesky(Q, perm = TRUE, LDL = FALSE, super = NA), the
#               factorisation gmrf_variances() and gmrf_sample() make (CHOLMOD
#               picks the supernodal one here; Matrix's default, super = FALSE,
#               is slower on such a matrix);
#   variances   gmrf_variances(Q), goal at most 5 times cholesky;
#   by_hand     that factorisation and 100 draws by triangular solves with it,
#               solve(f, solve(f, z, system = "Lt"), system = "Pt");
#   sample_100  gmrf_sample(Q, n = 100), goal at most 2 times by_hand.
# Each repetition of each contender runs in a child process of its own, in
# turn (interleaved), reading Q from a file (the read not timed), and reports
# its time and its peak resident memory (VmHWM), the memory a user needs for
# that call. The load is noted before and after.
# KORVANE_BENCH_SIZE=small runs it on about 10,000 vertices, only to show that
# it works; KORVANE_BENCH_REPS sets the repetitions (default 2).
source("bench/common.R")

side <- at_size(1000, 100)
reps <- as.integer(Sys.getenv("KORVANE_BENCH_REPS", "2"))
mesh <- mesh_points(square_mesh(side)$vertices * 100) # a 100 x 100 square
Q <- spde_precision(fem_matrices(mesh), range = 10, sigma = 1)
q_file <- tempfile(fileext = ".rds")
saveRDS(Q, q_file, compress = FALSE)
cat(sprintf("mesh: %d vertices; Q: %d non-zeros\n", nrow(Q), length(Q@x)))
rm(mesh, Q)
invisible(gc())

contenders <- c(
  cholesky = "f <- Matrix::Cholesky(Q, perm = TRUE, LDL = FALSE, super = NA)",
  variances = "v <- gmrf_variances(Q)",
  by_hand = paste("f <- Matrix::Cholesky(Q, perm = TRUE, LDL = FALSE, super = NA);",
                  "z <- matrix(rnorm(nrow(Q) * 100), nrow(Q), 100);",
                  "x <- as.matrix(Matrix::solve(f, Matrix::solve(f, z, system = 'Lt'),",
                  "system = 'Pt'))"),
  sample_100 = "x <- gmrf_sample(Q, n = 100)"
)

# One child: read Q, time the call, print "<seconds> <peak kB>".
run_child <- function(code) {
  script <- sprintf(paste(
    "suppressPackageStartupMessages(library(korvane)); Q <- readRDS('%s'); set.seed(1);",
    "t <- system.time({%s})[['elapsed']];",
    "hwm <- grep('^VmHWM', readLines('/proc/self/status'), value = TRUE);",
    "cat(t, gsub('[^0-9]', '', hwm), '\\n')"), q_file, code)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(script)), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

cat(sprintf("load before: %s\n", load_now()))
times <- memory <- matrix(NA_real_, reps, length(contenders),
                          dimnames = list(NULL, names(contenders)))
for (r in seq_len(reps)) {
  for (name in names(contenders)) {
    res <- run_child(contenders[[name]])
    times[r, name] <- res[1]
    memory[r, name] <- res[2] / 2^20 # GiB
    cat(sprintf("  rep %d %-10s %8.2f s  peak %5.2f GiB  (load %s)\n", r, name, res[1],
                memory[r, name], load_now()))
  }
}
cat(sprintf("load after:  %s\n", load_now()))
best <- apply(times, 2, min)
for (name in names(best)) {
  cat(sprintf("%-10s best %8.2f s  median %8.2f s  peak memory %5.2f GiB\n", name, best[[name]],
              stats::median(times[, name]), max(memory[, name])))
}
cat(sprintf("variances / cholesky: %.2f (best of %d); goal at most 5\n",
            best[["variances"]] / best[["cholesky"]], reps))
cat(sprintf("sample_100 / by_hand: %.2f (best of %d); goal at most 2\n",
            best[["sample_100"]] / best[["by_hand"]], reps))
unlink(q_file)
