#' A mesh as an sf object
#'
#' Converts a mesh to an sf data frame, with the mesh's CRS (its element
#' `crs`, when it has one): its triangles as polygons, its vertices as
#' points, or its boundary as closed lines. The method is registered for
#' sf's generic `st_as_sf()` when sf is installed; sf is not needed
#' otherwise.
#'
#' @param x A `korvane_mesh`.
#' @param ... Unused.
#' @param what `"triangles"` (one POLYGON per triangle, with columns
#'   `triangle` and `area`, and `group`, `"normal"` or `"barrier"`, for a
#'   mesh whose triangles know whether they lie in a barrier, see
#'   [mesh_polygon()]), `"vertices"` (one POINT per vertex, with column
#'   `vertex`) or `"boundary"` (one closed LINESTRING per boundary ring, the
#'   outer boundaries and the holes, with columns `ring` and `hole`, `TRUE`
#'   for a hole; a closed surface such as a sphere has none), or
#'   `"region"` (one MULTIPOLYGON, the area the mesh covers, each outer
#'   boundary with the holes inside it: [mesh_polygon()] meshes it again, as
#'   it takes the boundary lines with `boundary = lines[!lines$hole, ]` and
#'   `holes = lines[lines$hole, ]`).
#' @param values Optional vertex values: a numeric vector with one value per
#'   vertex, or a data frame with one row per vertex. They become columns:
#'   for triangles, the mean over each triangle's vertices.
#' @param lonlat For a mesh from [mesh_sphere()]: `TRUE` gives triangles
#'   and vertices in longitude and latitude (degrees, CRS EPSG:4326), each
#'   triangle a MULTIPOLYGON cut at the antimeridian (and closed along the
#'   pole's latitude where it holds a pole), so that it draws as a map layer
#'   (its sides straight on a flat map, great-circle arcs under s2);
#'   `FALSE` (the default) their points in space.
#' @return An `sf` data frame. Meshes in space give XYZ geometries.
#' @examples
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   d <- korvane_sample_domain()
#'   m <- mesh_polygon(d$boundary, d$holes, max_area = 1)
#'   tri <- sf::st_as_sf(m)
#'   sum(sf::st_area(tri)) # the area of the region
#'   sf::st_as_sf(m, what = "boundary")
#'   region <- sf::st_as_sf(m, what = "region") # meshed again by mesh_polygon(region)
#'   globe <- sf::st_as_sf(mesh_sphere(radius = 6371, resolution = 4), lonlat = TRUE)
#'   pts <- sf::st_as_sf(m, what = "vertices", values = m$vertices[, 1])
#'   plot(tri["area"], reset = FALSE)
#'   plot(sf::st_geometry(pts), add = TRUE, pch = 20, cex = 0.5)
#' }
#' @exportS3Method sf::st_as_sf
st_as_sf.korvane_mesh <- function(x, ..., what = c("triangles", "vertices", "boundary", "region"),
                                  values = NULL, lonlat = FALSE) {
  check_mesh(x, "x")
  what <- match.arg(what)
  if (!is.logical(lonlat) || length(lonlat) != 1 || is.na(lonlat)) {
    stop("`lonlat` must be TRUE or FALSE.", call. = FALSE)
  }
  if (lonlat && is.null(x$sphere)) stop("`lonlat = TRUE` needs a mesh from mesh_sphere().", call. = FALSE)
  v <- x$vertices
  t <- x$triangles
  dims <- if (ncol(v) == 3) "XYZ" else "XY"
  crs <- mesh_crs(x)
  if (is.null(crs)) crs <- sf::NA_crs_
  if (lonlat) {
    v <- unname(xyz_to_lonlat(v)[, 1:2, drop = FALSE])
    dims <- "XY"
    crs <- sf::st_crs(4326)
  }
  if (!is.null(values)) {
    values <- if (is.data.frame(values)) values else data.frame(value = check_field(values, "values", nrow(v)))
    if (nrow(values) != nrow(v)) {
      stop(sprintf("`values` must have one row per mesh vertex (%d); it has %d.", nrow(v),
                   nrow(values)), call. = FALSE)
    }
  }
  if (what == "triangles") {
    geometry <- if (lonlat) {
      cls <- c("XY", "MULTIPOLYGON", "sfg")
      lapply(lonlat_triangles(x), function(r) {
        parts <- if (any(abs(r[, 1]) > 180)) lapply(split_at_antimeridian(r), list) else list(list(r))
        class(parts) <- cls # structure() would take most of the time
        parts
      })
    } else {
      corners <- v[as.vector(rbind(t[, 1], t[, 2], t[, 3], t[, 1])), , drop = FALSE]
      dimnames(corners) <- NULL
      cls <- c(dims, "POLYGON", "sfg")
      lapply(seq_len(nrow(t)), function(k) {
        polygon <- list(corners[(4 * k - 3):(4 * k), , drop = FALSE])
        class(polygon) <- cls # structure() would take most of the time
        polygon
      })
    }
    table <- data.frame(triangle = seq_len(nrow(t)), area = triangle_shapes(x)$area)
    if (!is.null(x$barrier)) table$group <- ifelse(x$barrier, "barrier", "normal")
    if (!is.null(values)) {
      means <- lapply(values, function(col) {
        if (is.numeric(col)) (col[t[, 1]] + col[t[, 2]] + col[t[, 3]]) / 3 else col[t[, 1]]
      })
      table <- cbind(table, as.data.frame(means, optional = TRUE))
    }
  } else if (what == "vertices") {
    cls <- c(dims, "POINT", "sfg")
    geometry <- lapply(seq_len(nrow(v)), function(k) {
      point <- v[k, ]
      class(point) <- cls
      point
    })
    table <- data.frame(vertex = seq_len(nrow(v)))
    if (!is.null(values)) table <- cbind(table, values)
  } else if (what == "region") {
    if (ncol(x$vertices) != 2) stop("`what = \"region\"` needs a planar mesh.", call. = FALSE)
    geometry <- list(structure(region_polygons(v, boundary_rings(t)), class = c("XY", "MULTIPOLYGON", "sfg")))
    table <- data.frame(area = sum(triangle_shapes(x)$area))
  } else {
    rings <- boundary_rings(t)
    hole <- if (ncol(v) == 2) vapply(rings, function(r) signed_area(v[r, , drop = FALSE]) < 0, logical(1))
      else rep(NA, length(rings))
    outer_first <- order(hole)
    rings <- rings[outer_first]
    hole <- hole[outer_first]
    geometry <- lapply(rings, function(r) {
      structure(v[c(r, r[1]), , drop = FALSE], class = c(dims, "LINESTRING", "sfg"))
    })
    table <- data.frame(ring = seq_along(rings), hole = hole)
  }
  sf::st_sf(table, geometry = sf::st_sfc(geometry, crs = crs))
}

