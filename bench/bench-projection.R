# Projection matrices at scale, every figure measured in this run.
#
# (a) Planar: 10^6 locations on a jittered lattice mesh of about 10^6
#     triangles, once in random order and once sorted along a Z-order curve
#     (the walk starts from the previous location's triangle, so the order
#     matters). The locator's build is timed apart: a helper compiled here
#     from the package's own tri_locator.cpp constructs a TriLocator (input
#     checks, neighbour table and start grid) and calls build_adjacency() and
#     build_grid() on it again, timing each with a steady clock. Goal: the
#     whole construction at most 2 times build_adjacency() alone.
# (b) Surface: 10^5 locations on a closed surface of about 2 x 10^5
#     triangles (a cube pushed onto the unit sphere; the locations lie on the
#     sphere, just off the flat facets). The routine is timed on all of them;
#     the exhaustive search (every triangle for every location, then every
#     vertex, written out literally in C++ and compiled here with the same
#     flags) is timed on a sample, and its triplets must equal the routine's
#     for that sample. Goal: at least 100 times faster per location. The same
#     is repeated for locations in a shell around the sphere.
# (c) End to end: projection_matrix() on the mesh of (a) with 10^6 random
#     locations, in random order and sorted along the Z-order curve, against
#     matplotlib's trapezoid-map finder (build plus query) and scipy's
#     Delaunay finder (its own triangulation of the vertices, build plus
#     query), interleaved in one run (bench/projection_peers.py; numpy,
#     scipy and matplotlib come from PyPI if missing); and mesh_points() on
#     10^6 random points: its duplicate check against the native
#     triangulation of the same points.
# KORVANE_BENCH_PART=end-to-end runs only (c).
suppressPackageStartupMessages({
  library(korvane)
  library(Rcpp)
})

