# The region a user draws (outer rings, holes, lines, points; coordinate
# matrices or sf) turned into the quality mesher's input: one point list, the
# segments between those points and, per segment, its group (one ring or
# line) with the group's kind and a name for error messages. Geometry is
# decided in the native engine; R only gathers, checks shapes and names.

# Group kinds as the native routine numbers them.
# Barrier polygons (outer rings and their interior rings) bound nothing: they
# mark the triangles inside them.
group_kind <- c(boundary = 1L, hole = 2L, line = 3L, extension = 4L, barrier = 5L, barrier_hole = 6L)

# Rings and lines travel as one table: their vertices stacked (xy, closing
# vertices dropped, no dimnames) and, per piece, its number of vertices
# (size), kind, name and label (how messages name it; NA: by its name). A
# single kind or label is every piece's.
piece_table <- function(xy, size, kind, name, label = NA_character_) {
  n <- length(size)
  list(xy = xy, size = size, kind = rep_len(kind, n), name = name, label = rep_len(label, n))
}

no_pieces <- piece_table(matrix(numeric(), 0, 2), integer(), integer(), character())

# A table of one ring or polyline.
piece <- function(name, kind, xy, label = NA_character_) {
  piece_table(xy, nrow(xy), group_kind[[kind]], name, label)
}

# Tables one after the other (NULL for none).
bind_tables <- function(tables) {
  tables <- tables[lengths(lapply(tables, `[[`, "size")) > 0]
  if (!length(tables)) return(no_pieces)
  if (length(tables) == 1) return(tables[[1]])
  column <- function(field) unlist(lapply(tables, `[[`, field))
  piece_table(do.call(rbind, lapply(tables, `[[`, "xy")), column("size"), column("kind"), column("name"),
              column("label"))
}

# The pieces of a table as a list of tables of one piece each.
table_pieces <- function(table) {
  ends <- cumsum(table$size)
  lapply(seq_along(ends), function(k) {
    piece_table(table$xy[seq_len(table$size[k]) + ends[k] - table$size[k], , drop = FALSE],
                table$size[k], table$kind[k], table$name[k], table$label[k])
  })
}

# Rings or lines from a matrix, a data frame, a list of them, or sf, as a
# table. `kind` is "boundary", "hole", "line" or "barrier".
region_table <- function(x, arg, kind) UseMethod("region_table")

region_table.NULL <- function(x, arg, kind) no_pieces

region_table.matrix <- function(x, arg, kind) piece(arg, kind, check_piece(x, arg, kind))

region_table.data.frame <- region_table.matrix

region_table.sf <- function(x, arg, kind) sf_table(x, arg, kind)

region_table.sfc <- region_table.sf

region_table.sfg <- region_table.sf

# A list of rings or lines, named `arg[[k]]` in messages.
region_table.default <- function(x, arg, kind) {
  if (!is.list(x)) {
    stop(sprintf("`%s` must be a list of coordinate matrices%s.", arg,
                 if (kind == "line") ", a matrix or sf lines" else ", a matrix or sf polygons"), call. = FALSE)
  }
  if (!length(x)) return(no_pieces)
  names <- sprintf("%s[[%d]]", arg, seq_along(x))
  checked <- check_pieces(x, names, kind)
  piece_table(checked$xy, checked$size, group_kind[[kind]], names)
}

# The pieces of region_table() as a list, one table each.
region_pieces <- function(x, arg, kind) table_pieces(region_table(x, arg, kind))

# Lines need 2 distinct vertices, rings 3.
min_vertices <- function(kind) if (kind == "line") 2L else 3L

# A ring or line as a two-column double matrix without dimnames (a ring
# without a closing vertex repeating its first).
check_piece <- function(x, arg, kind) {
  x <- planar_coordinates(x, arg)
  wanted <- min_vertices(kind)
  checked <- cpp_ring_table(list(x), wanted, kind != "line", FALSE)
  if (checked$bad) {
    stop(sprintf("`%s` must have at least %d distinct vertices.", arg, wanted), call. = FALSE)
  }
  checked$xy
}

