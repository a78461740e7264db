# Quality meshing: mesh_polygon() against Triangle, the dedicated incremental
# mesher, through the PyPI package `triangle` (installed here if missing).
#
# Cases: an L-shaped domain (three unit squares) with a square hole at 25 and
# 30 degrees with about 5k, 500k and 2M triangles, at 33 degrees with about
# 50k and 500k; the North Carolina region (sf's nc.shp, unioned,
# EPSG:32119) at 25 degrees with sides of at most 5 km, and at 25, 30 and 33
# degrees with area bounds giving about 5k, 50k and 500k triangles; a
# generated coast (bench/fractal_coast.R: a mainland with fjords and some 280
# islands, about 35,000 ring vertices over 600 km) at 25, 30 and 33 degrees,
# coarse (an area bound of 1e8 m^2, which its rings alone outrun: about 105k
# triangles) and with about 500k triangles.
#
# Both meshers get the same input and bounds. Triangle takes the switches
# `pq<angle>a<area>Q`; it has no side-length bound, so for North Carolina it
# gets the area of the equilateral triangle with the side bound,
# sqrt(3)/4 * 5000^2 (its -u user test is not reachable from Python), while
# mesh_polygon() gets max_edge = 5000, so their vertex counts differ; a
# second North Carolina case gives both that area bound. Goals (L cases):
# time at most 1.5 times Triangle's at 500k and 2M triangles (25 degrees),
# vertex count at most 1.1 times Triangle's at 25-30 degrees; at 33 degrees
# (L and North Carolina) at most 1.05 times its vertices in at most its time.
#
# Method. Each measurement runs in a fresh child process (Rscript or
# python3) that loads its input, resets its peak resident size
# (/proc/self/clear_refs), times only the meshing call (mesh_polygon(), which
# includes its R-side input checks, after a first small call that loads what
# R loads lazily, or triangle.triangulate) and reports the
# time (wall clock, and the process's CPU time, which other work on a shared
# machine disturbs less; both meshers run on one thread), the counts, the
# bounds reached and the peak resident size above the size before the call.
# The two contenders alternate, the first one changing from repetition to
# repetition; medians are reported with the machine load.
# Environment: KORVANE_BENCH_REPS (repetitions of the cases under 1M
# triangles, default 3), KORVANE_BENCH_LARGE=0 skips the 2M cases,
# KORVANE_BENCH_SIZE=small keeps only the cases of about 5k triangles,
# KORVANE_BENCH_ANGLES (default "25,30,33") the angles of the North Carolina
# and coast cases.
source("bench/common.R")
bench_angles <- as.numeric(strsplit(Sys.getenv("KORVANE_BENCH_ANGLES", "25,30,33"), ",")[[1]])

python <- Sys.getenv("PYTHON", "python3")
# R's LD_LIBRARY_PATH can make a separately installed python load the
# system's libpython, with the system's package folders.
py_env <- "LD_LIBRARY_PATH="
if (system2(python, c("-c", shQuote("import triangle")), env = py_env,
            stdout = FALSE, stderr = FALSE) != 0) {
  cat("installing the PyPI package triangle\n")
  system2(python, c("-m", "pip", "install", "--quiet", "triangle"), env = py_env)
}

work <- tempfile("bench-mesher-")
dir.create(work)

