# Projection matrices at scale, every figure measured in this run through
# the registered routines and the package's functions.
#
# (a) Planar (cpp_projection_matrix): 10^6 locations on a jittered lattice
#     mesh of about 10^6 triangles, once in random order and once sorted
#     along a Z-order curve (the walk starts from the previous location's
#     triangle, so the order matters), and the routine given no locations
#     (input checks, the locator's neighbour table and start grid, an empty
#     result); the three interleaved. Goal: random / sorted at most 1.5.
# (b) Surface (cpp_projection_matrix_3d): 10^5 locations on a closed surface
#     of about 2 x 10^5 triangles (a cube pushed onto the unit sphere; the
#     locations lie on the sphere, just off the flat facets). The routine is
#     timed on all of them; the exhaustive search (every triangle for every
#     location, then every vertex, written out literally in C++ and compiled
#     here with the same flags) is timed on a sample, and its triplets must
#     equal the routine's for that sample. Goal: at least 100 times faster per
#     location. The same is repeated for locations in a shell around the
#     sphere.
# (c) End to end: projection_matrix() on the mesh of (a) with 10^6 random
#     locations, in random order and sorted along the Z-order curve, against
#     matplotlib's trapezoid-map finder (build plus query) and scipy's
#     Delaunay finder (its own triangulation of the vertices, build plus
#     query); the locator's build (the routine with no locations) against the
#     trapezoid map's build alone; interleaved in one run
#     (bench/projection_peers.py; numpy, scipy and matplotlib come from PyPI
#     if missing); and mesh_points() on 10^6 random points: its duplicate
#     check against the native triangulation of the same points.
# KORVANE_BENCH_PART=end-to-end runs only (c); KORVANE_BENCH_SIZE=small runs
# everything at about 10^4 triangles and locations.
source("bench/common.R")
suppressPackageStartupMessages(library(Rcpp))

