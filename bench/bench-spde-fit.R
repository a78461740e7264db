# The likelihood of spde_fit() at scale: one log-likelihood evaluation and a
# whole fit with about 10^5 vertices and 10^5 observations (a square meshed
# by mesh_polygon(), a field drawn by gmrf_sample(), observations at random
# places with noise). Side by side, interleaved: one evaluation of the
# log-likelihood (the factors of kappa^2 c0 + g1 and of Q + A'A / noise^2
# updated on their symbolic analyses, one solve) against one fresh
# Matrix::Cholesky() of the precision Q (CHOLMOD choosing supernodal or not). Elapsed and processor times are
# printed with the load; the goals: an evaluation under 2 s, a fit under a
# minute. KORVANE_BENCH_SIZE=small runs it on about 6,000 vertices; KORVANE_BENCH_FIT=0
# leaves out the whole fit.
source("bench/common.R")
set.seed(1)
side <- 100
edge <- at_size(0.5, 2)
mesh <- mesh_polygon(cbind(c(0, side, side, 0), c(0, 0, side, side)), max_edge = edge)
n_obs <- at_size(1e5, 5e3)
range <- 10
q <- spde_precision(fem_matrices(mesh), range = range, sigma = 1)
u <- as.vector(gmrf_sample(q))
loc <- cbind(stats::runif(n_obs, 0, side), stats::runif(n_obs, 0, side))
a <- projection_matrix(mesh, loc)
y <- 1 + as.vector(a %*% u) + stats::rnorm(n_obs, sd = 0.5)
cat(sprintf("mesh: %d vertices; %d observations\n", nrow(mesh$vertices), n_obs))

spec <- korvane:::field_spec(mesh, NULL, 0.2)
model <- korvane:::likelihood_model(y, a, matrix(1, n_obs, 1), spec$shapes(range), spec$values1,
                                    range, spec$log_det1)
qs <- Matrix::forceSymmetric(q)
fresh <- function(m) {
  m@factors <- list()
  m
}
contenders <- list(
  log_likelihood = function() korvane:::spde_log_likelihood(model, range, 1, 0.5),
  # a copy without the factor Matrix caches in the object: a fresh factorisation each time
  cholesky_q = function() Matrix::Cholesky(fresh(qs), perm = TRUE, LDL = FALSE, super = NA)
)
timed <- function(f) {
  gc(verbose = FALSE)
  t <- system.time(f())
  c(elapsed = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}
reps <- at_size(3, 3)
cat(sprintf("load before: %s\n", load_now()))
times <- array(NA_real_, c(reps, length(contenders), 2),
               dimnames = list(NULL, names(contenders), c("elapsed", "cpu")))
for (r in seq_len(reps)) {
  for (name in names(contenders)) times[r, name, ] <- timed(contenders[[name]])
}
cat(sprintf("load after:  %s\n", load_now()))
for (name in names(contenders)) {
  cat(sprintf("%-15s best elapsed %6.2f s (cpu %6.2f s), median elapsed %6.2f s\n", name,
              min(times[, name, "elapsed"]), min(times[, name, "cpu"]),
              stats::median(times[, name, "elapsed"])))
}
cat(sprintf("evaluation / Cholesky of Q: %.2f (best elapsed), %.2f (best cpu); goal: evaluation under 2 s\n",
            min(times[, "log_likelihood", "elapsed"]) / min(times[, "cholesky_q", "elapsed"]),
            min(times[, "log_likelihood", "cpu"]) / min(times[, "cholesky_q", "cpu"])))

# KORVANE_BENCH_FIT=0 stops here (a whole fit takes dozens of evaluations).
if (Sys.getenv("KORVANE_BENCH_FIT", "1") == "0") quit(save = "no")
cat(sprintf("load before the fit: %s\n", load_now()))
t_fit <- timed(function() fit <<- spde_fit(y, loc, mesh))
cat(sprintf("load after the fit:  %s\n", load_now()))
print(fit)
cat(sprintf("spde_fit: elapsed %.1f s (cpu %.1f s), %d evaluations (+ %d for the Hessian); goal under 60 s\n",
            t_fit[["elapsed"]], t_fit[["cpu"]], sum(fit$evaluations), 8))
