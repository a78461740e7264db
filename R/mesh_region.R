# The region a user draws (outer rings, holes, lines, points; coordinate
# matrices or sf) turned into the quality mesher's input: one point list, the
# segments between those points and, per segment, its group (one ring or
# line) with the group's kind and a name for error messages. Geometry is
# decided in the native engine; R only gathers, checks shapes and names.

# Group kinds as the native routine numbers them.
# Barrier polygons (outer rings and their interior rings) bound nothing: they
# mark the triangles inside them.
group_kind <- c(boundary = 1L, hole = 2L, line = 3L, extension = 4L, barrier = 5L, barrier_hole = 6L)

# A piece is one ring or polyline: list(name, kind, xy).
piece <- function(name, kind, xy) list(name = name, kind = group_kind[[kind]], xy = xy)

# Rings or lines from a matrix, a data frame, a list of them, or sf.
# `kind` is "boundary", "hole", "line" or "barrier".
region_pieces <- function(x, arg, kind) UseMethod("region_pieces")

region_pieces.NULL <- function(x, arg, kind) list()

region_pieces.matrix <- function(x, arg, kind) list(piece(arg, kind, check_piece(x, arg, kind)))

region_pieces.data.frame <- region_pieces.matrix

region_pieces.sf <- function(x, arg, kind) sf_pieces(x, arg, kind)

region_pieces.sfc <- region_pieces.sf

region_pieces.sfg <- region_pieces.sf

# A list of rings or lines, named `arg[[k]]` in messages.
region_pieces.default <- function(x, arg, kind) {
  if (!is.list(x)) {
    stop(sprintf("`%s` must be a list of coordinate matrices%s.", arg,
                 if (kind == "line") ", a matrix or sf lines" else ", a matrix or sf polygons"), call. = FALSE)
  }
  lapply(seq_along(x), function(k) {
    name <- sprintf("%s[[%d]]", arg, k)
    piece(name, kind, check_piece(x[[k]], name, kind))
  })
}

check_piece <- function(x, arg, kind) {
  if (kind == "line") check_line(x, arg) else check_ring(x, arg)
}

# Planar coordinates of a ring, line or point set: a data frame is read by
# its column names (x and y), never by position.
planar_coordinates <- function(x, arg) {
  if (!is.data.frame(x)) return(check_coordinates(x, arg, 2, 2))
  loc <- location_coordinates(x, arg = arg)
  if (loc$lonlat) {
    stop(sprintf(paste0("`%s` has longitude/latitude columns; meshing needs planar coordinates. ",
                        "Project them first, e.g. with sf::st_transform()."), arg), call. = FALSE)
  }
  check_coordinates(loc$coords, arg, 2, 2)
}

check_line <- function(x, arg) {
  x <- planar_coordinates(x, arg)
  if (nrow(unique(x)) < 2) {
    stop(sprintf("`%s` must have at least 2 distinct vertices.", arg), call. = FALSE)
  }
  x
}

# Rings (or lines) of an sf object. Exterior rings of boundary polygons are
# outer rings and their interior rings holes; polygons given as holes give
# their exterior rings.
sf_pieces <- function(x, arg, kind) {
  geom <- sf_geometry(x, arg)
  wanted <- if (kind == "line") c("LINESTRING", "MULTILINESTRING") else c("POLYGON", "MULTIPOLYGON")
  types <- as.character(sf::st_geometry_type(geom))
  if (!all(types %in% wanted)) {
    stop(sprintf("`%s` must hold %s; it holds %s.", arg,
                 if (kind == "line") "lines or multilines" else "polygons or multipolygons",
                 paste(unique(setdiff(types, wanted)), collapse = ", ")), call. = FALSE)
  }
  out <- list()
  n_features <- length(geom)
  for (i in seq_len(n_features)) {
    g <- unclass(geom[[i]])
    parts <- if (types[i] %in% c("MULTIPOLYGON", "MULTILINESTRING")) g else list(g)
    for (j in seq_along(parts)) {
      where <- c(if (n_features > 1) sprintf("feature %d", i),
                 if (length(parts) > 1) sprintf("%s %d", if (kind == "line") "line" else "polygon", j))
      if (kind == "line") {
        name <- sf_name(arg, where)
        out[[length(out) + 1]] <- piece(name, kind, check_line(parts[[j]][, 1:2, drop = FALSE], name))
        next
      }
      rings <- parts[[j]]
      if (kind == "hole" && length(rings) > 1) {
        stop(sprintf("`%s` has a polygon with an interior ring (%s); an island inside a hole is not supported.",
                     arg, sf_name(arg, where)), call. = FALSE)
      }
      for (k in seq_along(rings)) {
        is_hole <- kind == "hole" || k > 1
        name <- sf_name(arg, c(where, if (k > 1) sprintf("hole %d", k - 1)))
        xy <- check_ring(rings[[k]][, 1:2, drop = FALSE], name)
        ring_kind <- if (kind == "barrier") c("barrier", "barrier_hole")[1 + (k > 1)] else
          if (is_hole) "hole" else "boundary"
        out[[length(out) + 1]] <- piece(name, ring_kind, xy)
      }
    }
  }
  out
}