# Rings or lines as check_piece() leaves them, stacked (xy) with their
# numbers of rows (size), named `names` in messages. Plain double matrices
# that all pass are stacked in one native pass (wide: their first two
# columns); else they are checked one by one, which converts them or names
# the first bad one.
check_pieces <- function(xs, names, kind, wide = FALSE) {
  checked <- cpp_ring_table(xs, min_vertices(kind), kind != "line", wide)
  if (!checked$bad) return(checked[c("xy", "size")])
  if (wide) xs <- first_two_columns(xs)
  xs <- Map(check_piece, xs, names, kind, USE.NAMES = FALSE)
  list(xy = do.call(rbind, xs), size = vapply(xs, nrow, integer(1)))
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

# Whether a two-column double matrix has at least k (2 or 3) distinct rows.
has_distinct_rows <- function(x, k) !cpp_ring_table(list(x), k, FALSE, FALSE)$bad

# Rings (or lines) of an sf object, as a table. Exterior rings of boundary
# polygons are outer rings and their interior rings holes; polygons given as
# holes give their exterior rings. Named by feature (when there are several),
# polygon or line (when a feature has several) and hole, e.g.
# `boundary (polygon 3, hole 1)`. Closed lines given for rings are rings.
sf_table <- function(x, arg, kind) {
  geom <- sf_geometry(x, arg)
  line_types <- c("LINESTRING", "MULTILINESTRING")
  wanted <- if (kind == "line") line_types else c("POLYGON", "MULTIPOLYGON", line_types)
  types <- geometry_types(geom)
  if (!all(types %in% wanted)) {
    stop(sprintf("`%s` must hold %s; it holds %s.", arg,
                 if (kind == "line") "lines or multilines" else "polygons, multipolygons or closed lines",
                 paste(unique(setdiff(types, wanted)), collapse = ", ")), call. = FALSE)
  }
  multi <- types %in% c("MULTIPOLYGON", "MULTILINESTRING")
  parts <- lapply(seq_along(geom), function(i) if (multi[i]) unclass(geom[[i]]) else list(unclass(geom[[i]])))
  n_parts <- lengths(parts)
  parts <- unlist(parts, recursive = FALSE)
  if (!length(parts)) return(no_pieces)
  feature <- rep(seq_along(n_parts), n_parts)
  is_line <- rep(types %in% line_types, n_parts)
  part_where <- numbered(ifelse(is_line, "line", "polygon"), sequence(n_parts), n_parts[feature] > 1)
  if (length(geom) > 1) part_where <- join_places(sprintf("feature %d", feature), part_where)
  if (kind == "line") {
    names <- sf_names(arg, part_where)
    checked <- check_pieces(parts, names, kind, wide = TRUE)
    return(piece_table(checked$xy, checked$size, group_kind[["line"]], names))
  }
  # closed lines (as st_as_sf(mesh, what = "boundary") gives) are rings
  open <- which(is_line)[!vapply(parts[is_line], closed_line, logical(1))]
  if (length(open)) {
    stop(sprintf("`%s` is a line that does not close (its last vertex is not its first); rings must close.",
                 sf_names(arg, part_where[open[1]])), call. = FALSE)
  }
  parts[is_line] <- lapply(parts[is_line], list)
  n_rings <- lengths(parts)
  ring_part <- rep(seq_along(parts), n_rings)
  k <- sequence(n_rings)
  rings <- unlist(parts, recursive = FALSE)
  where <- part_where[ring_part]
  if (any(k > 1)) where <- join_places(where, numbered("hole", k - 1L, k > 1))
  names <- sf_names(arg, where)
  if (kind == "hole" && any(n_rings > 1)) {
    # the rings of the polygons before it are checked first
    bad <- which(n_rings > 1)[1]
    check_pieces(rings[ring_part < bad], names[ring_part < bad], kind, wide = TRUE)
    stop(sprintf("`%s` has a polygon with an interior ring (%s); an island inside a hole is not supported.",
                 arg, sf_names(arg, part_where[bad])), call. = FALSE)
  }
  kinds <- group_kind[switch(kind, barrier = c("barrier", "barrier_hole"), hole = c("hole", "hole"),
                             c("boundary", "hole"))]
  checked <- check_pieces(rings, names, kind, wide = TRUE)
  piece_table(checked$xy, checked$size, unname(kinds)[1 + (k > 1)], names)
}

closed_line <- function(xy) nrow(xy) > 1 && all(xy[1, 1:2] == xy[nrow(xy), 1:2])

sf_name <- function(arg, where) {
  if (length(where)) sprintf("%s (%s)", arg, paste(where, collapse = ", ")) else arg
}

# sf_name() for places given as strings ("" for none).
sf_names <- function(arg, where) {
  said <- nzchar(where)
  if (all(said)) return(sprintf("%s (%s)", arg, where))
  names <- rep(arg, length(where))
  names[said] <- sprintf("%s (%s)", arg, where[said])
  names
}

# Places such as "polygon 3, hole 1" from two parts, either may be "".
join_places <- function(a, b) paste0(a, c("", ", ")[1 + (nzchar(a) & nzchar(b))], b)

# "word number" where `said`, else "".
numbered <- function(word, number, said) {
  if (all(said)) return(sprintf("%s %d", word, number))
  out <- rep("", length(said))
  out[said] <- sprintf("%s %d", word, number[said])
  out
}

# The x and y columns of sf coordinate matrices (XYZ, XYM and XYZM have more).
first_two_columns <- function(xs) {
  wide <- vapply(xs, ncol, integer(1)) > 2
  xs[wide] <- lapply(xs[wide], function(x) x[, 1:2, drop = FALSE])
  xs
}

# The type of each geometry, as sf::st_geometry_type() names it (read off
# the classes without building its factor).
geometry_types <- function(geom) vapply(geom, function(g) class(g)[2], "", USE.NAMES = FALSE)

sf_geometry <- function(x, arg) {
  if (!isNamespaceLoaded("sf") && !requireNamespace("sf", quietly = TRUE)) {
    stop(sprintf("The sf package is needed to read `%s` as sf.", arg), call. = FALSE)
  }
  geom <- if (inherits(x, "sfg")) sf::st_sfc(x) else sf::st_geometry(x)
  # an empty geometry holds no coordinates (an empty point holds NA ones):
  # told apart in R, without GEOS converting every geometry
  empty <- lengths(geom) == 0
  if (!inherits(geom, c("sfc_POLYGON", "sfc_MULTIPOLYGON", "sfc_LINESTRING", "sfc_MULTILINESTRING"))) {
    empty <- empty | vapply(geom, function(g) is.numeric(g) && anyNA(g), logical(1))
  }
  # subsetting an sfc rebuilds it (bounding box and all): only when needed
  if (any(empty)) geom[!empty] else geom
}

# Interior points from a matrix, a data frame or sf points.
region_points <- function(x, arg = "points") UseMethod("region_points")

region_points.NULL <- function(x, arg = "points") matrix(numeric(), 0, 2)

region_points.default <- function(x, arg = "points") planar_coordinates(x, arg)

region_points.sf <- function(x, arg = "points") {
  geom <- sf_geometry(x, arg)
  types <- unique(geometry_types(geom))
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
  if (!is.null(crs) && crs_is_longlat(crs)) {
    stop(sprintf(paste0("`%s` has longitude/latitude coordinates; meshing needs planar ones. ",
                        "Project it first, e.g. with sf::st_transform() to a projected CRS in metres ",
                        "(a UTM zone or a national grid)."), first), call. = FALSE)
  }
  crs
}

# The outer extension: rings at distance `offset` around all outer rings.
# "hull": the convex hull of the outer rings grown by `offset` (grown_hull,
# with a polygon of n_dir sides): the ring stays between offset and
# offset / cos(pi / n_dir) from the hull, and two consecutive ring vertices
# are a hull side or a polygon side (2 offset tan(pi / n_dir)) apart, so none
# nearly coincide where the hull does not.
# "buffer": sf's buffer of the outer rings, keeping its exterior rings (gaps
# it encloses are meshed as extension too). The rings are simplified first to
# a tolerance `tol` (a tenth of the smaller of `offset` and the inner side
# bound) and, when that removed vertices, buffered by offset + tol, so the ring stays at least `offset`
# away while the buffer works on far fewer vertices; the buffer is then
# simplified to offset / 20.
extension_pieces <- function(pieces, offset, offset_type, outer_edge, inner_edge = Inf) {
  outer <- pieces$kind == group_kind[["boundary"]]
  xy <- pieces$xy[rep(outer, pieces$size), , drop = FALSE]
  label <- "the outer extension (`offset`)"
  # corners with sides about as long as the outer edge bound, 16 to 256 per turn
  n_dir <- if (is.finite(outer_edge)) ceiling(2 * pi * offset / outer_edge) else 16
  n_dir <- min(256, max(16, n_dir))
  if (offset_type == "hull") {
    return(piece("offset", "extension", grown_hull(xy, offset, n_dir), label))
  }
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop("`offset_type = \"buffer\"` needs the sf package.", call. = FALSE)
  }
  tol <- min(offset, inner_edge) / 10
  polygons <- sf::st_sfc(lapply(table_pieces(pieces)[outer], function(p) sf::st_polygon(list(rbind(p$xy, p$xy[1, ])))))
  grown <- tryCatch({
    simple <- sf::st_simplify(polygons, preserveTopology = TRUE, dTolerance = tol)
    # grown by tol more only where simplifying removed vertices
    if (nrow(sf::st_coordinates(simple)) == nrow(sf::st_coordinates(polygons))) tol <- 0
    sf::st_simplify(sf::st_buffer(sf::st_union(simple), offset + tol, nQuadSegs = ceiling(n_dir / 4)),
                    preserveTopology = TRUE, dTolerance = offset / 20)
  }, error = function(e) {
    stop(sprintf("The buffer of the boundary could not be built (%s); check that its rings do not cross themselves.",
                 conditionMessage(e)), call. = FALSE)
  })
  rings <- list()
  for (g in sf::st_cast(grown, "POLYGON")) rings[[length(rings) + 1]] <- unclass(g)[[1]]
  bind_tables(lapply(seq_along(rings), function(k) {
    piece(if (length(rings) > 1) sprintf("offset[[%d]]", k) else "offset", "extension",
          check_piece(rings[[k]][, 1:2, drop = FALSE], "offset", "extension"), label)
  }))
}

