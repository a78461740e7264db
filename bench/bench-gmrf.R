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
# its elapsed and processor time (every contender runs on one thread, so the
# processor time is the fairer figure on a shared, loaded machine) and its
# peak resident memory (VmHWM), the memory a user needs for that call. The
# load is noted before and after.
# KORVANE_BENCH_SIZE=small runs it on about 10,000 vertices, only to show that
# it works; KORVANE_BENCH_SIDE sets the grid's side (1000: a million
# vertices), KORVANE_BENCH_REPS the repetitions (default 2) and
# KORVANE_BENCH_PAIRS which comparisons run ("variances,sample", the default).
source("bench/common.R")

side <- as.integer(Sys.getenv("KORVANE_BENCH_SIDE", at_size(1000, 100)))
reps <- as.integer(Sys.getenv("KORVANE_BENCH_REPS", "2"))
pairs <- strsplit(Sys.getenv("KORVANE_BENCH_PAIRS", "variances,sample"), ",")[[1]]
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
contenders <- contenders[c(if ("variances" %in% pairs) c("cholesky", "variances"),
                           if ("sample" %in% pairs) c("by_hand", "sample_100"))]

# One child: read Q, time the call, print "<elapsed s> <processor s> <peak kB>".
run_child <- function(code) {
  script <- sprintf(paste(
    "suppressPackageStartupMessages(library(korvane)); Q <- readRDS('%s'); set.seed(1);",
    "t <- system.time({%s});",
    "hwm <- grep('^VmHWM', readLines('/proc/self/status'), value = TRUE);",
    "cat(t[['elapsed']], t[['user.self']] + t[['sys.self']], gsub('[^0-9]', '', hwm), '\\n')"),
    q_file, code)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(script)), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

cat(sprintf("load before: %s\n", load_now()))
times <- cpu <- memory <- matrix(NA_real_, reps, length(contenders),
                                 dimnames = list(NULL, names(contenders)))
for (r in seq_len(reps)) {
  for (name in names(contenders)) {
    res <- run_child(contenders[[name]])
    times[r, name] <- res[1]
    cpu[r, name] <- res[2]
    memory[r, name] <- res[3] / 2^20 # GiB
    cat(sprintf("  rep %d %-10s %8.2f s elapsed %8.2f s processor  peak %5.2f GiB  (load %s)\n",
                r, name, res[1], res[2], memory[r, name], load_now()))
  }
}
cat(sprintf("load after:  %s\n", load_now()))
for (name in names(contenders)) {
  cat(sprintf("%-10s best %8.2f s elapsed, %8.2f s processor; peak memory %5.2f GiB\n", name,
              min(times[, name]), min(cpu[, name]), max(memory[, name])))
}
ratio <- function(a, b, goal) {
  cat(sprintf("%s / %s: %.2f elapsed, %.2f processor (best of %d); goal at most %g\n", a, b,
              min(times[, a]) / min(times[, b]), min(cpu[, a]) / min(cpu[, b]), reps, goal))
}
if ("variances" %in% pairs) ratio("variances", "cholesky", 5)
if ("sample" %in% pairs) ratio("sample_100", "by_hand", 2)
unlink(q_file)
