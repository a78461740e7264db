# spatstat's windows (owin) and point patterns (ppp) read as regions and
# locations, as sf input is. spatstat is suggested, never imported: an owin
# or ppp object can only exist where spatstat.geom is installed.

# The rings of a window as coordinate matrices (no closing vertex): a
# rectangle's four corners, a polygonal window's boundary rings, a mask's
# outline (spatstat.geom::as.polygonal()). spatstat runs outer rings
# anticlockwise and holes clockwise, so the sign of the area tells them apart.
owin_rings <- function(x) {
  if (identical(x$type, "rectangle")) {
    return(list(cbind(x$xrange[c(1, 2, 2, 1)], x$yrange[c(1, 1, 2, 2)])))
  }
  if (identical(x$type, "mask")) x <- spatstat.geom::as.polygonal(x)
  lapply(x$bdry, function(r) cbind(as.numeric(r$x), as.numeric(r$y)))
}

# A window's rings as a region table: outer rings of kind `kind`, holes as
# its holes; named `boundary (ring 2)` when there are several.
region_table.owin <- function(x, arg, kind) {
  if (kind == "line") {
    stop(sprintf("`%s` must be lines; a spatstat window (owin) is a region.", arg), call. = FALSE)
  }
  rings <- owin_rings(x)
  names <- if (length(rings) > 1) sprintf("%s (ring %d)", arg, seq_along(rings)) else arg
  hole <- vapply(rings, function(r) signed_area(r) < 0, logical(1))
  if (kind == "hole" && any(hole)) {
    stop(sprintf("`%s` has a hole of its own (ring %d); an island inside a hole is not supported.", arg,
                 which(hole)[1]), call. = FALSE)
  }
  kinds <- group_kind[switch(kind, barrier = c("barrier", "barrier_hole"), hole = c("hole", "hole"),
                             c("boundary", "hole"))]
  checked <- check_pieces(rings, names, kind)
  piece_table(checked$xy, checked$size, unname(kinds)[1 + hole], names)
}

region_points.ppp <- function(x, arg = "points") planar_coordinates(cbind(x$x, x$y), arg)

#' @rdname location_coordinates
#' @export
location_coordinates.ppp <- function(x, crs = NULL, arg = "locations", ...) {
  list(coords = check_coordinates(cbind(x$x, x$y), arg, 2), crs = NULL, lonlat = FALSE)
}
