#' Projection matrix from mesh vertices to locations
#'
#' Builds the sparse matrix A with one row per location and one column per
#' mesh vertex such that `A %*% u` interpolates the vertex values `u`
#' linearly at the locations. A location inside a triangle gets the
#' barycentric weights of the triangle's vertices; on a surface in space the
#' location is projected onto the nearest triangle that contains its
#' orthogonal projection. A location that no triangle takes (outside the
#' mesh) gets weight 1 on its nearest vertex, however far away it lies, and
#' is flagged; a warning gives the count and share of such locations, and
#' suggests units or the CRS when all or nearly all of them are outside. In
#' the plane the matrix does not depend on the order of the locations, and
#' neither it nor the "outside" flags depend on the units: the walk's
#' tolerances are relative to the mesh's extent.
#'
#' Locations given as sf points are transformed to the mesh's CRS when both
#' CRSs are known and differ; when either is unknown the coordinates are
#' used as they are. On a mesh from [mesh_sphere()] locations are longitude
#' and latitude in degrees (or x, y, z; see there).
#'
#' On a one-dimensional mesh from [mesh_1d()] `locations` is a numeric
#' vector of values (times, say) and the columns are the mesh's basis
#' functions: polynomials up to the mesh's degree are reproduced exactly
#' inside the interval (free boundary). A value outside the interval takes
#' the nearest end and is flagged outside (with the same warning); on a cyclic mesh values wrap
#' around by the period and are never outside. [spacetime_projection()]
#' combines a spatial and a temporal projection.
#'
#' @param mesh A `korvane_mesh`, or a `korvane_mesh_1d`.
#' @param locations The locations, one per row: a numeric matrix (x and y
#'   for planar meshes, x, y and z for surface meshes; further columns are
#'   ignored), a data frame with columns named x and y (and z), or sf/sfc
#'   points. See [location_coordinates()]. For a 1-D mesh, a numeric
#'   vector.
#' @return A `korvane_projection`: a `dgCMatrix` of one row per location and
#'   one column per mesh vertex that also holds, in its slot `outside`, a
#'   logical vector, `TRUE` for the locations that lay outside the mesh and
#'   got their nearest vertex. The flags follow row subsetting (`A[i, ]`);
#'   read them with [outside_locations()] (or `attr(A, "outside")`).
#' @seealso [field_on_grid()] to map a field.
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 1)
#' loc <- rbind(c(2, 2), c(5, 4.5), c(20, 20))
#' A <- projection_matrix(m, loc)
#' outside_locations(A)
#' A %*% m$vertices[, 1] # interpolates x itself inside the mesh
#' projection_matrix(m, data.frame(site = 1:2, x = c(2, 3), y = c(2, 1)))
#' projection_matrix(mesh_1d(0:4), c(0.5, 2, 5))
#' @export
projection_matrix <- function(mesh, locations) {
  a <- projection_of(mesh, locations)
  warn_locations_outside(a@outside, "rows of `locations`", mesh)
  a
}

# Tells how many locations (or values) fell outside, and what became of them.
warn_locations_outside <- function(outside, what, mesh) {
  n_out <- sum(outside)
  if (!n_out) return(invisible())
  if (inherits(mesh, "korvane_mesh_1d")) {
    warn_outside(n_out, length(outside), what,
                 sprintf("each takes the nearest end of the interval [%s, %s] (see outside_locations())",
                         format(mesh$interval[1]), format(mesh$interval[2])), hint = "units?")
  } else {
    warn_outside(n_out, length(outside), what,
                 "each takes its nearest vertex (see outside_locations())")
  }
}

# The projection without the warning, for the package's own grids.
projection_of <- function(mesh, locations) {
  if (inherits(mesh, "korvane_mesh_1d")) return(projection_matrix_1d(mesh, locations))
  check_mesh(mesh)
  locations <- locations_for_mesh(locations, mesh)
  if (nrow(mesh$vertices) < 1) stop("`mesh` has no vertices.", call. = FALSE)
  p <- if (is.null(mesh$sphere)) project_coordinates(mesh, locations) else
    project_on_sphere(mesh, locations)
  new_projection(p$a, p$outside)
}

# The matrix and the outside flags for coordinate rows of the mesh's
# dimension. Coordinates are brought to unit scale (an exact power of two)
# so that neither depends on the units. The native routines build the
# columns and decide which locations no triangle takes.
project_coordinates <- function(mesh, locations) {
  k <- unit_exponent(mesh$vertices)
  locations <- to_unit_scale(locations, k)
  vertices <- to_unit_scale(mesh$vertices, k)
  routine <- if (mesh_dim(mesh) == 2) cpp_projection_csc else cpp_projection_surface_csc
  res <- routine(locations, vertices, mesh$triangles)
  list(a = csc_from_slots(res, nrow(locations), nrow(vertices)), outside = res$outside)
}
