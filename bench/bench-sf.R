# A mesh as sf triangles: st_as_sf(mesh) against the hand-written loop a
# user would write (one sf::st_polygon() per triangle), both on the same
# 20,000-triangle lattice mesh, interleaved, five rounds; prints the median
# times and their ratio, with the machine load.
suppressPackageStartupMessages({
  library(korvane)
  library(sf)
})
g <- seq(0, 100, length.out = 101)
mesh <- mesh_points(as.matrix(expand.grid(g, g)))
by_hand <- function(m) {
  v <- m$vertices
  t <- m$triangles
  st_sf(triangle = seq_len(nrow(t)), geometry = st_sfc(lapply(seq_len(nrow(t)), function(i) {
    st_polygon(list(v[t[i, c(1, 2, 3, 1)], ]))
  })))
}
stopifnot(isTRUE(all.equal(st_geometry(st_as_sf(mesh)), st_geometry(by_hand(mesh)))))
times <- matrix(NA_real_, 5, 2, dimnames = list(NULL, c("st_as_sf", "by_hand")))
for (k in 1:5) {
  times[k, 1] <- system.time(st_as_sf(mesh))[["elapsed"]]
  times[k, 2] <- system.time(by_hand(mesh))[["elapsed"]]
}
med <- apply(times, 2, median)
cat(sprintf("load: %s\n", trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))))
cat(sprintf("%d triangles: st_as_sf %.3f s, by hand %.3f s (median of 5); by hand / st_as_sf = %.1f\n",
            nrow(mesh$triangles), med[1], med[2], med[2] / med[1]))