sf_name <- function(arg, where) {
  if (length(where)) sprintf("%s (%s)", arg, paste(where, collapse = ", ")) else arg
}

sf_geometry <- function(x, arg) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop(sprintf("The sf package is needed to read `%s` as sf.", arg), call. = FALSE)
  }
  geom <- if (inherits(x, "sfg")) sf::st_sfc(x) else sf::st_geometry(x)
  geom[!sf::st_is_empty(geom)]
}

# Interior points from a matrix, a data frame or sf points.
region_points <- function(x, arg = "points") UseMethod("region_points")

region_points.NULL <- function(x, arg = "points") matrix(numeric(), 0, 2)

region_points.default <- function(x, arg = "points") planar_coordinates(x, arg)

region_points.sf <- function(x, arg = "points") {
  geom <- sf_geometry(x, arg)
  types <- unique(as.character(sf::st_geometry_type(geom)))
  if (!all(types %in% c("POINT", "MULTIPOINT"))) {
    stop(sprintf("`%s` must hold points or multipoints; it holds %s.", arg,
                 paste(setdiff(types, c("POINT", "MULTIPOINT")), collapse = ", ")), call. = FALSE)
  }
  if (!length(geom)) return(matrix(numeric(), 0, 2))
  planar_coordinates(sf::st_coordinates(geom)[, c("X", "Y"), drop = FALSE], arg)
}

region_points.sfc <- region_points.sf

region_points.sfg <- region_points.sf

# The CRS shared by the sf inputs (NULL when none has one); a mismatch is an
# error naming both arguments, and so is a longitude/latitude CRS (checked
# once: it costs a PROJ query).
region_crs <- function(inputs) {
  crs <- NULL
  first <- NULL
  for (arg in names(inputs)) {
    x <- inputs[[arg]]
    if (!inherits(x, c("sf", "sfc"))) next
    this <- sf::st_crs(x)
    if (is.na(this)) next
    if (is.null(crs)) {
      crs <- this
      first <- arg
    } else if (this != crs) {
      stop(sprintf("`%s` and `%s` have different coordinate reference systems; transform one with sf::st_transform().",
                   first, arg), call. = FALSE)
    }
  }
  if (!is.null(crs) && isTRUE(sf::st_is_longlat(crs))) {
    stop(sprintf(paste0("`%s` has longitude/latitude coordinates; meshing needs planar ones. ",
                        "Project it first, e.g. with sf::st_transform() to a projected CRS in metres ",
                        "(a UTM zone or a national grid)."), first), call. = FALSE)
  }
  crs
}

# The outer extension: rings at distance `offset` around all outer rings.
# "hull": the convex hull of the outer rings grown by `offset`: each hull
# side moved out by `offset`, joined at each hull vertex by an arc of radius
# `offset` with sides of at most 2 * pi / n_dir radians (a corner turning
# by less than half that gets the sides' intersection instead, so that no
# two ring vertices nearly coincide). The ring stays between
# offset * cos(pi / n_dir) and offset / cos(pi / (2 * n_dir)) from the hull.
# "buffer": sf's buffer of the outer rings, simplified to a tolerance of
# offset / 20, keeping its exterior rings (gaps it encloses are meshed as
# extension too).
extension_pieces <- function(pieces, offset, offset_type, outer_edge) {
  outer <- Filter(function(p) p$kind == group_kind[["boundary"]], pieces)
  xy <- do.call(rbind, lapply(outer, `[[`, "xy"))
  # arcs with sides about as long as the outer edge bound, 16 to 256 per turn
  n_dir <- if (is.finite(outer_edge)) ceiling(2 * pi * offset / outer_edge) else 16
  n_dir <- min(256, max(16, n_dir))
  if (offset_type == "hull") {
    return(list(piece("offset", "extension", grown_hull(xy, offset, 2 * pi / n_dir))))
  }
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop("`offset_type = \"buffer\"` needs the sf package.", call. = FALSE)
  }
  polygons <- sf::st_sfc(lapply(outer, function(p) sf::st_polygon(list(rbind(p$xy, p$xy[1, ])))))
  grown <- tryCatch(
    sf::st_simplify(sf::st_buffer(sf::st_union(polygons), offset, nQuadSegs = ceiling(n_dir / 4)),
                    preserveTopology = TRUE, dTolerance = offset / 20),
    error = function(e) {
      stop(sprintf("The buffer of the boundary could not be built (%s); check that its rings do not cross themselves.",
                   conditionMessage(e)), call. = FALSE)
    })
  rings <- list()
  for (g in sf::st_cast(grown, "POLYGON")) rings[[length(rings) + 1]] <- unclass(g)[[1]]
  lapply(seq_along(rings), function(k) {
    piece(if (length(rings) > 1) sprintf("offset[[%d]]", k) else "offset", "extension",
          check_ring(rings[[k]][, 1:2, drop = FALSE], "offset"))
  })
}