memory_helpers <- '
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
'
writeLines(c("import sys, time, os", "import numpy as np", "import triangle", memory_helpers, '
d, opts = sys.argv[1], sys.argv[2]
inp = dict(vertices=np.loadtxt(os.path.join(d, "vertices.csv"), delimiter=",", ndmin=2),
           segments=np.loadtxt(os.path.join(d, "segments.csv"), delimiter=",", ndmin=2, dtype=np.int32))
if os.path.getsize(os.path.join(d, "holes.csv")) > 0:
    inp["holes"] = np.loadtxt(os.path.join(d, "holes.csv"), delimiter=",", ndmin=2)
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS")
t0, c0 = time.perf_counter(), time.process_time()
out = triangle.triangulate(inp, opts)
t, cpu = time.perf_counter() - t0, time.process_time() - c0
peak = status("VmHWM") - base
v, tri = out["vertices"], out["triangles"]
p = [v[tri[:, k]] for k in range(3)]
side = [np.hypot(*(p[(k + 2) % 3] - p[(k + 1) % 3]).T) for k in range(3)]
ang = [np.arccos(np.clip((side[(k + 1) % 3]**2 + side[(k + 2) % 3]**2 - side[k]**2) /
                         (2 * side[(k + 1) % 3] * side[(k + 2) % 3]), -1, 1)) for k in range(3)]
e1, e2 = p[1] - p[0], p[2] - p[0]
area = np.abs(e1[:, 0] * e2[:, 1] - e1[:, 1] * e2[:, 0]) / 2
print(t, len(v), len(tri), peak, np.degrees(np.min(ang)), area.max(), max(s.max() for s in side), cpu)
'), file.path(work, "triangle_driver.py"))

writeLines(c('
suppressPackageStartupMessages(library(korvane))
status <- function(key) {
  line <- grep(paste0("^", key), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) * 1024
}
input <- readRDS(commandArgs(trailingOnly = TRUE)[1])
# a first small call of the same kind loads what R loads lazily
square <- cbind(c(0, 1, 1, 0, 0), c(0, 0, 1, 1, 0))
invisible(mesh_polygon(if (inherits(input$boundary, c("sf", "sfc")))
  sf::st_sfc(sf::st_polygon(list(square)), crs = sf::st_crs(input$boundary)) else square))
invisible(gc())
cat("5", file = "/proc/self/clear_refs")
base <- status("VmRSS")
t0 <- proc.time()
m <- do.call(mesh_polygon, c(list(input$boundary, input$holes), input$args))
d <- proc.time() - t0
t <- d[["elapsed"]]
cpu <- d[["user.self"]] + d[["sys.self"]]
peak <- status("VmHWM") - base
s <- summary(m)
cat(t, nrow(m$vertices), nrow(m$triangles), peak, s$min_angle_unflagged,
    s$parts$largest_area[1], s$parts$longest_edge[1], cpu, "\\n")
'), file.path(work, "korvane_child.R"))

# Writes one case's input for both contenders; returns its folder.
write_case <- function(name, rings, hole_points, args) {
  dir <- file.path(work, name)
  dir.create(dir)
  sizes <- vapply(rings, nrow, integer(1))
  start <- cumsum(c(0L, sizes))
  seg <- do.call(rbind, lapply(seq_along(rings), function(k) ring(start[k] + seq_len(sizes[k]) - 1L)))
  write.table(do.call(rbind, rings), file.path(dir, "vertices.csv"), sep = ",",
              row.names = FALSE, col.names = FALSE)
  write.table(seg, file.path(dir, "segments.csv"), sep = ",", row.names = FALSE, col.names = FALSE)
  if (length(hole_points)) {
    write.table(hole_points, file.path(dir, "holes.csv"), sep = ",", row.names = FALSE, col.names = FALSE)
  } else {
    file.create(file.path(dir, "holes.csv"))
  }
  saveRDS(args, file.path(dir, "korvane.rds"))
  dir
}

# Areas giving about 5k, 50k, 500k and 2M triangles.
l_case <- function(angle, area, label) {
  list(label = sprintf("L-shape %d deg, %s", angle, label), large = area < 5e-6,
       dir = write_case(sprintf("L_%d_%g", angle, area), list(l_shape, l_hole), rbind(c(0.5, 0.5)),
                        list(boundary = l_shape, holes = list(l_hole),
                             args = list(min_angle = angle, max_area = area))),
       switches = sprintf("pq%da%.12fQ", angle, area))
}
cases <- list(
  l_case(25, 8.5e-4, "~5k"), l_case(30, 8.5e-4, "~5k"),
  l_case(33, 9.4e-5, "~50k"), l_case(33, 8.5e-6, "~500k"),
  l_case(25, 8.5e-6, "~500k"), l_case(30, 8.5e-6, "~500k"),
  l_case(25, 2.1e-6, "~2M"), l_case(30, 2.1e-6, "~2M")
)
if (requireNamespace("sf", quietly = TRUE)) {
  nc <- nc_data()$state
  polys <- lapply(sf::st_cast(nc, "POLYGON"), unclass)
  if (any(lengths(polys) > 1)) stop("the North Carolina case assumes no holes")
  rings <- lapply(polys, function(p) p[[1]][-nrow(p[[1]]), 1:2])
  area_5km <- sqrt(3) / 4 * 5000^2
  cases[[length(cases) + 1]] <- list(
    label = "North Carolina 25 deg, 5 km", large = FALSE,
    dir = write_case("nc", rings, NULL, list(boundary = nc, holes = list(),
                                             args = list(min_angle = 25, max_edge = 5000))),
    switches = sprintf("pq25a%.4fQ", area_5km))
  cases[[length(cases) + 1]] <- list(
    label = "North Carolina 25 deg, same area", large = FALSE,
    dir = write_case("nc_area", rings, NULL, list(boundary = nc, holes = list(),
                                                  args = list(min_angle = 25, max_area = area_5km))),
    switches = sprintf("pq25a%.4fQ", area_5km))
  for (angle in bench_angles) {
    for (size in list(c(4.1e7, 5e3), c(4.1e6, 5e4), c(4.1e5, 5e5))) {
      cases[[length(cases) + 1]] <- list(
        label = sprintf("North Carolina %d deg, ~%gk", angle, size[2] / 1000), large = FALSE,
        dir = write_case(sprintf("nc_%d_%g", angle, size[1]), rings, NULL,
                         list(boundary = nc, holes = list(), args = list(min_angle = angle, max_area = size[1]))),
        switches = sprintf("pq%da%.4fQ", angle, size[1]))
    }
  }
} else {
  cat("sf is not installed: the North Carolina cases are left out\n")
}
source("bench/fractal_coast.R")
coast <- if (small) list() else fractal_coast()
for (angle in if (small) numeric() else bench_angles) {
  for (size in list(c(1e8, "coarse"), c(4.5e5, "~500k"))) {
    area <- as.numeric(size[1])
    cases[[length(cases) + 1]] <- list(
      label = sprintf("coast %d deg, %s", angle, size[2]), large = FALSE,
      dir = write_case(sprintf("coast_%d_%g", angle, area), coast, NULL,
                       list(boundary = coast, holes = list(), args = list(min_angle = angle, max_area = area))),
      switches = sprintf("pq%da%.4fQ", angle, area))
  }
}
if (Sys.getenv("KORVANE_BENCH_LARGE", "1") == "0") cases <- Filter(function(k) !k$large, cases)
if (small) cases <- Filter(function(k) grepl("~5k", k$label), cases)

run_korvane <- function(case) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(file.path(work, "korvane_child.R"), file.path(case$dir, "korvane.rds")),
                 stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}
run_triangle <- function(case) {
  out <- system2(python, c(file.path(work, "triangle_driver.py"), case$dir, case$switches),
                 env = py_env, stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}
fields <- c("time", "vertices", "triangles", "peak", "min_angle", "max_area", "max_edge", "cpu")

reps <- as.integer(Sys.getenv("KORVANE_BENCH_REPS", "3"))
cat(sprintf("load before: %s\n\n", trimws(system("uptime", intern = TRUE))))
rows <- list()
for (case in cases) {
  n <- if (case$large) max(1L, reps - 1L) else reps
  k <- t <- matrix(NA_real_, n, length(fields), dimnames = list(NULL, fields))
  for (r in seq_len(n)) {
    if (r %% 2 == 1) {
      k[r, ] <- run_korvane(case)
      t[r, ] <- run_triangle(case)
    } else {
      t[r, ] <- run_triangle(case)
      k[r, ] <- run_korvane(case)
    }
  }
  km <- apply(k, 2, stats::median)
  tm <- apply(t, 2, stats::median)
  rows[[length(rows) + 1]] <- data.frame(
    case = case$label, runs = n,
    korvane_s = km[["time"]], triangle_s = tm[["time"]], time_ratio = km[["time"]] / tm[["time"]],
    cpu_ratio = km[["cpu"]] / tm[["cpu"]],
    korvane_vertices = km[["vertices"]], triangle_vertices = tm[["vertices"]],
    vertex_ratio = km[["vertices"]] / tm[["vertices"]],
    korvane_triangles = km[["triangles"]],
    korvane_bytes_per_tri = km[["peak"]] / km[["triangles"]],
    triangle_bytes_per_tri = tm[["peak"]] / tm[["triangles"]],
    korvane_min_angle = km[["min_angle"]], triangle_min_angle = tm[["min_angle"]],
    korvane_max_edge = km[["max_edge"]], triangle_max_edge = tm[["max_edge"]],
    stringsAsFactors = FALSE)
  r <- rows[[length(rows)]]
  cat(sprintf("%-32s time %.3f s / %.3f s = %5.2f (CPU %5.2f)   vertices %d / %d = %.3f   bytes/triangle %.0f / %.0f\n",
              r$case, r$korvane_s, r$triangle_s, r$time_ratio, r$cpu_ratio, as.integer(r$korvane_vertices),
              as.integer(r$triangle_vertices), r$vertex_ratio, r$korvane_bytes_per_tri,
              r$triangle_bytes_per_tri))
}
cat(sprintf("\nload after: %s\n\n", trimws(system("uptime", intern = TRUE))))
options(width = 250)
res <- do.call(rbind, rows)
cat("korvane / Triangle, medians (time of the meshing call; peak resident memory\n",
    "above the size before the call, per triangle; smallest angle away from sharp\n",
    "corners for korvane; longest side of the region's triangles):\n", sep = "")
print(format(res, digits = 4), row.names = FALSE)
unlink(work, recursive = TRUE)
