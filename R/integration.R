#' Exact integration weights of a region or of lines on a mesh
#'
#' For a region (polygons, with holes) returns the vertex weights
#' \eqn{w_i = \int_{R \cap M} \phi_i(s)\,ds}{w_i = integral over R and M of phi_i}, where
#' \eqn{\phi_i}{phi_i} are the piecewise-linear hat functions of the mesh M,
#' so that `sum(w * u)` is the integral over the region of the field with
#' vertex values `u`. For lines (transects, tracks) the weights are the
#' integrals of \eqn{\phi_i}{phi_i} along the lines.
#'
#' The weights are exact, up to rounding: every triangle is clipped against
#' the region, and the part of the region inside it contributes its area
#' times the barycentric coordinates of its centroid (which are never
#' negative), so the weights are never negative, sum to the area of the
#' region inside the mesh and integrate every linear function exactly,
#' however the region cuts the triangles. Triangles that lie entirely inside
#' or outside the region are decided without clipping. Nothing is
#' approximated: the only errors are those of floating-point arithmetic;
#' coordinates are scaled by powers of two only, so the result does not
#' depend on the units. For lines each
#' triangle takes the length of line inside it times the barycentric
#' coordinates of that piece's midpoint; the weights sum to the length
#' inside the mesh. A line that runs along a side shared by two triangles is
#' counted once, by the triangle on the line's left (on a side of the mesh
#' boundary, by its only triangle); where a line passes through a vertex
#' nothing is counted twice.
#'
#' The region. Holes are subtracted: every ring counts with its sign (outer
#' rings +1, holes -1, whatever the order of their vertices), so the rings
#' of a region must not overlap one another (valid sf polygons and
#' multipolygons never do, islands inside lakes included; for a list of
#' rings, the rings must be disjoint). Overlapping rings are an error: they
#' are found where they cover a triangle of the mesh more than once (by more
#' than a millionth of its area) and stop with an error naming the rings
#' (with their feature's name) and a position in the region's own
#' coordinates, where two of them cross if they do. Where the mesh is coarse
#' beside a region (its weights reach fewer than 64 vertices), the same test
#' also runs on a grid of 8 x 8 cells over the region's box, so an overlap is
#' found whatever the mesh's resolution.
#' An overlap too small to push any triangle's (or grid cell's) coverage
#' past its area by a millionth is not seen and is counted twice; the package does not check validity the
#' way `sf::st_is_valid()` does. Rings are read as [mesh_polygon()] reads
#' its boundary: closed or open, either orientation; a ring whose vertices
#' lie on one line is an error naming it. A self-intersecting ring (a
#' figure eight) is read like overlapping rings, and is an error where a
#' triangle shows it.
#'
#' Outside the mesh. A region partly outside the mesh is weighted inside
#' it; the area (or length) outside is the attribute `outside`, and a
#' warning gives its fraction (when it is more than 1e-9 of the region's),
#' suggesting units or the CRS when all or nearly all (90%) of it is
#' outside, as [projection_matrix()] does for locations. A region that
#' misses the mesh gets all-zero weights and that warning (100%); an empty
#' one gets zero weights and a warning.
#'
#' Coordinate systems. sf input with a CRS other than the mesh's is
#' transformed to the mesh's (as [projection_matrix()] does), so its
#' edges are straight in the mesh's coordinates, not in the input's.
#' Input without a CRS (matrices, lists of matrices, sf without a CRS) is
#' taken to be in the mesh's coordinates, and so is any input when the mesh
#' has no CRS: no CRS is taken as "the same as the mesh's", never guessed.
#'
#' On the sphere. On a mesh from [mesh_sphere()] the region is given in
#' longitude and latitude (degrees; sf input is transformed to them) and its
#' edges are great-circle arcs (not lines of constant latitude: densify a
#' parallel to follow it). A point of a (flat) mesh triangle belongs to
#' the region when its direction from the centre does: in the gnomonic
#' (central) projection onto each triangle's plane the arcs are straight, so
#' the weights are exact for that definition and sum to the area of the
#' mesh's flat triangles inside the region, a little less than the
#' region's spherical area (as the mesh's area is less than the sphere's).
#' Each ring must lie within a hemisphere (else an error
#' naming it); lines are not supported there.
#'
#' @param mesh A `korvane_mesh` (planar, or from [mesh_sphere()]).
#' @param region sf or sfc polygons or multipolygons, a coordinate matrix
#'   (one ring), a list of coordinate matrices (disjoint rings) or a
#'   spatstat window (`owin`; a mask is read as its outline); or sf
#'   lines (LINESTRING, MULTILINESTRING), or a matrix or list of matrices of
#'   line vertices with `lines = TRUE`.
#' @param lines `TRUE` to read matrices as lines; for sf the geometry type
#'   decides.
#' @return `integration_weights()`: a numeric vector, one weight per mesh
#'   vertex, with attributes `outside` (area or length of the region outside
#'   the mesh) and `inside` (the sum of the weights).
#'   `integration_points()`: the vertices of non-zero weight with their
#'   coordinates (x and y, or lon and lat on the sphere), `vertex` and
#'   `weight`: sf points when sf is installed and the mesh has a CRS (or is
#'   a sphere), else a data frame.
#' @seealso [aggregation_matrix()] for areal units, [barrier_triangles()].
#' @examples
#' m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 0.5)
#' disc <- cbind(2 + cos(seq(0, 2 * pi, length.out = 50)[-50]),
#'               1.5 + sin(seq(0, 2 * pi, length.out = 50)[-50]))
#' w <- integration_weights(m, disc)
#' sum(w) # the area of the 49-gon
#' sum(w * m$vertices[, 1]) / sum(w) # its centroid's x, 2
#' transect <- cbind(c(0.5, 3.5), c(0.5, 2.5))
#' sum(integration_weights(m, transect, lines = TRUE)) # its length
#' head(integration_points(m, disc))
#' @export
integration_weights <- function(mesh, region, lines = FALSE) {
  res <- region_weights(mesh, region, "region", lines, united = TRUE)
  w <- res$weights %||% as.numeric(triplets_to_sparse(res$i, res$j, res$x, 1L, nrow(mesh$vertices)))
  finish_outside(w, res$inside, res$total, res$lines, "region")
}