# The boundary as rings of vertex numbers, in the triangles' orientation:
# a side is on the boundary when no triangle has it the other way round.
# Outer rings run counter-clockwise, holes clockwise.
boundary_rings <- function(triangles) {
  from <- as.vector(triangles)
  to <- as.vector(triangles[, c(2, 3, 1)])
  key <- function(a, b) paste(a, b)
  keep <- !(key(to, from) %in% key(from, to))
  from <- from[keep]
  to <- to[keep]
  if (!length(from)) return(list())
  used <- logical(length(from))
  by_start <- split(seq_along(from), factor(from, levels = seq_len(max(triangles))))
  rings <- list()
  while (!all(used)) {
    first <- which(!used)[1]
    ring <- integer()
    side <- first
    while (!used[side]) {
      used[side] <- TRUE
      ring <- c(ring, from[side])
      nxt <- by_start[[to[side]]]
      nxt <- nxt[!used[nxt]]
      if (!length(nxt)) break
      side <- nxt[1]
    }
    rings[[length(rings) + 1]] <- ring
  }
  rings
}

signed_area <- function(p) {
  x <- p[, 1]
  y <- p[, 2]
  sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y) / 2
}

# The region bounded by the rings (outer rings counter-clockwise, holes
# clockwise) as MULTIPOLYGON parts: each hole goes with the smallest outer
# ring around the midpoint of its first side (a point no other ring passes
# through in a valid mesh), as GEOS finds it.
region_polygons <- function(v, rings) {
  closed <- lapply(rings, function(r) v[c(r, r[1]), , drop = FALSE])
  area <- vapply(closed, signed_area, 0)
  outer <- which(area > 0)
  holes <- which(area < 0)
  parts <- lapply(outer, function(k) list(closed[[k]]))
  if (!length(holes)) return(parts)
  midpoints <- t(vapply(closed[holes], function(r) (r[1, ] + r[2, ]) / 2, numeric(2)))
  around <- sf::st_intersects(sf::st_as_sf(as.data.frame(midpoints), coords = 1:2),
                              sf::st_sfc(lapply(parts, sf::st_polygon)))
  for (i in seq_along(holes)) {
    if (!length(around[[i]])) next
    k <- around[[i]][which.min(area[outer[around[[i]]]])]
    parts[[k]] <- c(parts[[k]], closed[holes[i]])
  }
  parts
}