# The convex hull of `xy` grown by `offset`: its Minkowski sum with the
# regular polygon of `n_sides` sides drawn around the circle of radius
# `offset`, one side facing each multiple of 360 / n_sides degrees. Every
# point of the ring lies at least `offset` from the hull and at most
# offset / cos(180 / n_sides degrees). The polygon's corners come from the
# package's own sine and cosine (cpp_lonlat_directions) and the two
# polygons' sides are merged in the order of a pseudo-angle from plain
# arithmetic, so no C library trigonometry places a ring vertex: every
# machine gets the same ring, and a power of two times the input gives that
# power of two times the ring.
grown_hull <- function(xy, offset, n_sides) {
  hull <- xy[rev(grDevices::chull(xy)), , drop = FALSE] # counter-clockwise
  turn <- cpp_lonlat_directions(cbind(c((seq_len(n_sides) - 0.5) * 360 / n_sides, 180 / n_sides), 0))
  corner <- offset / turn[n_sides + 1, 1] * turn[seq_len(n_sides), 1:2, drop = FALSE]
  side <- function(p) p[c(2:nrow(p), 1), , drop = FALSE] - p
  sides <- rbind(side(hull), side(corner))
  from_hull <- rep(c(TRUE, FALSE), c(nrow(hull), n_sides))
  walk <- order(pseudo_angle(sides[, 1], sides[, 2]), !from_hull)
  on_hull <- from_hull[walk]
  # each side of either polygon, in angle order, moves the sum one corner on
  # along that polygon, from the corners where the first sides start
  i <- (walk[on_hull][1] - 1L + cumsum(on_hull)) %% nrow(hull) + 1L
  j <- (walk[!on_hull][1] - nrow(hull) - 1L + cumsum(!on_hull)) %% n_sides + 1L
  hull[i, , drop = FALSE] + corner[j, , drop = FALSE]
}