#' @rdname integration_weights
#' @export
integration_points <- function(mesh, region, lines = FALSE) {
  w <- integration_weights(mesh, region, lines = lines)
  keep <- which(w > 0)
  v <- mesh$vertices[keep, , drop = FALSE]
  sphere <- !is.null(mesh$sphere)
  out <- if (sphere) {
    data.frame(lon = atan2(v[, 2], v[, 1]) * 180 / pi,
               lat = asin(pmax(-1, pmin(1, v[, 3] / sqrt(rowSums(v^2))))) * 180 / pi)
  } else {
    data.frame(x = v[, 1], y = v[, 2])
  }
  out$vertex <- keep
  out$weight <- w[keep]
  crs <- if (sphere) lonlat_crs() else mesh_crs(mesh)
  if (!is.null(crs) && requireNamespace("sf", quietly = TRUE)) {
    out <- sf::st_as_sf(out, coords = 1:2, crs = crs, remove = FALSE)
  }
  attr(out, "outside") <- attr(w, "outside")
  out
}

#' Aggregation matrix of areal units
#'
#' One row per polygon (areal unit: county, grid cell, catchment), one
#' column per mesh vertex: `A %*% u` gives, for the field with vertex values
#' `u`, its integral over each polygon (`type = "integral"`; the rows are the
#' polygons' [integration_weights()]) or its mean over the polygon's part
#' inside the mesh (`"mean"`: those rows divided by that area). The weights
#' are exact (see [integration_weights()] for how regions, holes, coordinate
#' systems and sphere meshes are read, and for what is exact): each row sums
#' to the area of its polygon inside the mesh (`"integral"`) or to 1
#' (`"mean"`). Each polygon is read as one region, so polygons may overlap
#' one another (areal units usually do not), but the rings of one polygon
#' must not. A polygon partly outside the mesh is weighted inside it, and a
#' warning gives the fraction of its area outside for each such polygon
#' (its mean row is the mean over the part inside). A polygon that misses
#' the mesh entirely gets a row of zeros and a warning naming it. Lines may
#' be given instead of polygons: the rows then integrate (or average) along
#' each line, with the same warnings for the length outside.
#'
#' @param mesh A `korvane_mesh` (planar, or from [mesh_sphere()]).
#' @param polygons sf or sfc polygons or multipolygons (one row per
#'   feature), a list of coordinate matrices (one row per ring), or one
#'   coordinate matrix or spatstat window (`owin`) (one row).
#' @param type `"mean"` (the default) or `"integral"`.
#' @param lines `TRUE` to read matrices as lines.
#' @return A `dgCMatrix`, polygons by vertices, with row names from the
#'   polygons' names where they have them: list names; for sf, row names set
#'   by the user, else the column called `name` (in any case), else the first
#'   column of text or factors whose values are all given and distinct.
#' @seealso [integration_weights()].
#' @examples
#' m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 0.5)
#' cells <- list(cbind(c(0, 2, 2, 0), c(0, 0, 3, 3)), cbind(c(2, 4, 4, 2), c(0, 0, 3, 3)))
#' A <- aggregation_matrix(m, cells)
#' as.vector(A %*% m$vertices[, 1]) # mean x of each half: 1 and 3
#' Matrix::rowSums(aggregation_matrix(m, cells, type = "integral")) # areas 6 and 6
#' @export
aggregation_matrix <- function(mesh, polygons, type = c("mean", "integral"), lines = FALSE) {
  type <- match_choice(type, "type", c("mean", "integral"))
  res <- region_weights(mesh, polygons, "polygons", lines, united = FALSE)
  n <- length(res$inside)
  a <- triplets_to_sparse(res$i, res$j, res$x, n, nrow(mesh$vertices))
  missing <- which(!(res$inside > 0))
  if (length(missing)) {
    warning(sprintf("%s %s not meet the mesh; %s all zero.%s",
                    paste(res$names[missing], collapse = ", "),
                    if (length(missing) > 1) "do" else "does",
                    if (length(missing) > 1) "their rows are" else "its row is",
                    outside_hint(length(missing), n)), call. = FALSE)
  }
  warn_partly_outside(res)
  if (type == "mean") {
    scale <- ifelse(res$inside > 0, 1 / res$inside, 0)
    a <- csc_matrix(a@p, a@i, a@x * scale[a@i + 1L], n, nrow(mesh$vertices))
  }
  if (!is.null(res$row_names)) a@Dimnames <- list(res$row_names, NULL)
  a
}