grown_hull <- function(xy, offset, step) {
  hull <- xy[rev(grDevices::chull(xy)), , drop = FALSE] # counter-clockwise
  side <- hull[c(2:nrow(hull), 1), , drop = FALSE] - hull
  normal <- atan2(-side[, 1], side[, 2]) # outward normal of the side from each vertex
  before <- normal[c(nrow(hull), 1:(nrow(hull) - 1))]
  turn <- (normal - before) %% (2 * pi)
  do.call(rbind, lapply(seq_len(nrow(hull)), function(i) {
    if (turn[i] < step / 2) {
      mid <- before[i] + turn[i] / 2
      return(hull[i, ] + offset / cos(turn[i] / 2) * cbind(cos(mid), sin(mid)))
    }
    theta <- before[i] + turn[i] * (0:ceiling(turn[i] / step)) / ceiling(turn[i] / step)
    sweep(offset * cbind(cos(theta), sin(theta)), 2, hull[i, ], "+")
  }))
}

# The native routine's inputs: ring and line vertices in order, then the
# interior points; each ring closed by a segment back to its first vertex.
mesher_input <- function(pieces, points) {
  kinds <- vapply(pieces, `[[`, integer(1), "kind")
  sizes <- vapply(pieces, function(p) nrow(p$xy), integer(1))
  start <- cumsum(c(0L, sizes))
  segments <- lapply(seq_along(pieces), function(g) {
    idx <- start[g] + seq_len(sizes[g])
    if (kinds[g] == group_kind[["line"]]) cbind(idx[-sizes[g]], idx[-1]) else cbind(idx, c(idx[-1], idx[1]))
  })
  n_seg <- vapply(segments, nrow, integer(1))
  seg <- do.call(rbind, segments)
  storage.mode(seg) <- "integer"
  list(
    points = rbind(do.call(rbind, lapply(pieces, `[[`, "xy")), points),
    segments = seg,
    segment_group = rep(seq_along(pieces), n_seg),
    group_kind = unname(kinds),
    group_name = vapply(pieces, `[[`, character(1), "name"),
    n_piece_points = start[length(start)]
  )
}

# Size bounds as c(inside the region, in the outer extension), Inf for none.
# Without any size bound the longest side is a twentieth of the diagonal of
# the outer rings' bounding box; the extension's bounds default to three
# times the inner side (nine times the inner area).
size_bounds <- function(max_edge, max_area, diagonal) {
  max_edge <- check_bound(max_edge, "max_edge")
  max_area <- check_bound(max_area, "max_area")
  if (is.null(max_edge) && is.null(max_area)) max_edge <- diagonal / 20
  widen <- function(b, factor) {
    if (is.null(b)) c(Inf, Inf) else if (length(b) == 1) c(b, factor * b) else b
  }
  list(max_edge = widen(max_edge, 3), max_area = widen(max_area, 9))
}

check_bound <- function(x, arg) {
  if (is.null(x)) return(NULL)
  if (!is.numeric(x) || !length(x) %in% 1:2 || anyNA(x) || any(x <= 0)) {
    stop(sprintf("`%s` must be one or two positive numbers (inside the region, in the extension); Inf for no bound.",
                 arg), call. = FALSE)
  }
  as.double(x)
}

`%||%` <- function(a, b) if (is.null(a)) b else a
