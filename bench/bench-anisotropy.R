# Assembling the anisotropic matrices against the isotropic ones on the same
# mesh of about a million triangles (the Delaunay mesh of the tests' jittered
# square grid): isotropic = fem_matrices(mesh), anisotropic = fem_matrices(mesh,
# anisotropy = H) with one H for the mesh, and with one H per triangle (a
# field of angles), repetitions interleaved in one run, the load noted before
# and after. The goal: the anisotropic assembly costs at most 1.2 times the
# isotropic one. KORVANE_BENCH_SIZE=small runs it on about 20,000 triangles,
# only to show that it works.
source("bench/common.R")

mesh <- mesh_points(square_mesh(at_size(708, 100))$vertices * 100) # a 100 x 100 square
nt <- nrow(mesh$triangles)
one <- anisotropy_matrix(30, 3)
centre <- centroids(list(v = mesh$vertices, t = mesh$triangles))
per_triangle <- anisotropy_matrix(centre[, 1] * 1.8, 2)

contenders <- list(
  isotropic = function() fem_matrices(mesh),
  anisotropic = function() fem_matrices(mesh, anisotropy = one),
  per_triangle = function() fem_matrices(mesh, anisotropy = per_triangle)
)
reps <- at_size(5, 3)
cat(sprintf("mesh: %d triangles, %d vertices\n", nt, nrow(mesh$vertices)))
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
  cat(sprintf("%-13s best %6.3f s  median %6.3f s\n", name, best[[name]], stats::median(times[, name])))
}
for (name in c("anisotropic", "per_triangle")) {
  cat(sprintf("%s / isotropic: %.2f (best of %d), %.2f (medians); goal at most 1.2\n", name,
              best[[name]] / best[["isotropic"]], reps,
              stats::median(times[, name]) / stats::median(times[, "isotropic"])))
}