#' Triangles that lie in polygons
#'
#' Which triangles of a mesh lie in the given polygons: those of which more
#' than half the area lies inside them, by the exact area of each triangle
#' inside the polygons (the clipping of [integration_weights()]). Works on
#' any planar mesh and on sphere meshes from [mesh_sphere()], where the
#' polygons are given in longitude and latitude with great-circle edges and
#' a triangle's area inside them is measured in the gnomonic projection onto
#' its plane. The polygons must not overlap one another. Used to mark the
#' barrier (e.g. land) triangles of a barrier model.
#'
#' Polygons that mark no triangle are reported, so that a barrier model is
#' never stationary unawares: when no triangle is marked at all, a warning
#' says whether the polygons miss the mesh (suggesting units or the CRS) or
#' are smaller than its triangles; otherwise features that meet the mesh but
#' mark no triangle (islands smaller than the triangles around them) are
#' named in a warning. Features wholly outside the mesh are not named: a map
#' usually reaches beyond the mesh.
#'
#' @param mesh A `korvane_mesh`.
#' @param polygons sf or sfc polygons or multipolygons (holes kept), a
#'   coordinate matrix (one ring), a list of disjoint rings or a spatstat
#'   window (`owin`); sf input is
#'   transformed to the mesh's CRS.
#' @return A logical vector, one value per triangle (row of
#'   `mesh$triangles`): `TRUE` where more than half of the triangle lies in
#'   the polygons. Its attribute `fraction` holds the covered fraction of
#'   each triangle.
#' @examples
#' m <- mesh_polygon(cbind(c(0, 4, 4, 0), c(0, 0, 3, 3)), max_edge = 0.5)
#' land <- cbind(c(2, 4, 4, 2), c(0, 0, 3, 3))
#' b <- barrier_triangles(m, land)
#' table(b)
#' s <- mesh_sphere(resolution = 6)
#' sum(barrier_triangles(s, cbind(c(-20, 20, 20, -20), c(-20, -20, 20, 20))))
#' @export
barrier_triangles <- function(mesh, polygons) {
  res <- region_weights(mesh, polygons, "polygons", lines = FALSE, united = TRUE)
  if (res$lines) stop("`polygons` must hold polygons, not lines.", call. = FALSE)
  fraction <- ifelse(res$triangle_area > 0, res$covered / res$triangle_area, 0)
  marked <- res$covered > res$triangle_area / 2
  warn_unmarked(mesh, polygons, res, marked)
  structure(marked, fraction = fraction)
}