# A number in [0, 4) that grows with the angle of the direction (x, y) from
# the positive x axis (a quarter turn per unit), from one division.
pseudo_angle <- function(x, y) {
  r <- y / (abs(x) + abs(y))
  ifelse(x >= 0, ifelse(y >= 0, r, 4 + r), 2 - r)
}

# The native routine's inputs: ring and line vertices in order, then the
# interior points; each ring closed by a segment back to its first vertex.
mesher_input <- function(pieces, points) {
  kinds <- pieces$kind
  sizes <- pieces$size
  ends <- cumsum(sizes)
  from <- seq_len(ends[length(ends)])
  to <- from + 1L
  to[ends] <- ends - sizes + 1L
  # a line has no side from its last vertex back to its first
  is_line <- kinds == group_kind[["line"]]
  if (any(is_line)) {
    keep <- rep(TRUE, length(from))
    keep[ends[is_line]] <- FALSE
    from <- from[keep]
    to <- to[keep]
  }
  list(
    points = if (length(points)) rbind(pieces$xy, points) else pieces$xy,
    segments = cbind(from, to, deparse.level = 0),
    segment_group = rep(seq_along(sizes), sizes - is_line),
    group_kind = kinds,
    group_name = pieces$name,
    group_label = piece_labels(pieces$name, pieces$label),
    n_piece_points = ends[length(ends)]
  )
}

# The diagonal of the bounding box of two-column coordinates.
bbox_diagonal <- function(xy) {
  x <- xy[, 1]
  y <- xy[, 2]
  sides <- c(max(x) - min(x), max(y) - min(y))
  unit <- power_of_two_unit(sides)
  sqrt(sum((sides / unit)^2)) * unit
}

