#' Build a planar triangle mesh from points
#'
#' Computes the constrained Delaunay triangulation of a point set, optionally
#' forced to contain constraint edges, and optionally refines it to a quality
#' mesh. With constraint edges, triangles outside the region they enclose and
#' inside holes are removed; without them the mesh covers the convex hull.
#'
#' Refinement runs when `min_angle` or `max_area` is given: Steiner points are
#' inserted at circumcenters or off-centers, and constraint edges are split at
#' their midpoints when a point encroaches on them, until no triangle has an
#' angle below `min_angle` or an area above `max_area`, or until
#' `max_steiner` points have been added. Without constraint edges, the
#' sides of the convex hull of `points` bound the refinement.
#'
#' @param points A numeric matrix (or data frame) with two columns, x and y,
#'   one point per row; at least three points, no two at the same place.
#' @param edges Optional constraint edges: a two-column matrix of row numbers
#'   in `points`, one edge per row.
#' @param min_angle Smallest angle, in degrees, that refinement should reach
#'   (angles up to about 30 degrees are practical); `NULL` for no angle bound.
#' @param max_area Largest triangle area after refinement; `NULL` for none.
#' @param max_steiner Budget of points that refinement may add.
#' @param min_dist Distance below which a point counts as lying on a
#'   constraint edge, and the smallest distance refinement keeps between
#'   points.
#' @return A `korvane_mesh`: a list with `vertices` (numeric matrix, x and y),
#'   `triangles` (integer matrix of vertex numbers, counter-clockwise),
#'   `edges` (integer matrix of the distinct triangle sides, sorted),
#'   `constraints` (the constraint edges as rows x0, y0, x1, y1),
#'   `n_input_points` and `n_steiner`.
#' @seealso [mesh_polygon()] for a region given by its boundary,
#'   [mesh_surface()] for surfaces in space.
#' @examples
#' set.seed(1)
#' m <- mesh_points(matrix(runif(40), ncol = 2))
#' m
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' q <- mesh_points(square, edges = cbind(1:4, c(2:4, 1)),
#'                  min_angle = 25, max_area = 0.01)
#' summary(q)
#' @export
mesh_points <- function(points, edges = NULL, min_angle = NULL, max_area = NULL,
                        max_steiner = 10000L, min_dist = 0) {
  points <- check_coordinates(points, "points", 2, 2)
  if (nrow(points) < 3) {
    stop("`points` must have at least 3 rows.", call. = FALSE)
  }
  dup <- .Call(`_korvane_cpp_first_duplicate`, points)
  if (length(dup)) {
    stop(sprintf("`points` rows %d and %d are the same point.", dup[1], dup[2]), call. = FALSE)
  }
  edges <- check_vertex_numbers(edges, "edges", 2, nrow(points), allow_null = TRUE)
  min_angle <- check_number(min_angle, "min_angle", 0, allow_null = TRUE)
  max_area <- check_number(max_area, "max_area", 0, allow_null = TRUE)
  max_steiner <- check_number(max_steiner, "max_steiner", 0, integer = TRUE)
  min_dist <- check_number(min_dist, "min_dist", 0)

  if (is.null(min_angle) && is.null(max_area)) {
    res <- .Call(`_korvane_cpp_triangulate`, points, edges, min_dist)
    res$n_steiner <- 0L
  } else {
    # Without constraint edges nothing keeps refinement inside the point set:
    # circumcenters of hull triangles lie outside it and the mesh would grow
    # without bound. The convex hull's sides hold it in place.
    hull <- grDevices::chull(points)
    bounded <- if (is.null(edges)) cbind(hull, c(hull[-1], hull[1])) else edges
    storage.mode(bounded) <- "integer"
    res <- .Call(`_korvane_cpp_ruppert_refine`, points, bounded,
                 if (is.null(min_angle)) 0 else min_angle,
                 if (is.null(max_area)) 0 else max_area,
                 as.integer(max_steiner), min_dist)
  }
  constraints <- if (is.null(edges)) matrix(numeric(), 0, 4) else
    cbind(points[edges[, 1], , drop = FALSE], points[edges[, 2], , drop = FALSE])
  new_mesh(res$vertices, res$triangles, res$edges, constraints,
           n_input_points = res$n_input_points, n_steiner = res$n_steiner)
}

