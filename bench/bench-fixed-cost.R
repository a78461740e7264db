# What a call costs beyond its native routine, against Triangle (PyPI
# `triangle`, installed here if missing), in CPU time (user + system of the
# process, so that other work on the machine counts less than in wall time):
# 1. mesh_polygon() on the North Carolina outline (sf, EPSG:32119) at about
#    5,000 triangles, 25 degrees, against Triangle's whole run (switches
#    pq25a<area>Q on the same rings); the fixed cost is the call less its
#    native routine (cpp_quality_mesh, timed alone on the arguments the call
#    gave it).
# 2. mesh_points() on 10^6 random points against its routine
#    (cpp_delaunay_points, on the unit-scaled points the call gives it), CDT's
#    triangulation of the same points (cpp_triangulate, which mesh_points used
#    before) and Triangle's Delaunay triangulation
#    (triangle.triangulate({'vertices': p})), in that order within each round.
# 3. fem_matrices() against its compressed-column routine
#    (cpp_fem_matrices_csc, given what the call gives it: the vertices as
#    stored and their unit exponent) on a jittered grid of 2 million
#    triangles in metres (so the unit scaling is part of both).
# Contenders alternate within each round; each figure is the median over
# rounds (KORVANE_BENCH_REPS, default 5) of the median over the calls of a
# round; the fastest round of each contender is shown too (on a loaded
# machine the least disturbed one). Goals: fixed cost <= 1.2 x Triangle, mesh_points <= 1.2 x Triangle,
# fem_matrices <= 1.1 x its routine. KORVANE_BENCH_SIZE=small: 10^4 points,
# 20,000 triangles.
source("bench/common.R")
if (!python_ready("numpy, triangle")) {
  python(c("-m", "pip", "install", "--quiet", "triangle"))
}
if (!requireNamespace("sf", quietly = TRUE)) stop("this benchmark needs sf")

cpu <- function(f) {
  t <- proc.time()
  f()
  d <- proc.time() - t
  d[["user.self"]] + d[["sys.self"]]
}
cpu_median <- function(f, calls) stats::median(vapply(seq_len(calls), function(i) cpu(f), numeric(1)))

