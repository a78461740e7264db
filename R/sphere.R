#' Mesh of the sphere
#'
#' Builds a geodesic mesh of a sphere: each face of an icosahedron is split
#' into `resolution`^2 triangles by a regular lattice, whose points are then
#' pushed out to the sphere. The triangles are near-uniform (all angles
#' above 54 degrees, sides within a factor of 1.5 of one another, areas
#' within 2) and there are no poles or seams. With `resolution` n the mesh
#' has 10 n^2 + 2 vertices and 20 n^2 triangles.
#'
#' The mesh is a surface in space (three-column `vertices`, x y z with the
#' centre at the origin, the z axis through the poles and the x axis through
#' longitude 0), so [fem_matrices()] assembles on the surface; its element
#' `sphere` holds `radius` and `inradius` (the distance from the centre to the
#' nearest triangle plane). [projection_matrix()] takes locations on it as
#' longitude and latitude in degrees (a two-column matrix, a data frame with
#' columns lon and lat, or sf points in any CRS, which are transformed to
#' longitude/latitude) or as x, y, z (taken by their direction from the
#' centre). A location is interpolated on the triangle under it.
#'
#' With `boundary` or `barrier`, the mesh follows polygons given in
#' longitude and latitude instead: their sides (great-circle arcs, the
#' convention of sf's spherical geometry) are covered by mesh edges, no
#' triangle crosses them, every triangle has angles of at least `min_angle`
#' (measured on the triangle in space; only triangles at input corners
#' sharper than that are excused, flagged in `sharp`) and sides of at most
#' `max_edge`. `boundary` keeps only what lies inside its polygons (a sea, a
#' continent); `barrier` meshes the whole sphere and flags the triangles
#' inside its polygons in the element `barrier` (for [barrier_precision()]).
#' The antimeridian and the poles are ordinary places. Lines are meshed
#' finer than the open sea with `line_edge`: the mesh grades from pieces of
#' that length along the polygons' sides to `max_edge` away from them. The
#' polygons' interiors follow sf's spherical convention (s2: of the two sides
#' of a ring, the smaller one), and the package sf is needed to read them.
#'
#' @param radius Radius of the sphere, in the units wanted for the matrices
#'   (for the Earth, 6371 km).
#' @param resolution Number of parts each icosahedron edge is split into; a
#'   whole number of at least 1. Without `resolution` and `max_edge` it is 8:
#'   642 vertices, 1280 triangles, sides up to about 0.165 `radius` (1,050 km
#'   on the Earth).
#' @param max_edge Alternatively, the longest triangle side wanted, in the
#'   units of `radius`: the smallest resolution that meets it is used (one
#'   above `radius` gives the icosahedron, with a warning). With
#'   `boundary` or `barrier`, the bound itself; two values bound the sides
#'   outside and inside `barrier`.
#' @param boundary,barrier Polygons in longitude and latitude (degrees): sf
#'   or sfc polygons (other CRSs are transformed to longitude/latitude), a
#'   two-column matrix of one ring or a list of them.
#' @param min_angle Smallest angle wanted, in degrees (at most 33), with
#'   `boundary` or `barrier`.
#' @param line_edge Longest piece of a polygon side, in the units of
#'   `radius` (default `max_edge`): smaller values grade the mesh finer
#'   towards the polygons.
#' @param max_steiner,max_vertices Budget of vertices added by refinement
#'   (default `max_vertices`).
#' @return A `korvane_mesh` with the extra element `sphere`; with `boundary`
#'   or `barrier` also `sharp`, `segments` and `segment_group` (the mesh
#'   edges on each ring), `groups`, `bounds`, `unmet` and, with `barrier`,
#'   `barrier`.
#' @seealso [mesh_surface()] for other surfaces.
#' @examples
#' s <- mesh_sphere(radius = 6371, max_edge = 1000)
#' s
#' fem <- fem_matrices(s)
#' sum(fem$c0) / (4 * pi * 6371^2) # close to 1
#' cities <- data.frame(lon = c(2.35, -74.0, 139.7), lat = c(48.86, 40.7, 35.7))
#' A <- projection_matrix(s, cities)
#' as.vector(A %*% s$vertices[, 3]) / 6371 # about sin(latitude)
#'
#' # a square across the antimeridian as a barrier, sides of at most 800 km
#' square <- cbind(c(170, -170, -170, 170), c(-10, -10, 10, 10))
#' b <- mesh_sphere(6371, max_edge = 800, barrier = list(square))
#' summary(b)
#' Q <- barrier_precision(b, range = 3000, sigma = 1)
#' @export
mesh_sphere <- function(radius = 1, resolution = NULL, max_edge = NULL, boundary = NULL, barrier = NULL,
                        min_angle = 25, line_edge = NULL, max_steiner = NULL, max_vertices = 1e6) {
  radius <- check_number(radius, "radius", 0)
  if (!(radius > 0 && is.finite(radius))) {
    stop("`radius` must be a single positive finite number.", call. = FALSE)
  }
  if (!is.null(boundary) || !is.null(barrier)) {
    if (!is.null(resolution)) stop("`resolution` is for the geodesic mesh; give `max_edge` with `boundary` or `barrier`.", call. = FALSE)
    return(sphere_quality_mesh(radius, max_edge, boundary, barrier, min_angle, line_edge, max_steiner,
                               max_vertices))
  }
  if (!is.null(resolution) && !is.null(max_edge)) {
    stop("Give `resolution` or `max_edge`, not both.", call. = FALSE)
  }
  if (!is.null(max_edge)) {
    max_edge <- check_number(max_edge, "max_edge", 0)
    if (!(max_edge > 0)) stop("`max_edge` must be positive.", call. = FALSE)
    if (max_edge > radius) {
      warning(sprintf(paste0("`max_edge` (%s) exceeds `radius` (%s): the mesh is the coarsest one, ",
                             "the icosahedron's 12 vertices. Are both in the same units?"),
                      format(max_edge), format(radius)), call. = FALSE)
    }
    # the longest side is about 1.30 * 1.0515 * radius / n: start just below
    # and step up until the bound holds
    n <- max(1, floor(1.2 * radius / max_edge))
    repeat {
      if (n > 2000) {
        stop(sprintf("`max_edge` = %g needs more than 40 million triangles on a sphere of radius %g.",
                     max_edge, radius), call. = FALSE)
      }
      mesh <- sphere_mesh(radius, n)
      if (longest_side(mesh) <= max_edge) return(mesh)
      n <- n + 1
    }
  }
  if (is.null(resolution)) resolution <- 8
  resolution <- check_number(resolution, "resolution", 1, integer = TRUE)
  if (resolution > 2000) {
    stop("`resolution` must be at most 2000 (80 million triangles).", call. = FALSE)
  }
  sphere_mesh(radius, as.integer(resolution))
}