# A power of two near the largest of `x` (1 when all are 0 or one is not
# finite): lengths in this unit square and multiply without overflow or
# underflow, and dividing by it is exact, so that results in the unit are
# the same numbers as without it wherever those neither overflow nor
# underflow.
power_of_two_unit <- function(x) {
  largest <- max(abs(x))
  if (!is.finite(largest) || largest == 0) return(1)
  2^floor(log2(largest))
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

# An edge given twice (in either direction) is one edge: the first of them.
distinct_edges <- function(edges) {
  if (is.null(edges) || nrow(edges) < 2) return(edges)
  key <- cbind(pmin(edges[, 1], edges[, 2]), pmax(edges[, 1], edges[, 2]))
  edges[!duplicated(key), , drop = FALSE]
}

check_offset <- function(offset) {
  if (is.null(offset)) return(NULL)
  if (!is.numeric(offset) || length(offset) != 1 || !is.finite(offset) || !(offset > 0)) {
    stop("`offset` must be a single positive finite number.", call. = FALSE)
  }
  as.double(offset)
}

# Coordinates that all lie within longitude/latitude ranges meshed with sizes
# that no distance in degrees can have: most likely a units slip.
warn_if_degrees <- function(xy, max_edge, offset) {
  sizes <- c(max_edge = max(c(0, max_edge[is.finite(max_edge)])), offset = offset %||% 0)
  big <- sizes > degrees_limit
  if (!any(big) || !nrow(xy)) return(invisible())
  x <- range(xy[, 1])
  y <- range(xy[, 2])
  if (x[1] < -180 || x[2] > 360 || y[1] < -90 || y[2] > 90) return(invisible())
  warning(sprintf(paste0("The coordinates all lie within longitude/latitude ranges, but %s far larger ",
                         "than 360: if they are degrees, project them first (e.g. with ",
                         "sf::st_transform()) or give sizes in degrees."),
                  paste(sprintf("`%s` = %s is", names(sizes)[big], format(sizes[big])), collapse = " and ")),
          call. = FALSE)
  invisible()
}

# Sizes above this cannot be meant in degrees.
degrees_limit <- 1000

# Area of the region and of the outer extension from the mesher's input
# (islands are taken not to overlap; holes come off the region): each ring's
# shoelace sum over its sides, with the ring moved to its first vertex.
region_areas <- function(input) {
  kinds <- input$group_kind
  unit <- power_of_two_unit(input$points)
  area <- cpp_ring_areas(input$points, input$segments, input$segment_group, length(kinds), unit)
  inside <- sum(area[kinds == group_kind[["boundary"]]])
  structure(c(region = max(0, inside - sum(area[kinds == group_kind[["hole"]]])),
              extension = max(0, sum(area[kinds == group_kind[["extension"]]]) - inside)),
            unit = unit)
}

# Memory the mesher needs per vertex at its peak (vertices, triangles,
# neighbour and segment tables, the result's copies in R).
bytes_per_vertex <- 2000

# About how many vertices the size bounds give over the region and the
# extension: area over the area of a triangle at the bound, two triangles per
# vertex.
estimate_vertices <- function(area, bounds) sum(triangles_at_bounds(area, bounds)) * size_factor / 2

# The number of triangles at the bounds that cover each area (region,
# extension). Areas may be given in squares of a length unit (attribute
# "unit", as region_areas() gives them), so that regions of extreme size
# neither overflow nor underflow here.
triangles_at_bounds <- function(area, bounds) {
  unit <- attr(area, "unit") %||% 1
  triangle <- pmin(sqrt(3) / 4 * (bounds$max_edge / unit)^2, bounds$max_area / unit / unit)
  n <- area / triangle
  n[!(area > 0)] <- 0
  n
}

# Refined triangles are smaller than the bound's equilateral triangle:
# measured meshes have about this many times the area's worth of them.
size_factor <- 2.6

# Stops before refining when the bounds would need more than `max_vertices`
# vertices, naming what to change.
check_mesh_size <- function(area, bounds, n_input, max_vertices) {
  per_part <- unname(triangles_at_bounds(area, bounds)) * size_factor / 2
  estimate <- n_input + sum(per_part)
  if (!(estimate > max_vertices)) return(invisible(check_machine_memory(estimate)))
  what <- if (per_part[2] > per_part[1]) {
    "most of them in the outer extension: raise its `max_edge` (second value) or lower `offset`"
  } else {
    "raise `max_edge` (or `max_area`)"
  }
  stop(sprintf(paste0("These bounds would give a mesh of about %s vertices, needing about %s of memory, ",
                      "more than `max_vertices` = %s; %s, or raise `max_vertices` if the memory is there."),
               format(signif(estimate, 2), big.mark = ",", scientific = FALSE),
               memory_size(estimate * bytes_per_vertex),
               format(max_vertices, big.mark = ",", scientific = FALSE), what), call. = FALSE)
}

# Stops when the estimate needs more memory than the machine has, whatever
# `max_vertices` allows (the mesher would run for long and then fail).
check_machine_memory <- function(estimate) {
  needed <- estimate * bytes_per_vertex
  if (!(needed > 2^30) || !(needed > machine_memory())) return(estimate)
  memory <- machine_memory()
  stop(sprintf(paste0("These bounds would give a mesh of about %s vertices, needing about %s of memory, ",
                      "more than this machine's %s, whatever `max_vertices` allows; raise `max_edge` ",
                      "(or `max_area`)."),
               format(signif(estimate, 2), big.mark = ",", scientific = FALSE),
               memory_size(needed), memory_size(memory)), call. = FALSE)
}

# The machine's physical memory in bytes (Linux's /proc/meminfo, macOS's
# sysctl), else a ceiling of 1 TB.
machine_memory <- function() {
  bytes <- NA_real_
  if (file.exists("/proc/meminfo")) {
    line <- grep("^MemTotal:", readLines("/proc/meminfo", n = 5L), value = TRUE)
    if (length(line)) bytes <- as.numeric(gsub("[^0-9]", "", line[1])) * 1024
  } else if (identical(Sys.info()[["sysname"]], "Darwin")) {
    bytes <- tryCatch(as.numeric(system2("sysctl", c("-n", "hw.memsize"), stdout = TRUE)[1]),
                      error = function(e) NA_real_, warning = function(w) NA_real_)
  }
  if (isTRUE(bytes > 0)) bytes else 2^40
}

memory_size <- function(bytes) {
  gb <- bytes >= 2^30
  paste(format(signif(bytes / if (gb) 2^30 else 2^20, 3), big.mark = ",", scientific = FALSE),
        if (gb) "GB" else "MB")
}

# The boundary that mesh_points() meshes inside: the convex hull of the
# points, through them; when merging (`cutoff` > 0), the hull of the points
# merging keeps, so that the boundary is the one the same points would get
# without `cutoff` wherever nothing merged (a merged point is represented by
# the vertex it merged into, which lies on or inside the hull); or the
# non-convex hull.
points_boundary <- function(points, hull, boundary, convex, concave, cutoff, diagonal) {
  if (boundary == "nonconvex") return(nonconvex_hull(points, convex, concave, cutoff, diagonal))
  if (cutoff > 0) {
    kept <- which(cpp_merge_points(points, cutoff) == seq_len(nrow(points)))
    if (length(kept) < 3) stop_few_merged(cutoff)
    hull <- kept[grDevices::chull(points[kept, , drop = FALSE])]
    if (length(hull) < 3) {
      stop(sprintf("The points that merging points closer than `cutoff` = %s keeps all lie on one line; lower `cutoff`.",
                   format(cutoff)), call. = FALSE)
    }
  }
  list(c(piece("hull", "boundary", points[hull, , drop = FALSE], "the convex hull of `points`"),
         list(rows = hull)))
}

# The points grown by convex + concave and shrunk back by concave (sf
# buffers): every point lies at least `convex` inside the boundary, and its
# concave bends have radius `concave` or more, so bays narrower than about
# 2 * concave (after growing by `convex`) are filled. Exterior rings only:
# gaps among the points are meshed.
nonconvex_hull <- function(points, convex, concave, cutoff, diagonal) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop("`boundary = \"nonconvex\"` needs the sf package.", call. = FALSE)
  }
  convex <- check_number(convex %||% (diagonal / 20), "convex", 0)
  concave <- check_number(concave %||% convex, "concave", 0)
  if (!(convex > 2 * cutoff)) {
    stop(sprintf(paste0("`convex` (%s) must exceed twice `cutoff` (%s), so that every ",
                        "point stays inside the boundary after merging."),
                 format(convex), format(2 * cutoff)), call. = FALSE)
  }
  # Polygons stand for circles and simplification moves the boundary by up
  # to `tolerance`, so the discs are drawn around circles `tolerance` wider
  # (their corners on a circle 1 / cos(pi / 32) wider still): the margin
  # `convex` holds exactly.
  sides <- 8 # per quarter turn
  tolerance <- convex / 20
  radius <- (convex + concave + tolerance) / cos(pi / (4 * sides))
  # each point's disc, then their union: far quicker in GEOS than the
  # buffer of the whole point set at once
  discs <- sf::st_buffer(sf::st_cast(sf::st_sfc(sf::st_multipoint(points)), "POINT"), radius,
                         nQuadSegs = sides)
  grown <- sf::st_union(discs)
  hull <- if (concave > 0) sf::st_buffer(grown, -concave, nQuadSegs = sides) else grown
  hull <- sf::st_simplify(hull, preserveTopology = TRUE, dTolerance = tolerance)
  polygons <- sf::st_cast(sf::st_sfc(hull), "POLYGON")
  lapply(seq_along(polygons), function(k) {
    ring <- unclass(polygons[[k]])[[1]]
    piece(if (length(polygons) > 1) sprintf("hull[[%d]]", k) else "hull", "boundary",
          check_piece(ring[, 1:2, drop = FALSE], "the non-convex hull", "boundary"),
          "the non-convex hull of `points`")
  })
}

