# The global ocean meshed on the sphere against the plane mesher on a
# projected region of similar size, per triangle: the world's land from
# maps::map("world") (united and simplified to 10 km by sf's spherical
# geometry) as barrier, sides of at most 50 km in the water and along the
# coast (1000 km on land), against mesh_polygon() on a square of the same area
# as the ocean, in km, sides of at most 50 km. Both at min_angle 25, runs
# interleaved, the load noted before and after. The goal: the sphere costs at
# most 2 times the plane per triangle.
# KORVANE_BENCH_SIZE=small runs both at 200 km, only to show that it works.
source("bench/common.R")
suppressMessages(sf::sf_use_s2(TRUE))

h <- at_size(50, 200)
world <- sf::st_as_sf(maps::map("world", fill = TRUE, plot = FALSE))
land <- sf::st_simplify(sf::st_union(sf::st_make_valid(world)), dTolerance = 10000)
ocean_area <- 4 * pi * 6371^2 - as.numeric(sf::st_area(land)) / 1e6 * (6371 / 6371.0088)^2
side <- sqrt(ocean_area)
square <- cbind(c(0, side, side, 0), c(0, 0, side, side))

contenders <- list(
  sphere = function() mesh_sphere(6371, max_edge = c(h, 1000), barrier = land, line_edge = h,
                                  max_vertices = 1e7),
  plane = function() mesh_polygon(square, max_edge = h, min_angle = 25, max_vertices = 1e7)
)
reps <- at_size(3, 2)
cat(sprintf("land: %d ring vertices; ocean %.3g km^2 (square side %.0f km); max_edge %g km\n",
            nrow(sf::st_coordinates(land)), ocean_area, side, h))
cat(sprintf("load before: %s\n", load_now()))
times <- matrix(NA_real_, reps, length(contenders), dimnames = list(NULL, names(contenders)))
sizes <- list()
for (r in seq_len(reps)) {
  for (name in names(contenders)) {
    gc(verbose = FALSE)
    times[r, name] <- system.time(m <- contenders[[name]]())[["elapsed"]]
    sizes[[name]] <- c(vertices = nrow(m$vertices), triangles = nrow(m$triangles))
    rm(m)
  }
}
cat(sprintf("load after:  %s\n", load_now()))
best <- apply(times, 2, min)
for (name in names(best)) {
  cat(sprintf("%-7s best %6.2f s  median %6.2f s  %8d vertices %8d triangles  %.2f us per triangle\n",
              name, best[[name]], stats::median(times[, name]), sizes[[name]][["vertices"]],
              sizes[[name]][["triangles"]], 1e6 * best[[name]] / sizes[[name]][["triangles"]]))
}
per <- best / vapply(sizes, `[[`, 0, "triangles")
cat(sprintf("sphere / plane per triangle: %.2f (best of %d); goal at most 2\n", per[["sphere"]] / per[["plane"]],
            reps))