sphere_mesh <- function(radius, n) {
  ico <- icosahedron()
  # Lattice points of every face as integer weights on its three corners
  # (a + b + c = n). A point on an edge or corner is shared between faces; it
  # is named by its corners sorted by number, so that every face computes
  # the same key and the same coordinates for it.
  lattice <- expand.grid(i = 0:n, j = 0:n)
  lattice <- lattice[lattice$i + lattice$j <= n, ]
  nl <- nrow(lattice)
  nf <- nrow(ico$faces)
  corner <- ico$faces[rep(seq_len(nf), each = nl), ]
  weight <- cbind(n - lattice$i - lattice$j, lattice$i, lattice$j)[rep(seq_len(nl), nf), ]
  corner[weight == 0] <- 0L
  for (pair in list(1:2, 2:3, 1:2)) { # three compare-swaps sort each row by corner
    swap <- corner[, pair[1]] > corner[, pair[2]]
    corner[swap, pair] <- corner[swap, rev(pair)]
    weight[swap, pair] <- weight[swap, rev(pair)]
  }
  key <- paste(corner[, 1], corner[, 2], corner[, 3], weight[, 1], weight[, 2], weight[, 3])
  first <- !duplicated(key)
  id <- match(key, key[first])
  p <- (weight[first, 1] * ico$vertices[pmax(corner[first, 1], 1L), ] +
          weight[first, 2] * ico$vertices[pmax(corner[first, 2], 1L), ] +
          weight[first, 3] * ico$vertices[pmax(corner[first, 3], 1L), ]) / n
  vertices <- radius * p / sqrt(rowSums(p^2))

  # lattice position (i, j) of face f -> row of the lattice table
  at <- matrix(NA_integer_, n + 1, n + 1)
  at[cbind(lattice$i + 1, lattice$j + 1)] <- seq_len(nl)
  up <- lattice[lattice$i + lattice$j <= n - 1, ]
  down <- lattice[lattice$i + lattice$j <= n - 2, ]
  local <- rbind(
    cbind(at[cbind(up$i + 1, up$j + 1)], at[cbind(up$i + 2, up$j + 1)], at[cbind(up$i + 1, up$j + 2)]),
    cbind(at[cbind(down$i + 2, down$j + 1)], at[cbind(down$i + 2, down$j + 2)],
          at[cbind(down$i + 1, down$j + 2)])
  )
  offset <- rep((seq_len(nf) - 1L) * nl, each = nrow(local))
  triangles <- matrix(id[local[rep(seq_len(nrow(local)), nf), ] + offset], ncol = 3)
  mesh <- mesh_surface(vertices, triangles)
  e1 <- vertices[triangles[, 2], ] - vertices[triangles[, 1], ]
  e2 <- vertices[triangles[, 3], ] - vertices[triangles[, 1], ]
  normal <- cbind(e1[, 2] * e2[, 3] - e1[, 3] * e2[, 2], e1[, 3] * e2[, 1] - e1[, 1] * e2[, 3],
                  e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1])
  inradius <- min(rowSums(normal * vertices[triangles[, 1], ]) / sqrt(rowSums(normal^2)))
  mesh$sphere <- list(radius = radius, inradius = inradius)
  mesh
}