sourceCpp(code = '
// [[Rcpp::plugins(cpp17)]]
#include <Rcpp.h>
#include <cmath>
#include <vector>

// Every triangle for every location, then every vertex: the search the
// surface routine must reproduce exactly. Returns the triplets (i, j, x).
// [[Rcpp::export]]
Rcpp::List exhaustive_triplets_3d(Rcpp::NumericMatrix loc, Rcpp::NumericMatrix v,
                                    Rcpp::IntegerMatrix tri) {
    const int nloc = loc.nrow(), nv = v.nrow(), nt = tri.nrow();
    std::vector<int> I, J;
    std::vector<double> X;
    for (int i = 0; i < nloc; ++i) {
        const double p[3] = {loc(i, 0), loc(i, 1), loc(i, 2)};
        bool found = false;
        double best = 1e30, bw[3] = {0, 0, 0};
        int bv[3] = {0, 0, 0};
        for (int t = 0; t < nt; ++t) {
            const int a = tri(t, 0) - 1, b = tri(t, 1) - 1, c = tri(t, 2) - 1;
            double e1[3], e2[3], w[3];
            for (int k = 0; k < 3; ++k) {
                e1[k] = v(b, k) - v(a, k);
                e2[k] = v(c, k) - v(a, k);
                w[k] = p[k] - v(a, k);
            }
            const double d11 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            const double d12 = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
            const double d22 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            const double den = d11 * d22 - d12 * d12;
            if (std::fabs(den) < 1e-30) continue;
            const double d1 = e1[0] * w[0] + e1[1] * w[1] + e1[2] * w[2];
            const double d2 = e2[0] * w[0] + e2[1] * w[1] + e2[2] * w[2];
            double s = (d22 * d1 - d12 * d2) / den;
            double u = (d11 * d2 - d12 * d1) / den;
            double r = (1 - s) - u;
            if (!(r >= -1e-6 && s >= -1e-6 && u >= -1e-6)) continue;
            if (!(r > 0)) r = 0;
            if (!(s > 0)) s = 0;
            if (!(u > 0)) u = 0;
            const double S = r + s + u;
            r /= S; s /= S; u /= S;
            double d = 0;
            for (int k = 0; k < 3; ++k) {
                const double q = v(a, k) + s * e1[k] + u * e2[k];
                d = k == 0 ? (p[k] - q) * (p[k] - q) : d + (p[k] - q) * (p[k] - q);
            }
            if (d < best) {
                best = d; found = true;
                bv[0] = a; bv[1] = b; bv[2] = c;
                bw[0] = r; bw[1] = s; bw[2] = u;
            }
        }
        if (found) {
            for (int k = 0; k < 3; ++k)
                if (bw[k] > 1e-15) { I.push_back(i); J.push_back(bv[k]); X.push_back(bw[k]); }
            continue;
        }
        double bd = 1e30; int j = 0;
        for (int k = 0; k < nv; ++k) {
            const double dx = p[0] - v(k, 0), dy = p[1] - v(k, 1), dz = p[2] - v(k, 2);
            const double d = dx * dx + dy * dy + dz * dz;
            if (d < bd) { bd = d; j = k; }
        }
        I.push_back(i); J.push_back(j); X.push_back(1.0);
    }
    return Rcpp::List::create(Rcpp::wrap(I), Rcpp::wrap(J), Rcpp::wrap(X));
}
')
exhaustive_projection_3d <- function(loc, v, tri) {
  t <- exhaustive_triplets_3d(loc, v, tri)
  list(i = t[[1]], j = t[[2]], x = t[[3]], nrow = nrow(loc), ncol = nrow(v))
}

part <- Sys.getenv("KORVANE_BENCH_PART", "all")
elapsed <- function(expr) system.time(expr)[["elapsed"]]
cat(sprintf("load before: %s\n", load_now()))

# (a) planar ---------------------------------------------------------------
set.seed(1)
n <- at_size(707, 70) # 2 * 707^2 = 999,698 triangles
h <- 1 / n
lattice <- lattice_mesh(n, n)
v <- lattice$v * h
tri <- lattice$t
interior <- v[, 1] > 0 & v[, 1] < 1 & v[, 2] > 0 & v[, 2] < 1
v[interior, ] <- v[interior, ] + runif(2 * sum(interior), -0.2, 0.2) * h
rm(lattice)

spread <- function(q) { # the bits of q (0..1023), spread to the even positions
  r <- numeric(length(q))
  for (bit in 0:9) r <- r + bitwAnd(bitwShiftR(q, bit), 1L) * 2^(2 * bit)
  r
}
z_sorted <- function(loc) {
  cell <- pmin(floor(loc * 1024), 1023)
  order(spread(cell[, 1]) + 2 * spread(cell[, 2]))
}
m <- at_size(1000000L, 10000L)

if (part == "all") {
loc <- matrix(runif(2 * m), ncol = 2)
z_order <- z_sorted(loc)
sorted <- loc[z_order, ]
no_locations <- matrix(0, 0, 2)
reps <- 3
planar <- matrix(NA_real_, reps, 3, dimnames = list(NULL, c("empty", "random", "sorted")))
for (r in seq_len(reps)) {
  invisible(gc())
  planar[r, "empty"] <- elapsed(cpp_projection_matrix(no_locations, v, tri))
  planar[r, "random"] <- elapsed(res_random <- cpp_projection_matrix(loc, v, tri))
  planar[r, "sorted"] <- elapsed(res_sorted <- cpp_projection_matrix(sorted, v, tri))
}
best <- apply(planar, 2, min)
# same triplets for every location, whichever order it came in
per_location <- function(res, rows) {
  o <- order(rows[res$i + 1], res$j)
  list(rows[res$i + 1][o], res$j[o], res$x[o])
}
same_planar <- identical(per_location(res_random, seq_len(m)),
                         per_location(res_sorted, z_order))

cat(sprintf("(a) planar: %d triangles, %d vertices, %d locations (best of %d interleaved runs)\n",
            nrow(tri), nrow(v), m, reps))
cat(sprintf("    no locations (checks + locator build + result) %.3f s\n", best[["empty"]]))
cat(sprintf("    random order %.2f s (%.2f us/location), Z-order %.2f s (%.2f us/location)\n",
            best[["random"]], 1e6 * best[["random"]] / m, best[["sorted"]], 1e6 * best[["sorted"]] / m))
cat(sprintf("    ratio random / sorted: %.2f (goal <= 1.5); no locations / sorted: %.2f; same triplets per location: %s\n",
            best[["random"]] / best[["sorted"]], best[["empty"]] / best[["sorted"]], same_planar))
rm(res_random, res_sorted, loc, sorted)
invisible(gc())

# (b) surface --------------------------------------------------------------
sphere <- cube_sphere(at_size(129, 13)) # 12 * 129^2 = 199,692 triangles
k <- at_size(1e5, 1e4)
loc3 <- random_directions(k) # on the sphere: just outside the flat facets
# off the surface: a shell around it, where points outside near the facets'
# edges are taken by no nearby triangle
shell <- loc3 * runif(k, 0.98, 1.02)
sample_rows <- sample.int(k, at_size(300, 50))
reps <- 2
surface <- matrix(NA_real_, reps, 4, dimnames = list(NULL, c("on", "on_exhaustive", "shell", "shell_exhaustive")))
for (r in seq_len(reps)) {
  surface[r, "on"] <- elapsed(cpp_projection_matrix_3d(loc3, sphere$v, sphere$t))
  surface[r, "on_exhaustive"] <- elapsed(ref3 <- exhaustive_projection_3d(loc3[sample_rows, ], sphere$v, sphere$t))
  surface[r, "shell"] <- elapsed(cpp_projection_matrix_3d(shell, sphere$v, sphere$t))
  surface[r, "shell_exhaustive"] <- elapsed(ref_shell <- exhaustive_projection_3d(shell[sample_rows, ], sphere$v, sphere$t))
}
best <- apply(surface, 2, min)
same_surface <- identical(cpp_projection_matrix_3d(loc3[sample_rows, ], sphere$v, sphere$t), ref3)
same_shell <- identical(cpp_projection_matrix_3d(shell[sample_rows, ], sphere$v, sphere$t), ref_shell)
per_location <- best / c(k, length(sample_rows), k, length(sample_rows))

cat(sprintf("(b) surface: %d triangles, %d vertices, %d locations (best of %d interleaved runs)\n",
            nrow(sphere$t), nrow(sphere$v), k, reps))
cat(sprintf("    routine %.3f s (%.2f us/location, index build included)\n",
            best[["on"]], 1e6 * per_location[["on"]]))
cat(sprintf("    exhaustive search on %d of them %.3f s (%.1f us/location)\n",
            length(sample_rows), best[["on_exhaustive"]], 1e6 * per_location[["on_exhaustive"]]))
cat(sprintf("    ratio exhaustive / routine per location: %.0f (goal >= 100); identical triplets on the sample: %s\n",
            per_location[["on_exhaustive"]] / per_location[["on"]], same_surface))
cat(sprintf("    off the surface (radius 0.98 to 1.02): routine %.2f us/location, exhaustive %.1f us/location, ratio %.0f; identical: %s\n",
            1e6 * per_location[["shell"]], 1e6 * per_location[["shell_exhaustive"]],
            per_location[["shell_exhaustive"]] / per_location[["shell"]], same_shell))
}

# (c) end to end -------------------------------------------------------------
have_python <- python_ready("numpy, scipy, matplotlib")
set.seed(2)
loc <- matrix(runif(2 * m), ncol = 2)
z_order <- z_sorted(loc)
sorted <- loc[z_order, ]
mesh <- structure(list(vertices = v, triangles = tri), class = "korvane_mesh")
dir.create(out <- file.path(tempdir(), "korvane-bench"), showWarnings = FALSE)
files <- file.path(out, c("vertices.f64", "triangles.i32", "locations.f64"))
writeBin(as.vector(v), files[1])
writeBin(as.vector(tri), files[2])
writeBin(as.vector(loc), files[3])
peer <- function(name) {
  if (!have_python) return(NA_real_)
  peer_seconds(c("bench/projection_peers.py", files, nrow(v), nrow(tri),
                 format(m, scientific = FALSE), name))
}
contenders <- list(
  random = function() elapsed(a_random <<- projection_matrix(mesh, loc)),
  sorted = function() elapsed(a_sorted <<- projection_matrix(mesh, sorted)),
  matplotlib = function() peer("matplotlib"),
  scipy = function() peer("scipy"),
  build = function() elapsed(cpp_projection_matrix(matrix(0, 0, 2), v, tri)),
  matplotlib_build = function() peer("matplotlib-build")
)
reps <- 2
e2e <- matrix(NA_real_, reps, length(contenders), dimnames = list(NULL, names(contenders)))
for (r in seq_len(reps)) for (k in names(contenders)) {
  invisible(gc())
  e2e[r, k] <- contenders[[k]]()
}
best <- apply(e2e, 2, min)
strip <- function(a) methods::as(a, "dgCMatrix")
same_matrix <- identical(strip(a_random)[z_order, ], strip(a_sorted)) &&
  identical(outside_locations(a_random)[z_order], outside_locations(a_sorted))
n_triangles <- nrow(tri)
rm(a_random, a_sorted, mesh, v, tri)
invisible(gc())

# mesh_points(): duplicate check against the native triangulation.
pts <- matrix(runif(2 * m), ncol = 2)
t_dup <- t_tri <- t_mesh <- numeric(3)
for (r in 1:3) {
  t_dup[r] <- elapsed(cpp_first_duplicate(pts))
  t_tri[r] <- elapsed(cpp_triangulate(pts, NULL, 0))
  t_mesh[r] <- elapsed(mesh_points(pts))
}

cat(sprintf("(c) end to end, %d locations on %d triangles (best of %d interleaved runs):\n",
            m, n_triangles, reps))
for (k in names(best)) cat(sprintf("    %-16s %7.3f s\n", k, best[[k]]))
cat(sprintf("    random / sorted: %.2f (goal <= 1.5); same matrix and flags whatever the order: %s\n",
            best[["random"]] / best[["sorted"]], same_matrix))
cat(sprintf("    random / matplotlib trapezoid map (build + query): %.3f (goal <= 0.25)\n",
            best[["random"]] / best[["matplotlib"]]))
cat(sprintf("    random / scipy Delaunay find_simplex (build + query): %.3f\n",
            best[["random"]] / best[["scipy"]]))
cat(sprintf("    locator build (routine, no locations) / trapezoid map build: %.3f\n",
            best[["build"]] / best[["matplotlib_build"]]))
cat(sprintf("    mesh_points on %d points: duplicate check %.3f s, native triangulation %.3f s, whole call %.3f s\n",
            m, min(t_dup), min(t_tri), min(t_mesh)))
cat(sprintf("    duplicate check / native triangulation: %.3f (goal <= 0.10); mesh_points / native: %.2f\n",
            min(t_dup) / min(t_tri), min(t_mesh) / min(t_tri)))
cat(sprintf("load after: %s\n", load_now()))