# Polygons that mark no triangle: all of them (missing the mesh, or smaller
# than its triangles), or those features that meet the mesh and still mark
# none (an island smaller than the triangles around it). Features wholly
# outside the mesh are not named: a map usually reaches beyond the mesh.
warn_unmarked <- function(mesh, polygons, res, marked) {
  if (!any(marked)) {
    why <- if (res$inside > 0) {
      "no triangle lies more than half inside it (are the triangles larger than its polygons?)"
    } else {
      sprintf("it does not meet the mesh.%s", outside_hint(1, 1))
    }
    warning(sprintf("`polygons` marks no triangle, so a barrier model would have no barrier: %s", why),
            call. = FALSE)
    return(invisible())
  }
  several <- if (inherits(polygons, "sf")) nrow(polygons) > 1 else
    is.list(polygons) && !is.data.frame(polygons) && !inherits(polygons, "sfg") && length(polygons) > 1
  if (!several) return(invisible())
  # the united call has checked the rings; this one only reads each feature
  per <- region_weights(mesh, polygons, "polygons", lines = FALSE, united = FALSE, grid_check = FALSE)
  touched <- Matrix::sparseMatrix(i = per$i + 1L, j = per$j + 1L, x = 1,
                                  dims = c(length(per$inside), nrow(mesh$vertices)))
  touched@x[] <- 1
  tri <- mesh$triangles[marked, , drop = FALSE]
  corners <- Matrix::sparseMatrix(i = as.vector(tri), j = rep(seq_len(nrow(tri)), 3), x = 1,
                                  dims = c(nrow(mesh$vertices), nrow(tri)))
  # a feature that covers part of a triangle gives all three corners weight
  marks <- Matrix::rowSums((touched %*% corners) >= 3) > 0
  lost <- which(per$inside > 0 & !marks)
  if (!length(lost)) return(invisible())
  names <- feature_labels(per, lost)
  if (length(names) > 10) names <- c(names[1:10], sprintf("%d more", length(names) - 10))
  warning(sprintf("%s %s the mesh but %s no triangle (%s smaller than the triangles there).",
                  paste(names, collapse = ", "), if (length(lost) > 1) "meet" else "meets",
                  if (length(lost) > 1) "mark" else "marks",
                  if (length(lost) > 1) "they are" else "it is"), call. = FALSE)
}

# Features named for users: their name in the call, and their row name when
# it is a word rather than a row number.
feature_labels <- function(res, which) {
  rn <- res$row_names
  if (is.null(rn)) return(res$names[which])
  rn <- rn[which]
  ifelse(is.na(rn) | rn == "" | grepl("^[0-9]+$", rn), res$names[which],
         sprintf("%s (%s)", res$names[which], rn))
}

# The names of sf features: row names given by the user (not the automatic
# 1..n), else the column called "name" (any case), else the first column of
# text or factors whose values are all given and distinct; NULL when none.
sf_feature_names <- function(x) {
  if (!inherits(x, "sf")) return(NULL)
  rn <- row.names(x)
  if (!identical(rn, as.character(seq_len(nrow(x))))) return(rn)
  data <- sf::st_drop_geometry(x)
  naming <- function(v) (is.character(v) || is.factor(v)) && !anyNA(v) && !anyDuplicated(v)
  cols <- names(data)[vapply(data, naming, logical(1))]
  if (!length(cols)) return(NULL)
  pick <- c(cols[tolower(cols) == "name"], cols)[1]
  as.character(data[[pick]])
}

