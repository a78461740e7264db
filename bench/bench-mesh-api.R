# The mesher's R layer: summary() and mesh_check() against the meshing they
# describe, the buffered extension against buffering the full outline, and
# the memory a mesh takes per vertex (the figure behind the size guard).
#
# Goals: summary() well under the meshing time (at most a quarter of it at
# about a million triangles); the buffered extension of Norway's coast
# (mapdata's worldHires, EPSG:25833, 40 rings, 44,000 vertices; North
# Carolina from sf's nc.shp when mapdata is missing) at 50 km at most a
# third of the time of sf's buffer of the whole outline; peak memory per
# vertex below the guard's 2000 bytes.
# Each contender alternates with the others in one run; medians of
# KORVANE_BENCH_REPS (default 3) are reported with the machine load.
source("bench/common.R")
ns <- asNamespace("korvane")
reps <- as.integer(Sys.getenv("KORVANE_BENCH_REPS", "3"))
# CPU seconds (user + system): on a machine shared by more processes than
# cores the wall clock mostly measures waiting.
seconds <- function(expr) {
  t0 <- proc.time()
  force(expr)
  t1 <- proc.time()
  (t1[[1]] - t0[[1]]) + (t1[[2]] - t0[[2]])
}
cat("load:", load_now(), "\n")

edge <- at_size(0.0025, 0.02)
sq <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
times <- list(mesh = numeric(), summary = numeric(), check = numeric())
for (r in seq_len(reps)) {
  times$mesh[r] <- seconds(m <- mesh_polygon(sq, max_edge = edge, max_vertices = 2e6))
  times$summary[r] <- seconds(summary(m))
  times$check[r] <- seconds(mesh_check(m, range = 10 * edge))
}
med <- vapply(times, median, 1)
cat(sprintf("unit square, max_edge %g: %d triangles; mesh %.2f s, summary %.2f s (%.2f of meshing), mesh_check %.2f s (%.2f)\n",
            edge, nrow(m$triangles), med[["mesh"]], med[["summary"]], med[["summary"]] / med[["mesh"]],
            med[["check"]], med[["check"]] / med[["mesh"]]))

if (requireNamespace("sf", quietly = TRUE)) {
  if (requireNamespace("mapdata", quietly = TRUE) && !small) {
    where <- "Norway"
    coast <- sf::st_as_sf(maps::map("mapdata::worldHires", "Norway", fill = TRUE, plot = FALSE))
    coast <- sf::st_union(sf::st_make_valid(sf::st_transform(sf::st_set_crs(coast, 4326), 25833)))
  } else {
    where <- "North Carolina"
    coast <- sf::st_union(sf::st_transform(sf::st_read(system.file("shape/nc.shp", package = "sf"),
                                                       quiet = TRUE), 32119))
  }
  pieces <- ns$region_table(coast, "boundary", "boundary")
  full_buffer <- function() {
    outer <- Filter(function(p) p$kind == 1L, ns$table_pieces(pieces))
    polygons <- sf::st_sfc(lapply(outer, function(p) sf::st_polygon(list(rbind(p$xy, p$xy[1, ])))))
    sf::st_simplify(sf::st_buffer(sf::st_union(polygons), 50000, nQuadSegs = 8),
                    preserveTopology = TRUE, dTolerance = 2500)
  }
  b <- list(extension = numeric(), full = numeric())
  for (r in seq_len(reps)) {
    b$extension[r] <- seconds(ns$extension_pieces(pieces, 50000, "buffer", 30000, 5000))
    b$full[r] <- seconds(full_buffer())
  }
  cat(sprintf("%s buffer at 50 km (%d rings): extension %.3f s, full outline %.3f s, ratio %.2f\n",
              where, length(pieces), median(b$extension), median(b$full), median(b$extension) / median(b$full)))
}

# Memory in a fresh process, so that no freed heap of the runs above hides
# the peak: the resident size's high-water mark above the size before the call.
child <- tempfile(fileext = ".R")
writeLines(c(
  'suppressPackageStartupMessages(library(korvane))',
  'status <- function(key) {',
  '  line <- grep(paste0("^", key), readLines("/proc/self/status"), value = TRUE)',
  '  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) * 1024',
  '}',
  'sq <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))',
  'invisible(mesh_polygon(sq))',
  'writeLines("5", "/proc/self/clear_refs")',
  'base <- status("VmRSS")',
  sprintf('m <- mesh_polygon(sq, max_edge = %g, max_vertices = 2e6)', edge),
  'cat(sprintf("peak memory while meshing: %.0f bytes per vertex (%d vertices)\\n",',
  '            (status("VmHWM") - base) / nrow(m$vertices), nrow(m$vertices)))'), child)
system2(file.path(R.home("bin"), "Rscript"), child)
cat("load:", load_now(), "\n")