# The twelve corners on the unit sphere and the twenty faces, each
# counter-clockwise seen from outside.
icosahedron <- function() {
  g <- (1 + sqrt(5)) / 2
  v <- rbind(c(-1, g, 0), c(1, g, 0), c(-1, -g, 0), c(1, -g, 0),
             c(0, -1, g), c(0, 1, g), c(0, -1, -g), c(0, 1, -g),
             c(g, 0, -1), c(g, 0, 1), c(-g, 0, -1), c(-g, 0, 1))
  v <- v / sqrt(rowSums(v^2))
  f <- 1L + matrix(c(0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11,
                     1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
                     3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9,
                     4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1), ncol = 3, byrow = TRUE)
  storage.mode(f) <- "integer"
  list(vertices = v, faces = f)
}

longest_side <- function(mesh) {
  e <- mesh$edges
  sqrt(max(rowSums((mesh$vertices[e[, 1], , drop = FALSE] - mesh$vertices[e[, 2], , drop = FALSE])^2)))
}

# Locations on a sphere mesh, as unit directions from the centre: longitude
# and latitude (two columns) or points in space (three).
sphere_locations <- function(coords, sphere, arg) {
  if (ncol(coords) == 2) {
    bad <- which(abs(coords[, 2]) > 90)
    if (length(bad)) {
      stop(sprintf("`%s` row %d has a latitude outside -90..90 (longitude and latitude are wanted, in degrees).",
                   arg, bad[1]), call. = FALSE)
    }
    return(lonlat_to_xyz(coords, 1))
  }
  coords <- coords[, 1:3, drop = FALSE]
  len <- sqrt(rowSums(coords^2))
  bad <- which(!(len > 0 & is.finite(len)))
  if (length(bad)) {
    stop(sprintf("`%s` row %d is the centre of the sphere (or too far away), which has no direction.",
                 arg, bad[1]), call. = FALSE)
  }
  coords / len
}

# Each direction is interpolated at the point where it meets the mesh. A
# point on the sphere itself would not do: near an edge its orthogonal
# projection falls outside both triangles. So first the direction is taken
# to the sphere of the mesh's inradius, which lies inside every triangle's
# plane; the orthogonal projection of that point onto the plane of the
# triangle under it falls inside that triangle (the foot of the centre on
# the plane is the circumcentre, inside since the triangles are acute), and
# the surface projection takes the nearest such triangle: the one under it
# or a neighbour. Then the direction is followed to that triangle's plane
# (whose normal is the projection's offset) and projected from there, which
# gives the triangle under it exactly. Where that second point fell outside
# (the first triangle was a neighbour, the point lies just off the mesh),
# the first weights stay.
project_on_sphere <- function(mesh, directions) {
  inner <- directions * mesh$sphere$inradius
  first <- project_coordinates(mesh, inner)
  foot <- as.matrix(first$a %*% mesh$vertices)
  normal <- foot - inner
  along <- rowSums(normal * directions)
  on_plane <- along > 0
  hit <- foot
  hit[on_plane, ] <- directions[on_plane, , drop = FALSE] *
    (rowSums(normal * foot) / along)[on_plane]
  second <- project_coordinates(mesh, hit)
  keep_first <- second$outside | first$outside
  a <- Matrix::Diagonal(x = as.numeric(!keep_first)) %*% second$a +
    Matrix::Diagonal(x = as.numeric(keep_first)) %*% first$a
  list(a = methods::as(Matrix::drop0(a), "generalMatrix"), outside = first$outside)
}

# Natively, with a sine and cosine that give the same bits on every machine
# (R's sin and cos are the C library's, which differ with the processor).
lonlat_to_xyz <- function(lonlat, radius) {
  storage.mode(lonlat) <- "double"
  radius * cpp_lonlat_directions(lonlat[, 1:2, drop = FALSE])
}
