# The battery of seeded calls whose results must be the same, bit for bit,
# in every build of korvane: meshes, finite-element matrices and projection
# matrices. Runs against one installed library and saves the results (a named
# list, one element per object; a call that fails leaves its error message).
#   Rscript tools/crossbuild-battery.R LIBRARY OUT.rds
# tools/crossbuild.R runs it for several libraries and compares the results.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript tools/crossbuild-battery.R LIBRARY OUT.rds", call. = FALSE)
lib <- normalizePath(args[1], mustWork = TRUE)
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(korvane, lib.loc = lib))
if (!startsWith(normalizePath(find.package("korvane")), lib)) stop("korvane was not loaded from ", lib)
have_sf <- requireNamespace("sf", quietly = TRUE)

results <- list()
record <- function(name, expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- tryCatch(withCallingHandlers(expr, warning = function(w) invokeRestart("muffleWarning")),
                    error = function(e) structure(conditionMessage(e), class = "battery_error"))
  results[[name]] <<- value
  cat(sprintf("  %-26s %6.1f s\n", name, proc.time()[["elapsed"]] - t0))
  invisible(value)
}

# A star-shaped polygon: sorted random angles, random radii.
star <- function(seed, n) {
  set.seed(seed)
  a <- sort(runif(n, 0, 2 * pi))
  r <- runif(n, 0.3, 1)
  cbind(r * cos(a), r * sin(a))
}

d <- korvane_sample_domain()
m25 <- record("polygon domain 25 deg", mesh_polygon(d$boundary, d$holes, max_edge = 0.1, min_angle = 25))
m33 <- record("polygon domain 33 deg", mesh_polygon(d$boundary, d$holes, max_edge = 0.1, min_angle = 33))
record("polygon domain extension", {
  river <- cbind(c(1, 3, 3.5), c(7, 6, 2))
  mesh_polygon(d$boundary, d$holes, lines = river, points = rbind(c(8, 2), c(2, 2)),
               max_edge = c(0.2, 0.8), offset = 3, min_angle = 30)
})
if (have_sf) {
  record("polygon NC 5 km", {
    nc <- sf::st_read(system.file("shape/nc.shp", package = "sf"), quiet = TRUE)
    state <- sf::st_union(sf::st_transform(nc, 32119))
    mesh_polygon(state, max_edge = 5000)
  })
}
for (seed in 1:6) {
  record(sprintf("polygon star %d", seed),
         mesh_polygon(star(seed, 30 + 10 * seed), max_edge = 0.02, min_angle = 30))
}
record("polygon ruppert", mesh_polygon(d$boundary, d$holes, max_area = 0.05, min_angle = 25,
                                       method = "ruppert"))
set.seed(11)
pts <- matrix(runif(4000), ncol = 2)
record("points delaunay", mesh_points(pts))
record("points refined", mesh_points(pts[1:200, ], min_angle = 30, max_edge = 0.02))
record("points ruppert", mesh_points(pts[1:100, ], min_angle = 25, max_area = 1e-3, method = "ruppert"))
s40 <- record("sphere resolution 40", mesh_sphere(radius = 6371, resolution = 40))
record("sphere max_edge 150", mesh_sphere(radius = 6371, max_edge = 150))

v <- m33$vertices
record("fem linear", fem_matrices(m33))
record("fem linear parallel", fem_matrices(m33, parallel = TRUE))
record("fem weighted", fem_matrices_weighted(m33, kappa = 1 + v[, 1] / 7, tau = 2 - sin(v[, 2])))
record("fem p2", fem_matrices_p2(m25))
record("fem surface", fem_matrices(s40))
set.seed(12)
xy <- cbind(runif(20000, -1, 11), runif(20000, -1, 10.5))
record("projection plane", projection_matrix(m33, xy))
lonlat <- cbind(runif(20000, -180, 180), asin(runif(20000, -1, 1)) * 180 / pi)
record("projection sphere", projection_matrix(s40, lonlat))
# the triplet routines that the package's functions no longer call
ns <- asNamespace("korvane")
tri <- m25$triangles
record("routine fem triplets", ns$cpp_fem_matrices(m25$vertices, tri))
record("routine fem parallel", ns$cpp_fem_matrices_parallel(m25$vertices, tri))
record("routine fem 3d", ns$cpp_fem_matrices_3d(s40$vertices, s40$triangles))
record("routine projection", ns$cpp_projection_matrix(xy, m25$vertices, tri))
record("routine projection 3d", ns$cpp_projection_matrix_3d(s40$vertices[1:5000, ] * 1.01,
                                                             s40$vertices, s40$triangles))

saveRDS(results, args[2])