# The quality mesher's input for mesh_points(): the points first (so that
# their rows are input points 1..n), then the vertices of rings not drawn
# through them, then `edges` as a line group.
points_input <- function(points, rings, edges) {
  xy <- list(points)
  segments <- list()
  last <- nrow(points)
  for (r in rings) {
    idx <- r$rows
    if (is.null(idx)) {
      idx <- last + seq_len(nrow(r$xy))
      last <- last + nrow(r$xy)
      xy[[length(xy) + 1]] <- r$xy
    }
    segments[[length(segments) + 1]] <- cbind(idx, c(idx[-1], idx[1]))
  }
  if (!is.null(edges)) segments[[length(segments) + 1]] <- edges
  seg <- do.call(rbind, segments)
  storage.mode(seg) <- "integer"
  names <- vapply(rings, `[[`, character(1), "name")
  list(
    points = do.call(rbind, xy), segments = seg,
    segment_group = rep(seq_along(segments), vapply(segments, nrow, integer(1))),
    group_kind = c(vapply(rings, `[[`, integer(1), "kind"), if (!is.null(edges)) group_kind[["line"]]),
    group_name = c(names, if (!is.null(edges)) "edges"),
    group_label = c(piece_labels(names, vapply(rings, `[[`, character(1), "label")),
                    if (!is.null(edges)) "`edges`")
  )
}