work <- tempfile("bench-fixed-cost-")
dir.create(work)
writeLines('
import sys, time, numpy as np, triangle
kind, calls = sys.argv[1], int(sys.argv[2])
if kind == "pslg":
    inp = dict(vertices=np.loadtxt(sys.argv[3], delimiter=","),
               segments=np.loadtxt(sys.argv[4], delimiter=",", dtype=np.int32))
    opts = sys.argv[5]
else:
    inp = dict(vertices=np.loadtxt(sys.argv[3], delimiter=","))
    opts = ""
times = []
for r in range(calls):
    t0 = time.process_time()
    out = triangle.triangulate(inp, opts)
    times.append(time.process_time() - t0)
print("triangle", len(out["triangles"]), float(np.median(times)))
', file.path(work, "triangle_cpu.py"))
triangle_cpu <- function(args) {
  out <- python(c(file.path(work, "triangle_cpu.py"), args), stdout = TRUE)
  as.numeric(strsplit(out[length(out)], " ")[[1]][2:3])
}

reps <- as.integer(Sys.getenv("KORVANE_BENCH_REPS", "5"))
load_before <- load_now()

# 1. North Carolina, about 5,000 triangles.
nc <- nc_data()$state
max_area <- 4.1e7
rings <- lapply(sf::st_cast(nc, "POLYGON"), function(p) unclass(p)[[1]][-nrow(unclass(p)[[1]]), 1:2])
sizes <- vapply(rings, nrow, integer(1))
start <- cumsum(c(0L, sizes))
write.table(do.call(rbind, rings), file.path(work, "nc_vertices.csv"), sep = ",",
            row.names = FALSE, col.names = FALSE)
write.table(do.call(rbind, lapply(seq_along(rings), function(k) ring(start[k] + seq_len(sizes[k]) - 1L))),
            file.path(work, "nc_segments.csv"), sep = ",", row.names = FALSE, col.names = FALSE)
nc_call <- function() mesh_polygon(nc, min_angle = 25, max_area = max_area)
first_call <- cpu(nc_call)
# the arguments the call gives its native routine
ns <- asNamespace("korvane")
native_args <- NULL
unlockBinding("cpp_quality_mesh", ns)
assign("cpp_quality_mesh", function(...) {
  native_args <<- list(...)
  cpp_quality_mesh(...)
}, envir = ns)
nc_mesh <- nc_call()
assign("cpp_quality_mesh", cpp_quality_mesh, envir = ns)
lockBinding("cpp_quality_mesh", ns)
nc_native <- function() do.call(cpp_quality_mesh, native_args)
calls <- 20
nc_t <- matrix(NA_real_, reps, 3, dimnames = list(NULL, c("call", "native", "triangle")))
nc_triangle_n <- NA
for (r in seq_len(reps)) {
  nc_t[r, "call"] <- cpu_median(nc_call, calls)
  nc_t[r, "native"] <- cpu_median(nc_native, calls)
  tri <- triangle_cpu(c("pslg", calls, file.path(work, "nc_vertices.csv"),
                        file.path(work, "nc_segments.csv"), sprintf("pq25a%.1fQ", max_area)))
  nc_triangle_n <- tri[1]
  nc_t[r, "triangle"] <- tri[2]
}

# 2. Delaunay triangulation of random points.
set.seed(1)
n <- at_size(1e6, 1e4)
pts <- matrix(runif(2 * n), ncol = 2)
write.table(pts, file.path(work, "points.csv"), sep = ",", row.names = FALSE, col.names = FALSE)
unit_pts <- get("to_unit_scale", ns)(pts, get("unit_exponent", ns)(pts))
pt_t <- matrix(NA_real_, reps, 4, dimnames = list(NULL, c("call", "native", "cdt", "triangle")))
for (r in seq_len(reps)) {
  gc(verbose = FALSE)
  pt_t[r, "call"] <- cpu(function() mesh_points(pts))
  gc(verbose = FALSE)
  pt_t[r, "native"] <- cpu(function() cpp_delaunay_points(unit_pts))
  gc(verbose = FALSE)
  pt_t[r, "cdt"] <- cpu(function() cpp_triangulate(unit_pts, NULL, 0))
  pt_t[r, "triangle"] <- triangle_cpu(c("points", 1, file.path(work, "points.csv")))[2]
}
rm(pts, unit_pts)

# 3. Assembly on a jittered grid in metres.
grid <- square_mesh(at_size(1000, 100))
fem_mesh <- structure(list(vertices = grid$vertices * 1000, triangles = grid$triangles),
                      class = "korvane_mesh")
rm(grid)
unit_exponent <- get("unit_exponent", ns)
k <- unit_exponent(fem_mesh$vertices)
fem_native <- function() cpp_fem_matrices_csc(fem_mesh$vertices, fem_mesh$triangles, k, FALSE)
fem_t <- matrix(NA_real_, reps, 2, dimnames = list(NULL, c("call", "native")))
for (r in seq_len(reps)) {
  gc(verbose = FALSE)
  fem_t[r, "call"] <- cpu(function() fem_matrices(fem_mesh))
  gc(verbose = FALSE)
  fem_t[r, "native"] <- cpu(fem_native)
}

med <- function(m) apply(m, 2, stats::median)
nc_m <- med(nc_t)
pt_m <- med(pt_t)
fem_m <- med(fem_t)
fastest <- function(m) apply(m, 2, min)
cat(sprintf("load before: %s, after: %s\n", load_before, load_now()))
cat(sprintf("CPU seconds, median of %d interleaved rounds\n\n", reps))
cat(sprintf("North Carolina, %d triangles (Triangle: %d), %d calls per round; first call of the session %.4f s\n",
            nrow(nc_mesh$triangles), as.integer(nc_triangle_n), calls, first_call))
cat(sprintf("  mesh_polygon %.4f s, its native routine %.4f s, fixed cost %.4f s, Triangle %.4f s\n",
            nc_m[["call"]], nc_m[["native"]], nc_m[["call"]] - nc_m[["native"]], nc_m[["triangle"]]))
cat(sprintf("  fixed cost / Triangle %.2f (goal <= 1.2), whole call / Triangle %.2f\n\n",
            (nc_m[["call"]] - nc_m[["native"]]) / nc_m[["triangle"]], nc_m[["call"]] / nc_m[["triangle"]]))
cat(sprintf("%d random points: mesh_points %.3f s, cpp_delaunay_points %.3f s, cpp_triangulate (CDT) %.3f s, Triangle %.3f s\n",
            n, pt_m[["call"]], pt_m[["native"]], pt_m[["cdt"]], pt_m[["triangle"]]))
cat(sprintf(paste0("  mesh_points / Triangle %.2f (goal <= 1.2), cpp_delaunay_points / Triangle %.2f, ",
                   "cpp_triangulate / Triangle %.2f, mesh_points / cpp_delaunay_points %.3f\n\n"),
            pt_m[["call"]] / pt_m[["triangle"]], pt_m[["native"]] / pt_m[["triangle"]],
            pt_m[["cdt"]] / pt_m[["triangle"]], pt_m[["call"]] / pt_m[["native"]]))
cat(sprintf("fem_matrices, %d triangles: %.3f s, cpp_fem_matrices_csc %.3f s, ratio %.3f (goal <= 1.1)\n",
            nrow(fem_mesh$triangles), fem_m[["call"]], fem_m[["native"]], fem_m[["call"]] / fem_m[["native"]]))
nc_f <- fastest(nc_t)
pt_f <- fastest(pt_t)
fem_f <- fastest(fem_t)
cat(sprintf(paste0("\nfastest rounds: North Carolina fixed cost / Triangle %.2f, whole call / Triangle %.2f; ",
                   "mesh_points / Triangle %.2f, cpp_delaunay_points / Triangle %.2f; fem_matrices / its routine %.3f\n"),
            (nc_f[["call"]] - nc_f[["native"]]) / nc_f[["triangle"]], nc_f[["call"]] / nc_f[["triangle"]],
            pt_f[["call"]] / pt_f[["triangle"]], pt_f[["native"]] / pt_f[["triangle"]],
            fem_f[["call"]] / fem_f[["native"]]))