#' Build a planar triangle mesh of a polygon with holes
#'
#' Meshes the region inside `boundary` and outside every polygon in `holes`;
#' the rings become constraint edges (see [mesh_points()]).
#'
#' @param boundary The outer boundary: a two-column coordinate matrix, one
#'   vertex per row, the ring closed implicitly (a repeated first point at the
#'   end is dropped). An `sf`, `sfc` or `sfg` polygon or multipolygon is
#'   accepted too when the sf package is installed; its interior rings become
#'   holes.
#' @param holes A list of coordinate matrices, one per hole.
#' @inheritParams mesh_points
#' @return A `korvane_mesh`, as from [mesh_points()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 0.5)
#' summary(m)
#' plot(m)
#' @export
mesh_polygon <- function(boundary, holes = list(), min_angle = NULL, max_area = NULL,
                         max_steiner = 10000L, min_dist = 0) {
  rings <- if (inherits(boundary, c("sf", "sfc", "sfg"))) {
    sf_rings(boundary)
  } else {
    if (is.matrix(holes) || is.data.frame(holes)) holes <- list(holes)
    if (!is.list(holes)) {
      stop("`holes` must be a list of coordinate matrices.", call. = FALSE)
    }
    c(list(check_ring(boundary, "boundary")),
      lapply(seq_along(holes), function(k) check_ring(holes[[k]], sprintf("holes[[%d]]", k))))
  }
  sizes <- vapply(rings, nrow, integer(1))
  offsets <- cumsum(c(0L, sizes))
  edges <- do.call(rbind, lapply(seq_along(rings), function(k) {
    idx <- offsets[k] + seq_len(sizes[k])
    cbind(idx, c(idx[-1], idx[1]))
  }))
  mesh_points(do.call(rbind, rings), edges, min_angle = min_angle, max_area = max_area,
              max_steiner = max_steiner, min_dist = min_dist)
}

#' Build a triangulated surface in space
#'
#' Wraps a vertex matrix with three columns and a triangle matrix into a
#' `korvane_mesh` for [fem_matrices()] and [projection_matrix()].
#'
#' @param vertices A numeric matrix with three columns: x, y and z.
#' @param triangles A three-column matrix of vertex numbers (rows of
#'   `vertices`), one triangle per row.
#' @return A `korvane_mesh` with three-column `vertices`.
#' @examples
#' v <- rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1))
#' tet <- rbind(c(1, 3, 2), c(1, 2, 4), c(2, 3, 4), c(1, 4, 3))
#' s <- mesh_surface(v, tet)
#' s
#' @export
mesh_surface <- function(vertices, triangles) {
  vertices <- check_coordinates(vertices, "vertices", 3, 3)
  if (nrow(vertices) < 1) stop("`vertices` must have at least one row.", call. = FALSE)
  triangles <- check_vertex_numbers(triangles, "triangles", 3, nrow(vertices))
  new_mesh(vertices, triangles, mesh_sides(triangles), matrix(numeric(), 0, 4),
           n_input_points = nrow(vertices), n_steiner = 0L)
}

new_mesh <- function(vertices, triangles, edges, constraints, n_input_points, n_steiner) {
  structure(
    list(vertices = vertices, triangles = triangles, edges = edges,
         constraints = constraints, n_input_points = as.integer(n_input_points),
         n_steiner = as.integer(n_steiner)),
    class = "korvane_mesh"
  )
}

check_ring <- function(x, arg) {
  x <- check_coordinates(x, arg, 2, 2)
  n <- nrow(x)
  if (n > 1 && all(x[1, ] == x[n, ])) x <- x[-n, , drop = FALSE]
  if (nrow(x) < 3) {
    stop(sprintf("`%s` must have at least 3 distinct vertices.", arg), call. = FALSE)
  }
  x
}

sf_rings <- function(x) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop("The sf package is needed to mesh sf polygons.", call. = FALSE)
  }
  geom <- if (inherits(x, "sfg")) sf::st_sfc(x) else sf::st_geometry(x)
  types <- as.character(sf::st_geometry_type(geom))
  if (!all(types %in% c("POLYGON", "MULTIPOLYGON"))) {
    stop("`boundary` must hold polygons or multipolygons.", call. = FALSE)
  }
  xy <- sf::st_coordinates(geom)
  group_cols <- setdiff(colnames(xy), c("X", "Y", "Z", "M"))
  groups <- interaction(as.data.frame(xy[, group_cols, drop = FALSE]), drop = TRUE, lex.order = TRUE)
  lapply(split(seq_len(nrow(xy)), groups), function(rows) {
    check_ring(xy[rows, c("X", "Y"), drop = FALSE], "boundary")
  })
}