# How messages name each ring or line: its label, or else (NA) its name.
piece_labels <- function(names, labels) {
  given <- !is.na(labels)
  if (all(given)) return(labels)
  out <- sprintf("`%s`", names)
  out[given] <- labels[given]
  out
}

# Rings after merging points closer than `cutoff`: each ring's vertices
# become the points they merged into, and the ring is cut where it now
# visits a point twice into simple loops (merged_loops). Spurs (a side
# walked there and back) go, and so does every loop narrower than `cutoff`
# (merged_loop_kept), such as a ring with no area left or an inlet whose
# sides merging squeezed together: a warning names each ring that loses
# all or part of itself, with the area lost. A ring left with several loops
# keeps the largest; the others become rings of their own, of the same kind
# and name. Stops, naming `cutoff`, when no boundary ring is left. The
# dropped vertices stay as input points (merged into kept ones where they
# lie within `cutoff` of them).
drop_collapsed_rings <- function(input, cutoff) {
  merged_into <- cpp_merge_points(input$points, cutoff)
  if (length(unique(merged_into)) < 3) stop_few_merged(cutoff)
  rings <- which(input$group_kind != group_kind[["line"]])
  by_group <- split(seq_len(nrow(input$segments)), factor(input$segment_group, seq_along(input$group_kind)))
  changed <- list()
  lost <- numeric()
  for (g in rings) {
    s <- input$segments[by_group[[g]], , drop = FALSE]
    walk <- merged_into[s[, 1]]
    # sides whose ends merged are left to the native mesher
    walk <- walk[walk != c(walk[-1], walk[1])]
    loops <- if (anyDuplicated(walk)) merged_loops(walk) else list(walk)
    kept <- vapply(loops, function(l) merged_loop_kept(input$points, l, cutoff), logical(1))
    if (length(loops) == 1 && kept) next
    loops <- loops[kept]
    changed[[as.character(g)]] <- loops[order(-vapply(loops, function(l) loop_area(input$points, l), 1))]
    # a collapsed ring's area as drawn; else the number of parts closed (a
    # ring that merging only pinches into loops is not reported)
    if (!all(kept)) lost[as.character(g)] <- if (!any(kept)) loop_area(input$points, s[, 1]) else -sum(!kept)
  }
  if (!length(lost)) return(replace_rings(input, changed))
  groups <- as.integer(names(lost))
  collapsed <- groups[lost >= 0]
  boundary <- rings[input$group_kind[rings] == group_kind[["boundary"]]]
  named <- sprintf("%s (%s)", input$group_label[groups],
                   ifelse(lost >= 0, paste("area", vapply(abs(lost), num, "")),
                          sprintf("%g %s", -lost, ifelse(lost == -1, "part", "parts"))))
  if (all(boundary %in% collapsed)) {
    stop(sprintf(paste0("Merging points closer than `cutoff` = %s collapses every boundary ring, ",
                        "so nothing is left to mesh: %s. Lower `cutoff`."),
                 format(cutoff), list_names(named[groups %in% boundary])), call. = FALSE)
  }
  narrowed <- setdiff(groups, collapsed)
  said <- c(
    if (length(collapsed)) sprintf("collapses %d %s, left out of the mesh: %s", length(collapsed),
                                   if (length(collapsed) > 1) "rings" else "ring",
                                   list_names(named[groups %in% collapsed])),
    if (length(narrowed)) sprintf("closes parts narrower than the cutoff in %d %s: %s", length(narrowed),
                                  if (length(narrowed) > 1) "rings" else "ring",
                                  list_names(named[groups %in% narrowed])))
  warning(sprintf("Merging points closer than `cutoff` = %s %s. Lower `cutoff` to keep %s.",
                  format(cutoff), paste(said, collapse = "; it "),
                  if (length(groups) > 1) "them" else "it"), call. = FALSE)
  replace_rings(input, changed)
}

