#' Projection matrix from mesh vertices to locations
#'
#' Builds the sparse matrix A with one row per location and one column per
#' mesh vertex such that `A %*% u` interpolates the vertex values `u`
#' linearly at the locations. A location inside a triangle gets the
#' barycentric weights of the triangle's vertices; on a surface in space the
#' location is projected onto the nearest triangle that contains its
#' orthogonal projection. A location that no triangle takes (outside the
#' mesh) gets weight 1 on its nearest vertex, however far away it lies. In
#' the plane the matrix does not depend on the order of the locations, and
#' neither it nor the "outside" flags depend on the units: the walk's
#' tolerances are relative to the mesh's extent.
#'
#' Locations given as sf points are transformed to the mesh's CRS when both
#' CRSs are known and differ; when either is unknown the coordinates are
#' used as they are. On a mesh from [mesh_sphere()] locations are longitude
#' and latitude in degrees (or x, y, z; see there).
#'
#' @param mesh A `korvane_mesh`.
#' @param locations The locations, one per row: a numeric matrix (x and y
#'   for planar meshes, x, y and z for surface meshes; further columns are
#'   ignored), a data frame with columns named x and y (and z), or sf/sfc
#'   points. See [location_coordinates()].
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
#' @export
projection_matrix <- function(mesh, locations) {
  check_mesh(mesh)
  locations <- locations_for_mesh(locations, mesh)
  if (nrow(mesh$vertices) < 1) stop("`mesh` has no vertices.", call. = FALSE)
  p <- if (is.null(mesh$sphere)) project_coordinates(mesh, locations) else
    project_on_sphere(mesh, locations)
  new_projection(p$a, p$outside)
}

# The matrix and the outside flags for coordinate rows of the mesh's
# dimension. Coordinates are brought to unit scale (an exact power of two)
# so that neither depends on the units.
project_coordinates <- function(mesh, locations) {
  k <- unit_exponent(mesh$vertices)
  locations <- to_unit_scale(locations, k)
  vertices <- to_unit_scale(mesh$vertices, k)
  if (mesh_dim(mesh) == 2) {
    res <- .Call(`_korvane_cpp_projection_csc`, locations, vertices, mesh$triangles)
    return(list(a = csc_from_slots(res, nrow(locations), nrow(vertices)), outside = res$outside))
  }
  res <- .Call(`_korvane_cpp_projection_matrix_3d`, locations, vertices, mesh$triangles)
  list(a = triplets_to_sparse(res$i, res$j, res$x, res$nrow, res$ncol),
       outside = fell_outside(res, locations, vertices, mesh$triangles))
}

# A location that got the nearest-vertex fallback has a single weight of
# exactly 1; so does one lying on a vertex. The two are told apart by
# testing the location against the triangles around that vertex with the
# tolerances the surface routine uses.
fell_outside <- function(res, locations, vertices, triangles) {
  outside <- logical(res$nrow)
  counts <- tabulate(res$i + 1L, nbins = res$nrow)
  single <- which(counts[res$i + 1L] == 1L & res$x == 1)
  if (!length(single)) return(outside)
  rows <- res$i[single] + 1L
  verts <- res$j[single] + 1L
  t <- triangles
  star <- data.frame(v = as.vector(t), tri = rep(seq_len(nrow(t)), 3))
  pairs <- merge(data.frame(row = rows, v = verts), star, by = "v")
  inside <- if (nrow(pairs)) {
    in_triangle(locations[pairs$row, , drop = FALSE], vertices, t[pairs$tri, , drop = FALSE])
  } else logical()
  held <- unique(pairs$row[inside])
  outside[setdiff(rows, held)] <- TRUE
  outside
}

in_triangle <- function(p, v, t) {
  a <- v[t[, 1], , drop = FALSE]
  e1 <- v[t[, 2], , drop = FALSE] - a
  e2 <- v[t[, 3], , drop = FALSE] - a
  w <- p - a
  d11 <- rowSums(e1 * e1)
  d12 <- rowSums(e1 * e2)
  d22 <- rowSums(e2 * e2)
  den <- d11 * d22 - d12 * d12
  d1 <- rowSums(e1 * w)
  d2 <- rowSums(e2 * w)
  s <- (d22 * d1 - d12 * d2) / den
  u <- (d11 * d2 - d12 * d1) / den
  abs(den) >= 1e-30 & s >= -1e-6 & u >= -1e-6 & (1 - s - u) >= -1e-6
}
