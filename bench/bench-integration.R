# Integration weights and aggregation matrices on North Carolina (sf's map,
# EPSG:32119, metres).
#
# (a) integration_weights() of the state (mainland and islands, one
#     multipolygon) on a mesh of about 10^6 triangles: median of three.
#     Goal: about a second.
# (b) aggregation_matrix() of the 100 counties against what a user of sf
#     would do for the same numbers: sf::st_intersection() of the mesh's
#     triangles (st_as_sf) with the counties, then sf::st_area() of the
#     pieces; both on the same mesh of about 2 x 10^4 triangles, interleaved,
#     three rounds. The county areas from both must agree. Goal: at most 0.1
#     times sf's time.
# KORVANE_BENCH_SIZE=small runs both on small meshes, only to show they work.
source("bench/common.R")
suppressPackageStartupMessages(library(sf))
cat(sprintf("load before: %s\n", load_now()))

nc <- nc_data()
state <- nc$state
counties <- nc$counties

# (a)
edge_a <- at_size(800, 1e4)
t_mesh <- system.time(mesh_a <- mesh_polygon(state, max_edge = edge_a))[["elapsed"]]
times_a <- cpu_a <- numeric(3)
for (k in 1:3) {
  t <- system.time(w <- integration_weights(mesh_a, state))
  times_a[k] <- t[["elapsed"]]
  cpu_a[k] <- t[["user.self"]] + t[["sys.self"]]
}
stopifnot(abs(sum(w) / as.numeric(st_area(state)) - 1) < 1e-9)
cat(sprintf("(a) state weights: %d triangles (meshed in %.1f s): %.3f s elapsed, %.3f s CPU (medians of 3); sum / st_area - 1 = %.1e\n",
            nrow(mesh_a$triangles), t_mesh, median(times_a), median(cpu_a), sum(w) / as.numeric(st_area(state)) - 1))

# (b)
edge_b <- at_size(4000, 2e4)
mesh_b <- mesh_polygon(state, max_edge = edge_b)
tris <- st_geometry(st_as_sf(mesh_b))
st_crs(tris) <- st_crs(counties)
by_sf <- function() {
  pieces <- suppressWarnings(st_intersection(st_sf(triangle = seq_along(tris), geometry = tris),
                                             st_sf(county = seq_len(nrow(counties)), geometry = st_geometry(counties))))
  tapply(as.numeric(st_area(pieces)), factor(pieces$county, levels = seq_len(nrow(counties))), sum)
}
times_b <- matrix(NA_real_, 3, 2, dimnames = list(NULL, c("aggregation_matrix", "sf")))
for (k in 1:3) {
  times_b[k, 1] <- system.time(a <- aggregation_matrix(mesh_b, counties, type = "integral"))[["elapsed"]]
  times_b[k, 2] <- system.time(ref <- by_sf())[["elapsed"]]
}
stopifnot(max(abs(Matrix::rowSums(a) / ref - 1)) < 1e-9)
med <- apply(times_b, 2, median)
cat(sprintf("(b) 100 counties on %d triangles: aggregation_matrix %.3f s, st_intersection + st_area %.3f s (medians of 3, interleaved); ratio %.4f\n",
            nrow(mesh_b$triangles), med[1], med[2], med[1] / med[2]))
cat(sprintf("load after: %s\n", load_now()))