# The region's parts (rings or lines), their features and names, in the
# mesh's coordinates; then the native weights, scaled back. `united`: all
# features form one region (row); else one row per feature. `grid_check`:
# overlaps also looked for on grids where the mesh is coarse.
region_weights <- function(mesh, region, arg, lines, united, grid_check = TRUE) {
  check_mesh(mesh)
  sphere <- !is.null(mesh$sphere)
  if (mesh_dim(mesh) != 2 && !sphere) {
    stop("`mesh` must be planar or a sphere from mesh_sphere(); other surfaces are not supported.",
         call. = FALSE)
  }
  if (!is.logical(lines) || length(lines) != 1 || is.na(lines)) {
    stop("`lines` must be TRUE or FALSE.", call. = FALSE)
  }
  parts <- region_parts(region, arg, lines, mesh)
  if (!length(parts$pieces)) {
    warning(sprintf("`%s` is empty: %s.", arg, if (united) "all weights are zero" else "every row is zero"),
            call. = FALSE)
  }
  if (parts$lines && sphere) {
    stop(sprintf("`%s`: lines on a sphere mesh are not supported.", arg), call. = FALSE)
  }
  n_features <- length(parts$names)
  pieces <- parts$pieces
  feature <- if (united) rep(1L, length(pieces)) else parts$feature
  n_regions <- if (united) 1L else n_features
  xy <- do.call(rbind, c(list(matrix(numeric(), 0, 2)), lapply(pieces, `[[`, "xy")))
  start <- cumsum(c(0L, vapply(pieces, function(p) nrow(p$xy), integer(1))))
  storage.mode(start) <- "integer"
  k <- unit_exponent(mesh$vertices)
  vertices <- to_unit_scale(mesh$vertices, k)
  if (parts$lines) {
    res <- cpp_integration_lines(vertices, mesh$triangles, to_unit_scale(xy, k), start,
                                 as.integer(feature), if (united) arg else parts$names)
    total <- times_pow2(res$region_length, k)
    res$x <- times_pow2(res$x, k)
  } else {
    hole <- vapply(pieces, function(p) p$kind == group_kind[["hole"]], logical(1))
    routine <- if (sphere) cpp_integration_sphere else cpp_integration_polygons
    rings <- if (sphere) lonlat_to_xyz(xy, 1) else to_unit_scale(xy, k)
    region_names <- if (united) arg else parts$names
    res <- with_overlap_named(function() {
      routine(vertices, mesh$triangles, rings, start, as.integer(feature), hole,
              vapply(pieces, `[[`, "", "name"), region_names)
    }, mesh, parts, arg, sphere, k)
    if (grid_check) {
      reached <- tabulate(res$i + 1L, length(region_names))
      check_overlaps_on_grid(parts, feature, hole, arg, region_names, sphere,
                             regions = which(reached < overlap_grid_cells))
    }
    res$x <- times_pow2(res$x, 2L * k)
    if (!is.null(res$weights)) res$weights <- times_pow2(res$weights, 2L * k)
    res$covered <- times_pow2(res$covered, 2L * k)
    res$triangle_area <- times_pow2(res$triangle_area, 2L * k)
    total <- if (sphere) NULL else times_pow2(res$region_area, 2L * k)
  }
  inside <- times_pow2(res$inside, if (parts$lines) k else 2L * k)
  c(res[c("i", "j", "x", "covered", "triangle_area")],
    list(weights = res$weights, inside = inside, total = total %||% inside, lines = parts$lines,
         names = if (united) arg else parts$names, row_names = if (!united) parts$row_names))
}

# A warning naming the polygons (or lines) that meet the mesh but lie partly
# outside it, with the fraction outside of each.
warn_partly_outside <- function(res) {
  outside <- pmax(res$total - res$inside, 0)
  partly <- which(res$inside > 0 & res$total > 0 & outside > 1e-9 * res$total)
  if (!length(partly)) return(invisible())
  what <- if (res$lines) "length" else "area"
  each <- sprintf("%s of %s's %s", vapply(outside[partly] / res$total[partly], percent, ""),
                  res$names[partly], what)
  if (length(each) > 10) each <- c(each[1:10], sprintf("that of %d more", length(each) - 10))
  warning(sprintf("%s %s outside the mesh; only the part inside is weighted.",
                  paste(each, collapse = ", "), if (length(partly) > 1) "lie" else "lies"), call. = FALSE)
}

# The outside measure as attributes, with a warning when it is more than
# rounding.
finish_outside <- function(w, inside, total, lines, arg,
                           then = "only the part inside is weighted (attribute \"outside\")") {
  outside <- max(total - inside, 0)
  warn_outside(outside, total, sprintf("`%s`'s %s", arg, if (lines) "length" else "area"), then,
               counted = FALSE)
  structure(w, inside = inside, outside = outside)
}

# Rings or lines of the region with the feature each belongs to: sf
# features, list elements, or one matrix or spatstat window. Rings are read by the mesher's
# region reader (region_pieces).
region_parts <- function(x, arg, lines, mesh) {
  if (inherits(x, c("sf", "sfc", "sfg"))) return(sf_region_parts(x, arg, mesh))
  kind <- if (lines) "line" else "boundary"
  if (is.matrix(x) || is.data.frame(x) || inherits(x, "owin")) {
    pieces <- region_pieces(x, arg, kind)
    return(list(pieces = pieces, feature = rep(1L, length(pieces)), names = sprintf("`%s`", arg),
                lines = lines, row_names = NULL))
  }
  pieces <- region_pieces(x, arg, kind)
  list(pieces = pieces, feature = seq_along(pieces),
       names = vapply(pieces, function(p) sprintf("`%s`", p$name), ""),
       lines = lines, row_names = names(x))
}