Sys.setenv(PKG_CPPFLAGS = sprintf('-I"%s"', file.path(getwd(), "src")))
sourceCpp(code = '
// [[Rcpp::plugins(cpp17)]]
#include "tri_locator.cpp"
#include <chrono>
#include <vector>

static double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds for: the whole construction, build_adjacency() alone and
// build_grid() alone.
// [[Rcpp::export]]
Rcpp::NumericVector locator_build_seconds(Rcpp::NumericMatrix v, Rcpp::IntegerMatrix t) {
    auto t0 = std::chrono::steady_clock::now();
    korvane::TriLocator loc(v, t);
    const double whole = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    loc.build_adjacency();
    const double adjacency = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    loc.build_grid();
    const double grid = seconds_since(t0);
    return Rcpp::NumericVector::create(whole, adjacency, grid);
}

// Every triangle for every location, then every vertex: the search the
// surface routine must reproduce exactly.
// [[Rcpp::export]]
Rcpp::List exhaustive_projection_3d(Rcpp::NumericMatrix loc, Rcpp::NumericMatrix v,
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
    return Rcpp::List::create(
        Rcpp::_["i"] = Rcpp::IntegerVector(I.begin(), I.end()),
        Rcpp::_["j"] = Rcpp::IntegerVector(J.begin(), J.end()),
        Rcpp::_["x"] = Rcpp::NumericVector(X.begin(), X.end()),
        Rcpp::_["nrow"] = Rcpp::IntegerVector::create(nloc),
        Rcpp::_["ncol"] = Rcpp::IntegerVector::create(nv));
}
')

part <- Sys.getenv("KORVANE_BENCH_PART", "all")
planar <- korvane:::`_korvane_cpp_projection_matrix`
surface <- korvane:::`_korvane_cpp_projection_matrix_3d`
elapsed <- function(expr) system.time(expr)[["elapsed"]]

# (a) planar ---------------------------------------------------------------
set.seed(1)
n <- 707 # 2 * 707^2 = 999,698 triangles
h <- 1 / n
v <- as.matrix(expand.grid(x = 0:n, y = 0:n)) * h
interior <- v[, 1] > 0 & v[, 1] < 1 & v[, 2] > 0 & v[, 2] < 1
v[interior, ] <- v[interior, ] + runif(2 * sum(interior), -0.2, 0.2) * h
dimnames(v) <- NULL
id <- function(i, j) as.integer(j * (n + 1) + i + 1)
sq <- expand.grid(i = 0:(n - 1), j = 0:(n - 1))
a <- id(sq$i, sq$j); b <- id(sq$i + 1, sq$j)
c <- id(sq$i + 1, sq$j + 1); d <- id(sq$i, sq$j + 1)
tri <- rbind(cbind(a, b, c), cbind(a, c, d), deparse.level = 0)
rm(sq, a, b, c, d)

spread <- function(q) { # the bits of q (0..1023), spread to the even positions
  r <- numeric(length(q))
  for (bit in 0:9) r <- r + bitwAnd(bitwShiftR(q, bit), 1L) * 2^(2 * bit)
  r
}
z_sorted <- function(loc) {
  cell <- pmin(floor(loc * 1024), 1023)
  order(spread(cell[, 1]) + 2 * spread(cell[, 2]))
}
m <- 1000000L

if (part == "all") {
builds <- t(replicate(3, locator_build_seconds(v, tri)))
build <- apply(builds, 2, median)
no_locations <- median(replicate(3, elapsed(.Call(planar, matrix(0, 0, 2), v, tri))))

loc <- matrix(runif(2 * m), ncol = 2)
z_order <- z_sorted(loc)
sorted <- loc[z_order, ]

t_random <- elapsed(res_random <- .Call(planar, loc, v, tri))
t_sorted <- elapsed(res_sorted <- .Call(planar, sorted, v, tri))
# same triplets for every location, whichever order it came in
per_location <- function(res, rows) {
  o <- order(rows[res$i + 1], res$j)
  list(rows[res$i + 1][o], res$j[o], res$x[o])
}
same_planar <- identical(per_location(res_random, seq_len(m)),
                         per_location(res_sorted, z_order))

cat(sprintf("(a) planar: %d triangles, %d vertices, %d locations\n",
            nrow(tri), nrow(v), m))
cat(sprintf("    locator build %.3f s = neighbour table %.3f s + start grid %.3f s (+ checks)\n",
            build[1], build[2], build[3]))
cat(sprintf("    routine with no locations (build + call overhead): %.3f s\n", no_locations))
cat(sprintf("    ratio locator build / neighbour table: %.2f (goal <= 2)\n",
            build[1] / build[2]))
cat(sprintf("    random order %.2f s (%.2f us/location), Z-order %.2f s (%.2f us/location)\n",
            t_random, 1e6 * t_random / m, t_sorted, 1e6 * t_sorted / m))
cat(sprintf("    ratio random / sorted: %.1f; same triplets per location: %s\n",
            t_random / t_sorted, same_planar))
rm(res_random, res_sorted, loc, sorted)
invisible(gc())

# (b) surface --------------------------------------------------------------
cube_sphere <- function(n) {
  s <- seq(-1, 1, length.out = n + 1)
  g <- expand.grid(a = s, b = s)
  sq <- expand.grid(i = 1:n, j = 1:n)
  id <- function(i, j) (j - 1) * (n + 1) + i
  quads <- cbind(id(sq$i, sq$j), id(sq$i + 1, sq$j), id(sq$i + 1, sq$j + 1), id(sq$i, sq$j + 1))
  pts <- NULL
  tris <- NULL
  for (axis in 1:3) for (side in c(-1, 1)) {
    p <- matrix(0, nrow(g), 3)
    p[, axis] <- side
    p[, -axis] <- cbind(g$a, g$b)
    offset <- if (is.null(pts)) 0 else nrow(pts)
    pts <- rbind(pts, p)
    tris <- rbind(tris, quads[, 1:3] + offset, quads[, c(1, 3, 4)] + offset)
  }
  key <- paste(pts[, 1], pts[, 2], pts[, 3])
  first <- match(key, key)
  keep <- sort(unique(first))
  tris <- matrix(as.integer(match(first[tris], keep)), ncol = 3)
  v <- pts[keep, ]
  list(v = v / sqrt(rowSums(v^2)), t = tris)
}
sphere <- cube_sphere(129) # 12 * 129^2 = 199,692 triangles
k <- 1e5
dir <- matrix(rnorm(3 * k), ncol = 3)
loc3 <- dir / sqrt(rowSums(dir^2)) # on the sphere: just outside the flat facets

t_surface <- elapsed(res3 <- .Call(surface, loc3, sphere$v, sphere$t))
sample_rows <- sample.int(k, 300)
t_exhaustive <- elapsed(ref3 <- exhaustive_projection_3d(loc3[sample_rows, ], sphere$v, sphere$t))
same_surface <- identical(.Call(surface, loc3[sample_rows, ], sphere$v, sphere$t), ref3)

# off the surface: a shell around it, where points outside near the facets'
# edges are taken by no nearby triangle
shell <- loc3 * runif(k, 0.98, 1.02)
t_shell <- elapsed(.Call(surface, shell, sphere$v, sphere$t))
t_shell_exhaustive <- elapsed(ref_shell <- exhaustive_projection_3d(shell[sample_rows, ], sphere$v, sphere$t))
same_shell <- identical(.Call(surface, shell[sample_rows, ], sphere$v, sphere$t), ref_shell)

per_surface <- t_surface / k
per_exhaustive <- t_exhaustive / length(sample_rows)
cat(sprintf("(b) surface: %d triangles, %d vertices, %d locations\n",
            nrow(sphere$t), nrow(sphere$v), k))
cat(sprintf("    routine %.3f s (%.2f us/location, index build included)\n",
            t_surface, 1e6 * per_surface))
cat(sprintf("    exhaustive search on %d of them %.3f s (%.1f us/location)\n",
            length(sample_rows), t_exhaustive, 1e6 * per_exhaustive))
cat(sprintf("    ratio exhaustive / routine per location: %.0f (goal >= 100); identical triplets on the sample: %s\n",
            per_exhaustive / per_surface, same_surface))
cat(sprintf("    off the surface (radius 0.98 to 1.02): routine %.2f us/location, exhaustive %.1f us/location, ratio %.0f; identical: %s\n",
            1e6 * t_shell / k, 1e6 * t_shell_exhaustive / length(sample_rows),
            (t_shell_exhaustive / length(sample_rows)) / (t_shell / k), same_shell))
}

# (c) end to end -------------------------------------------------------------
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
  res <- python(c("bench/projection_peers.py", files, nrow(v), nrow(tri),
                  format(m, scientific = FALSE), name), stdout = TRUE)
  as.numeric(sub("^\\S+ ", "", res[length(res)]))
}
contenders <- list(
  random = function() elapsed(a_random <<- projection_matrix(mesh, loc)),
  sorted = function() elapsed(a_sorted <<- projection_matrix(mesh, sorted)),
  matplotlib = function() peer("matplotlib"),
  scipy = function() peer("scipy")
)
reps <- 2
e2e <- matrix(NA_real_, reps, length(contenders), dimnames = list(NULL, names(contenders)))
for (r in seq_len(reps)) for (k in names(contenders)) {
  invisible(gc())
  e2e[r, k] <- contenders[[k]]()
}
best <- apply(e2e, 2, min)
strip <- function(a) { attr(a, "outside") <- NULL; a }
same_matrix <- identical(strip(a_random)[z_order, ], strip(a_sorted)) &&
  identical(attr(a_random, "outside")[z_order], attr(a_sorted, "outside"))