mesh_sides <- function(triangles) {
  s <- rbind(triangles[, 1:2, drop = FALSE], triangles[, 2:3, drop = FALSE],
             triangles[, c(3, 1), drop = FALSE])
  s <- unique(cbind(pmin(s[, 1], s[, 2]), pmax(s[, 1], s[, 2])))
  s <- s[order(s[, 1], s[, 2]), , drop = FALSE]
  storage.mode(s) <- "integer"
  s
}

mesh_dim <- function(mesh) ncol(mesh$vertices)

# Areas and smallest angles (degrees) of every triangle, plane or space.
triangle_shapes <- function(mesh) {
  v <- mesh$vertices
  t <- mesh$triangles
  if (!nrow(t)) return(list(area = numeric(), min_angle = numeric()))
  p <- lapply(1:3, function(k) v[t[, k], , drop = FALSE])
  len2 <- function(a, b) rowSums((a - b)^2)
  a2 <- len2(p[[2]], p[[3]])
  b2 <- len2(p[[3]], p[[1]])
  c2 <- len2(p[[1]], p[[2]])
  angle <- function(opp, s1, s2) {
    acos(pmin(1, pmax(-1, (s1 + s2 - opp) / (2 * sqrt(s1 * s2)))))
  }
  angles <- cbind(angle(a2, b2, c2), angle(b2, c2, a2), angle(c2, a2, b2))
  e1 <- p[[2]] - p[[1]]
  e2 <- p[[3]] - p[[1]]
  area <- if (ncol(v) == 2) {
    abs(e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1]) / 2
  } else {
    cr <- cbind(e1[, 2] * e2[, 3] - e1[, 3] * e2[, 2],
                e1[, 3] * e2[, 1] - e1[, 1] * e2[, 3],
                e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1])
    sqrt(rowSums(cr^2)) / 2
  }
  list(area = area, min_angle = apply(angles, 1, min) * 180 / pi)
}

#' @export
print.korvane_mesh <- function(x, ...) {
  kind <- if (mesh_dim(x) == 3) "surface mesh in space" else "planar mesh"
  cat(sprintf("<korvane %s: %d vertices, %d triangles, %d edges>\n", kind,
              nrow(x$vertices), nrow(x$triangles), nrow(x$edges)))
  if (x$n_steiner > 0) cat(sprintf("  %d Steiner points added by refinement\n", x$n_steiner))
  invisible(x)
}

#' Summarise a mesh
#'
#' @param object A `korvane_mesh`.
#' @param ... Unused.
#' @return An object of class `summary.korvane_mesh`: a list with the counts,
#'   the smallest angle (degrees), the range of triangle areas, the total area
#'   and the bounding box.
#' @examples
#' d <- korvane_sample_domain()
#' summary(mesh_polygon(d$boundary, d$holes))
#' @export
summary.korvane_mesh <- function(object, ...) {
  shapes <- triangle_shapes(object)
  v <- object$vertices
  bbox <- if (nrow(v)) apply(v, 2, range) else matrix(NA_real_, 2, ncol(v))
  dimnames(bbox) <- list(c("min", "max"), c("x", "y", "z")[seq_len(ncol(v))])
  structure(
    list(
      dim = ncol(v),
      n_vertices = nrow(v), n_triangles = nrow(object$triangles),
      n_edges = nrow(object$edges), n_input_points = object$n_input_points,
      n_steiner = object$n_steiner,
      min_angle = if (length(shapes$min_angle)) min(shapes$min_angle) else NA_real_,
      area_range = if (length(shapes$area)) range(shapes$area) else c(NA_real_, NA_real_),
      total_area = sum(shapes$area),
      bbox = bbox
    ),
    class = "summary.korvane_mesh"
  )
}

#' @export
print.summary.korvane_mesh <- function(x, ...) {
  cat(sprintf("korvane %s\n", if (x$dim == 3) "surface mesh in space" else "planar mesh"))
  cat(sprintf("  vertices:       %d (%d input points, %d Steiner points)\n",
              x$n_vertices, x$n_input_points, x$n_steiner))
  cat(sprintf("  triangles:      %d\n", x$n_triangles))
  cat(sprintf("  edges:          %d\n", x$n_edges))
  cat(sprintf("  smallest angle: %.2f degrees\n", x$min_angle))
  cat(sprintf("  triangle area:  %.4g to %.4g (total %.6g)\n",
              x$area_range[1], x$area_range[2], x$total_area))
  cat("  bounding box:\n")
  print(x$bbox)
  invisible(x)
}
