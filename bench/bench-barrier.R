# Building the precision matrix of the barrier model against building the
# stationary one on the same mesh of about a million triangles (the Delaunay
# mesh of the tests' jittered square grid, a strip and a disc of it flagged
# as barrier):
# stationary = spde_precision(fem_matrices(mesh), range, sigma),
# barrier = barrier_precision(mesh, barrier, range, sigma), repetitions
# interleaved in one run, the load noted before and after. The goal: the
# barrier model costs at most 1.5 times the stationary one.
# KORVANE_BENCH_SIZE=small runs it on about 20,000 triangles, only to show
# that it works.
source("bench/common.R")

mesh <- mesh_points(square_mesh(at_size(708, 100))$vertices * 100) # a 100 x 100 square
nt <- nrow(mesh$triangles)
centre <- centroids(list(v = mesh$vertices, t = mesh$triangles))
barrier <- (centre[, 1] > 49 & centre[, 1] < 51 & centre[, 2] < 80) |
  (centre[, 1] - 25)^2 + (centre[, 2] - 25)^2 < 10^2
range <- 10
sigma <- 1

contenders <- list(
  stationary = function() spde_precision(fem_matrices(mesh), range = range, sigma = sigma),
  barrier = function() barrier_precision(mesh, barrier, range = range, sigma = sigma)
)
reps <- at_size(5, 3)
cat(sprintf("mesh: %d triangles (%.1f%% barrier), %d vertices\n", nt, 100 * mean(barrier),
            nrow(mesh$vertices)))
cat(sprintf("load before: %s\n", load_now()))
times <- matrix(NA_real_, reps, length(contenders), dimnames = list(NULL, names(contenders)))
for (r in seq_len(reps)) {
  for (name in names(contenders)) {
    gc(verbose = FALSE)
    times[r, name] <- system.time(contenders[[name]]())[["elapsed"]]
  }
}
cat(sprintf("load after:  %s\n", load_now()))
best <- apply(times, 2, min)
for (name in names(best)) {
  cat(sprintf("%-11s best %6.3f s  median %6.3f s\n", name, best[[name]], stats::median(times[, name])))
}
ratio <- best[["barrier"]] / best[["stationary"]]
cat(sprintf("barrier / stationary: %.2f (best of %d), %.2f (medians); goal at most 1.5\n", ratio, reps,
            stats::median(times[, "barrier"]) / stats::median(times[, "stationary"])))