rm(a_random, a_sorted, mesh, v, tri)
invisible(gc())

# mesh_points(): duplicate check against the native triangulation.
pts <- matrix(runif(2e6), ncol = 2)
triangulate <- korvane:::`_korvane_cpp_triangulate`
first_duplicate <- korvane:::`_korvane_cpp_first_duplicate`
t_dup <- t_tri <- t_mesh <- numeric(3)
for (r in 1:3) {
  t_dup[r] <- elapsed(.Call(first_duplicate, pts))
  t_tri[r] <- elapsed(.Call(triangulate, pts, NULL, 0))
  t_mesh[r] <- elapsed(mesh_points(pts))
}

cat(sprintf("(c) end to end, %d locations on %d triangles (best of %d interleaved runs):\n",
            m, 999698L, reps))
for (k in names(best)) cat(sprintf("    %-10s %7.2f s\n", k, best[[k]]))
cat(sprintf("    random / sorted: %.2f (goal <= 1.5); same matrix and flags whatever the order: %s\n",
            best[["random"]] / best[["sorted"]], same_matrix))
cat(sprintf("    random / matplotlib trapezoid map (build + query): %.3f (goal <= 0.25)\n",
            best[["random"]] / best[["matplotlib"]]))
cat(sprintf("    random / scipy Delaunay find_simplex (build + query): %.3f\n",
            best[["random"]] / best[["scipy"]]))
cat(sprintf("    mesh_points on 10^6 points: duplicate check %.3f s, native triangulation %.3f s, whole call %.3f s\n",
            min(t_dup), min(t_tri), min(t_mesh)))
cat(sprintf("    duplicate check / native triangulation: %.3f (goal <= 0.10); mesh_points / native: %.2f\n",
            min(t_dup) / min(t_tri), min(t_mesh) / min(t_tri)))
if (file.exists("/proc/loadavg"))
  cat("load average after measuring:", readLines("/proc/loadavg", warn = FALSE), "\n")