sf_region_parts <- function(x, arg, mesh) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop(sprintf("The sf package is needed to read `%s` as sf.", arg), call. = FALSE)
  }
  geom <- if (inherits(x, "sfg")) sf::st_sfc(x) else sf::st_geometry(x)
  target <- if (!is.null(mesh$sphere)) lonlat_crs() else mesh_crs(mesh)
  own <- known_crs(sf::st_crs(geom))
  if (!is.null(own) && !is.null(target) && own != target) {
    failed <- function(e) {
      stop(sprintf("`%s` could not be transformed from its CRS (%s) to the mesh's (%s): %s",
                   arg, crs_name(own), crs_name(target), conditionMessage(e)), call. = FALSE)
    }
    geom <- tryCatch(sf::st_transform(geom, target), error = failed)
  }
  types <- as.character(sf::st_geometry_type(geom))
  empty <- sf::st_is_empty(geom)
  is_line <- types %in% c("LINESTRING", "MULTILINESTRING")
  if (any(is_line[!empty]) && !all(is_line[!empty])) {
    stop(sprintf("`%s` must hold either polygons or lines, not both.", arg), call. = FALSE)
  }
  lines <- any(is_line[!empty])
  n <- length(geom)
  names <- if (n > 1) sprintf("`%s` feature %d", arg, seq_len(n)) else sprintf("`%s`", arg)
  parts <- sf_rings(geom[!empty], which(!empty), arg, n, lines)
  row_names <- sf_feature_names(x)
  transformed <- !is.null(own) && !is.null(target) && own != target
  list(pieces = parts$pieces, feature = parts$feature, names = names, lines = lines,
       row_names = row_names, own_crs = if (transformed) own, mesh_crs = if (transformed) target)
}

# The rings (or lines) of sf geometries from one table of coordinates: each
# ring a piece as region_pieces() makes them (closing vertex dropped; exterior
# rings "boundary", interior rings "hole"), with its feature and a name such
# as polygons[3] (polygon 2, hole 1). Degenerate rings are named by the
# native routine.
sf_rings <- function(geom, features, arg, n_features, lines) {
  if (!length(geom)) return(list(pieces = list(), feature = integer()))
  multi <- if (lines) "MULTILINESTRING" else "MULTIPOLYGON"
  types <- as.character(sf::st_geometry_type(geom))
  if (any(types == multi) && !all(types == multi)) geom <- sf::st_cast(geom, multi)
  xy <- sf::st_coordinates(geom)
  lcol <- grep("^L[0-9]$", colnames(xy))
  levels <- xy[, lcol, drop = FALSE]
  # columns: ring (polygons only), part (multi only), feature
  ring <- if (lines) rep(1, nrow(xy)) else levels[, 1]
  part <- if (all(types == multi) || any(types == multi)) levels[, ncol(levels) - 1] else rep(1, nrow(xy))
  feat <- levels[, ncol(levels)]
  key <- (feat * 1e6 + part) * 1e4 + ring
  runs <- rle(key)
  end <- cumsum(runs$lengths)
  begin <- end - runs$lengths + 1
  coords <- xy[, 1:2, drop = FALSE]
  dimnames(coords) <- NULL
  n_parts <- tapply(part[begin], feat[begin], max)
  pieces <- vector("list", length(begin))
  for (k in seq_along(begin)) {
    rows <- begin[k]:end[k]
    p <- coords[rows, , drop = FALSE]
    if (!lines && nrow(p) > 1 && all(p[1, ] == p[nrow(p), ])) p <- p[-nrow(p), , drop = FALSE]
    f <- feat[begin[k]]
    where <- c(if (n_features > 1) NULL,
               if (n_parts[[as.character(f)]] > 1) sprintf("%s %d", if (lines) "line" else "polygon", part[begin[k]]),
               if (!lines && ring[begin[k]] > 1) sprintf("hole %d", ring[begin[k]] - 1))
    base <- if (n_features > 1) sprintf("%s[%d]", arg, features[f]) else arg
    name <- sf_name(base, where)
    if (nrow(p) < if (lines) 2 else 3) {
      stop(sprintf("`%s` must have at least %d vertices.", name, if (lines) 2 else 3), call. = FALSE)
    }
    pieces[[k]] <- piece(name, if (lines) "line" else if (ring[begin[k]] > 1) "hole" else "boundary", p)
  }
  list(pieces = pieces, feature = features[feat[begin]])
}