# The input with the sides of the rings in `changed` (named by group) replaced
# by the loops given for each; a ring's first loop keeps its group, the
# others become groups of the same kind and name.
replace_rings <- function(input, changed) {
  if (!length(changed)) return(input)
  groups <- as.integer(names(changed))
  keep <- !input$segment_group %in% groups
  segments <- list(input$segments[keep, , drop = FALSE])
  segment_group <- list(input$segment_group[keep])
  for (k in seq_along(groups)) {
    g <- groups[k]
    for (i in seq_along(changed[[k]])) {
      l <- changed[[k]][[i]]
      if (i > 1) {
        input$group_kind <- c(input$group_kind, input$group_kind[g])
        input$group_name <- c(input$group_name, input$group_name[g])
        input$group_label <- c(input$group_label, input$group_label[g])
      }
      segments[[length(segments) + 1]] <- cbind(l, c(l[-1], l[1]), deparse.level = 0)
      segment_group[[length(segment_group) + 1]] <- rep(if (i > 1) length(input$group_kind) else g, length(l))
    }
  }
  input$segments <- do.call(rbind, segments)
  storage.mode(input$segments) <- "integer"
  input$segment_group <- unlist(segment_group)
  input
}

# The simple loops of a closed walk through point rows, no point twice in a
# row (a point visited again cuts off the loop since its last visit); a spur
# (a side walked there and back) is a loop of two points.
merged_loops <- function(walk) {
  on_stack <- integer(max(walk)) # a point's place on the stack, 0 when off it
  stack <- integer(length(walk))
  top <- 0L
  loops <- list()
  for (v in walk) {
    at <- on_stack[v]
    if (at == 0L) {
      top <- top + 1L
      stack[top] <- v
      on_stack[v] <- top
    } else {
      loops[[length(loops) + 1L]] <- stack[at:top]
      on_stack[stack[(at + 1L):top]] <- 0L
      top <- at
    }
  }
  c(loops, list(stack[seq_len(top)]))
}

# Whether a loop of point rows is about as wide as `cutoff` or wider: four
# times its area over its perimeter is at least `cutoff` (twice a strip's
# width, a disc's diameter, twice a triangle's inscribed circle's diameter).
merged_loop_kept <- function(points, loop, cutoff) {
  if (length(loop) < 3) return(FALSE)
  next_one <- c(loop[-1], loop[1])
  perimeter <- sum(sqrt(rowSums((points[next_one, , drop = FALSE] - points[loop, , drop = FALSE])^2)))
  4 * loop_area(points, loop) / perimeter >= cutoff
}

# The area a loop of point rows encloses (shoelace, about its first point).
loop_area <- function(points, loop) {
  a <- points[loop, , drop = FALSE]
  b <- points[c(loop[-1], loop[1]), , drop = FALSE]
  centre <- a[1, ]
  abs(sum((a[, 1] - centre[1]) * (b[, 2] - centre[2]) - (b[, 1] - centre[1]) * (a[, 2] - centre[2]))) / 2
}

stop_few_merged <- function(cutoff) {
  stop(sprintf("Merging points closer than `cutoff` = %s leaves fewer than 3 distinct points; lower `cutoff`.",
               format(cutoff)), call. = FALSE)
}

list_names <- function(x, most = 10) {
  if (length(x) <= most) return(paste(x, collapse = ", "))
  sprintf("%s and %d more", paste(x[seq_len(most)], collapse = ", "), length(x) - most)
}
