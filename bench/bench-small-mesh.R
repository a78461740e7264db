# Small meshes, where a call's fixed costs weigh most: mesh_polygon() on the
# North Carolina outline (sf, EPSG:32119) at about 5,000 triangles, called
# many times in one R process, against Triangle (PyPI `triangle`) called as
# many times in one Python process on the same rings (switches pq<angle>a<area>Q),
# and against the call's native routine alone (cpp_quality_mesh on the
# arguments the call gave it). CPU milliseconds per call (the loop's user +
# system time over its calls). Triangle runs in one Python process that stays
# up and takes its loops through a named pipe, so that the contenders can
# alternate in short loops: on a shared machine whose speed drifts within
# seconds, each round's ratio compares runs a fraction of a second apart.
# Figures are medians over rounds (of times, and of each round's ratios).
# KORVANE_BENCH_REPS rounds (default 15), KORVANE_BENCH_CALLS calls per loop
# (default 40), KORVANE_BENCH_ANGLES (default "20,25,30,33"),
# KORVANE_BENCH_AREA (default 4.1e7).
source("bench/common.R")
if (!python_ready("numpy, triangle")) {
  python(c("-m", "pip", "install", "--quiet", "triangle"))
}
if (!requireNamespace("sf", quietly = TRUE)) stop("this benchmark needs sf")

reps <- as.integer(Sys.getenv("KORVANE_BENCH_REPS", at_size("15", "2")))
calls <- as.integer(Sys.getenv("KORVANE_BENCH_CALLS", at_size("40", "5")))
angles <- as.numeric(strsplit(Sys.getenv("KORVANE_BENCH_ANGLES", "20,25,30,33"), ",")[[1]])
max_area <- as.numeric(Sys.getenv("KORVANE_BENCH_AREA", "4.1e7"))

work <- tempfile("bench-small-mesh-")
dir.create(work)
writeLines('
import sys, time, numpy as np, triangle
inp = dict(vertices=np.loadtxt(sys.argv[1], delimiter=","),
           segments=np.loadtxt(sys.argv[2], delimiter=",", dtype=np.int32))
with open(sys.argv[3]) as commands, open(sys.argv[4], "w") as answers:
    for line in commands:
        opts, calls = line.split()
        calls = int(calls)
        t0 = time.process_time()
        for r in range(calls):
            out = triangle.triangulate(inp, opts)
        t = time.process_time() - t0
        answers.write("%d %.6f\\n" % (len(out["vertices"]), 1000 * t / calls))
        answers.flush()
', file.path(work, "triangle_loop.py"))

nc <- nc_data()$state
rings <- lapply(sf::st_cast(nc, "POLYGON"), function(p) unclass(p)[[1]][-nrow(unclass(p)[[1]]), 1:2])
sizes <- vapply(rings, nrow, integer(1))
start <- cumsum(c(0L, sizes))
vertices_csv <- file.path(work, "vertices.csv")
segments_csv <- file.path(work, "segments.csv")
write.table(do.call(rbind, rings), vertices_csv, sep = ",", row.names = FALSE, col.names = FALSE)
write.table(do.call(rbind, lapply(seq_along(rings), function(k) {
  i <- start[k] + seq_len(sizes[k]) - 1L
  cbind(i, c(i[-1], i[1]))
})), segments_csv, sep = ",", row.names = FALSE, col.names = FALSE)

loop_ms <- function(f) {
  t <- proc.time()
  for (i in seq_len(calls)) f()
  d <- proc.time() - t
  1000 * (d[["user.self"]] + d[["sys.self"]]) / calls
}
ns <- asNamespace("korvane")
native_args_of <- function(call) {
  args <- NULL
  unlockBinding("cpp_quality_mesh", ns)
  on.exit({
    assign("cpp_quality_mesh", cpp_quality_mesh, envir = ns)
    lockBinding("cpp_quality_mesh", ns)
  })
  assign("cpp_quality_mesh", function(...) {
    args <<- list(...)
    cpp_quality_mesh(...)
  }, envir = ns)
  call()
  args
}

commands <- file.path(work, "commands")
answers <- file.path(work, "answers")
system2("mkfifo", c(commands, answers))
python(c(file.path(work, "triangle_loop.py"), vertices_csv, segments_csv, commands, answers),
       wait = FALSE)
to_triangle <- fifo(commands, "w", blocking = TRUE)
from_triangle <- fifo(answers, "r", blocking = TRUE)
triangle_loop <- function(angle) {
  writeLines(sprintf("pq%ga%.1fQ %d", angle, max_area, calls), to_triangle)
  flush(to_triangle)
  as.numeric(strsplit(readLines(from_triangle, n = 1), " ")[[1]])
}

load_before <- load_now()
cases <- lapply(angles, function(angle) {
  call <- function() mesh_polygon(nc, min_angle = angle, max_area = max_area)
  native_args <- native_args_of(call)
  list(angle = angle, call = call, mesh = call(),
       native = function() do.call(cpp_quality_mesh, native_args))
})
times <- array(NA_real_, c(reps, 3, length(angles)),
               list(NULL, c("call", "native", "triangle"), angles))
tri_vertices <- numeric(length(angles))
for (r in seq_len(reps)) {
  for (k in seq_along(cases)) {
    times[r, "call", k] <- loop_ms(cases[[k]]$call)
    tri <- triangle_loop(cases[[k]]$angle)
    tri_vertices[k] <- tri[1]
    times[r, "triangle", k] <- tri[2]
    times[r, "native", k] <- loop_ms(cases[[k]]$native)
  }
}
close(to_triangle)
close(from_triangle)
rows <- lapply(seq_along(cases), function(k) {
  t <- times[, , k, drop = TRUE]
  m <- apply(t, 2, stats::median)
  data.frame(
    angle = cases[[k]]$angle, triangles = nrow(cases[[k]]$mesh$triangles),
    call_ms = m[["call"]], native_ms = m[["native"]], triangle_ms = m[["triangle"]],
    call_over_triangle = stats::median(t[, "call"] / t[, "triangle"]),
    native_over_triangle = stats::median(t[, "native"] / t[, "triangle"]),
    vertices_over_triangle = nrow(cases[[k]]$mesh$vertices) / tri_vertices[k])
})
cat(sprintf("load before: %s, after: %s; %d calls per loop, %d rounds\n",
            load_before, load_now(), calls, reps))
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
