#' Build a planar triangle mesh from points
#'
#' Computes the constrained Delaunay triangulation of a point set, optionally
#' forced to contain constraint edges, and optionally refines it to a quality
#' mesh.
#'
#' Without refinement (no `min_angle`, `max_area` or `max_edge`, no
#' `cutoff`, `boundary`, `offset`) the result is the triangulation of
#' `points` itself: with constraint edges, triangles outside the region they
#' enclose and inside holes are removed (by crossing parity; an edge given
#' twice counts once); without them the mesh covers the convex hull.
#'
#' Otherwise the incremental quality mesher (see [mesh_polygon()]) meshes a
#' boundary around `points`; `edges` become mesh edges inside it (they bound
#' nothing: use [mesh_polygon()] to cut out a region). Points closer than
#' `cutoff` to an earlier point, and repeated points, are merged: each is
#' represented by the vertex it merged into (see `point_vertex` in the
#' result). Every point lies in the mesh:
#' \itemize{
#'   \item `boundary = "convex"`: the convex hull of the points, through them
#'     when `cutoff` is 0, else grown by `2 * cutoff` (so that no point is
#'     merged away from inside it);
#'   \item `boundary = "nonconvex"`: the points grown by `convex` and shrunk
#'     back by `concave` (sf buffers, so sf is needed): every point lies at
#'     least `convex - concave` inside the boundary, which stays within
#'     `convex` of the points and fills bays narrower than about
#'     `2 * concave`. `convex - concave` must exceed `2 * cutoff`. Each
#'     cluster of points farther than `2 * convex` from the others gets its
#'     own ring; gaps inside a cluster are meshed.
#' }
#' `offset` adds an outer extension as in [mesh_polygon()]. Before refining,
#' the vertex count the bounds need is estimated and checked against
#' `max_vertices` (see [mesh_polygon()]). `method = "ruppert"` uses the older
#' refinement instead, with the limits described in [mesh_polygon()].
#'
#' @param points A numeric matrix (or data frame) with two columns, x and y,
#'   one point per row, or sf points; at least three points. Without
#'   refinement no two may be at the same place.
#' @param edges Optional constraint edges: a two-column matrix of row numbers
#'   in `points`, one edge per row.
#' @param min_angle Smallest angle, in degrees, that refinement should reach,
#'   at most 33 (the incremental mesher stops with an error above); `NULL`
#'   for no angle bound.
#' @param max_area Largest triangle area after refinement; `NULL` for none.
#' @param max_steiner Budget of vertices that refinement may add; `NULL`
#'   gives `max_vertices` less the input points with the incremental mesher
#'   and 10000 with `method = "ruppert"`. When it runs out before the bounds
#'   are met the mesh comes with a warning that names the bounds not met.
#' @param min_dist Only without refinement or with `method = "ruppert"`:
#'   distance below which a point counts as lying on a constraint edge, and
#'   the smallest distance refinement keeps between points.
#' @param max_edge Longest triangle side after refinement: one value, or two
#'   (inside the boundary, in the extension); `NULL` for none.
#' @param cutoff Points closer than this to an earlier point are merged into
#'   it (incremental mesher only).
#' @param method `"incremental"` (the default) or `"ruppert"`.
#' @param boundary `"convex"` (the default) or `"nonconvex"`, see Details.
#' @param convex,concave For `boundary = "nonconvex"`: the distance the
#'   points are grown by (default a tenth of the diagonal of their bounding
#'   box) and the distance the result is shrunk back by (default half of
#'   `convex`).
#' @param offset,offset_type An outer extension, as in [mesh_polygon()].
#' @param max_vertices Largest number of vertices the mesh may need, see
#'   [mesh_polygon()].
#' @return A `korvane_mesh`: a list with `vertices` (numeric matrix, x and y),
#'   `triangles` (integer matrix of vertex numbers, counter-clockwise),
#'   `edges` (integer matrix of the distinct triangle sides, sorted),
#'   `constraints` (the constraint edges as given, rows x0, y0, x1, y1),
#'   `n_input_points`, `n_steiner`, `region` and `sharp` (one value per
#'   triangle), `crs`, and for the incremental mesher the elements described
#'   in [mesh_polygon()].
#' @seealso [mesh_polygon()] for a region given by its boundary,
#'   [mesh_surface()] for surfaces in space.
#' @examples
#' set.seed(1)
#' m <- mesh_points(matrix(runif(40), ncol = 2))
#' m
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' q <- mesh_points(square, edges = cbind(1, 3), min_angle = 25, max_area = 0.01)
#' summary(q)
#'
#' # sites merged within 0.02, every one inside the mesh
#' sites <- matrix(runif(400), ncol = 2)
#' s <- mesh_points(sites, cutoff = 0.02, max_edge = 0.1)
#' summary(s, range = 0.5)
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   # a boundary that follows the sites, and a coarse extension
#'   n <- mesh_points(sites, boundary = "nonconvex", convex = 0.1, max_edge = c(0.1, 0.3),
#'                    offset = 0.3)
#'   plot(n)
#' }
#' @export
mesh_points <- function(points, edges = NULL, min_angle = NULL, max_area = NULL,
                        max_steiner = NULL, min_dist = 0, max_edge = NULL, cutoff = 0,
                        method = c("incremental", "ruppert"),
                        boundary = c("convex", "nonconvex"), convex = NULL, concave = NULL,
                        offset = NULL, offset_type = c("hull", "buffer"), max_vertices = 1e6) {
  method <- match.arg(method)
  boundary <- match.arg(boundary)
  offset_type <- match.arg(offset_type)
  crs <- region_crs(list(points = points))
  points <- region_points(points)
  if (nrow(points) < 3) {
    stop("`points` must have at least 3 rows.", call. = FALSE)
  }
  edges <- check_vertex_numbers(edges, "edges", 2, nrow(points), allow_null = TRUE)
  edges <- distinct_edges(edges)
  min_angle <- check_number(min_angle, "min_angle", 0, allow_null = TRUE)
  max_area <- check_number(max_area, "max_area", 0, allow_null = TRUE)
  max_edge <- check_bound(max_edge, "max_edge")
  cutoff <- check_number(cutoff, "cutoff", 0)
  refine <- !is.null(min_angle) || !is.null(max_area) || !is.null(max_edge)
  shaped <- cutoff > 0 || boundary == "nonconvex" || !is.null(offset)
  if (method == "ruppert" || !refine && !shaped) {
    if (!is.null(max_edge) || shaped) {
      used <- c(max_edge = !is.null(max_edge), cutoff = cutoff > 0,
                boundary = boundary == "nonconvex", offset = !is.null(offset))
      stop(sprintf("method = \"ruppert\" does not take %s.",
                   paste0("`", names(used)[used], "`", collapse = ", ")), call. = FALSE)
    }
    return(cdt_mesh(points, edges, min_angle, max_area, max_steiner, min_dist, crs))
  }
  check_no_min_dist(min_dist)
  hull <- grDevices::chull(points)
  if (length(hull) < 3) stop("`points` all lie on one line.", call. = FALSE)
  diagonal <- sqrt(sum(apply(points, 2, function(v) diff(range(v)))^2))
  offset <- check_offset(offset)
  warn_if_degrees(points, max_edge, offset)
  bounds <- size_bounds(max_edge, max_area, diagonal = Inf)
  rings <- points_boundary(points, hull, boundary, convex, concave, cutoff, diagonal)
  if (!is.null(offset)) {
    outer_edge <- min(bounds$max_edge[2], sqrt(4 * bounds$max_area[2] / sqrt(3)))
    rings <- c(rings, extension_pieces(rings, offset, offset_type, outer_edge, bounds$max_edge[1]))
  }
  input <- points_input(points, rings, edges)
  constraints <- if (is.null(edges)) matrix(numeric(), 0, 4) else
    cbind(points[edges[, 1], , drop = FALSE], points[edges[, 2], , drop = FALSE])
  quality_mesh(input, constraints, min_angle %||% 0, bounds, max_steiner, cutoff, crs,
               user_points = seq_len(nrow(points)), area = region_areas(rings),
               max_vertices = max_vertices)
}

#' Build a quality triangle mesh of a region
#'
#' Meshes the region inside the outer boundary (one ring or several, e.g. a
#' mainland and its islands) and outside every hole, with triangles whose
#' angles are at least `min_angle` and whose sides and areas stay within
#' `max_edge` and `max_area`. Lines (rivers, roads) become mesh edges and
#' points (observation sites) mesh vertices; an outer extension around the
#' region (`offset`) can be meshed coarser, so that models on the mesh avoid
#' boundary effects.
#'
#' The region. A triangle is kept when it lies inside some outer ring
#' and inside no hole (outer rings are united, and so are holes), or else
#' inside the outer extension and inside no hole. This is decided
#' geometrically, ring by ring, not by crossing parity. Rings may be closed
#' (last vertex repeating the first) or open, in either orientation; repeated
#' vertices and zero-length sides are dropped. A ring that crosses itself, a
#' hole or line outside the region, or a region with no area left stops with
#' an error that names the ring (e.g. `holes[[2]]`, or for sf input
#' `boundary (polygon 3, hole 1)`). So does an island inside a hole: by the
#' rule above nothing of it would count. A hole inside another hole is united
#' with it.
#'
#' Quality. The constraints are triangulated once and vertices are
#' inserted incrementally until no triangle has an angle below `min_angle`,
#' an area above `max_area` or a side longer than `max_edge`. `min_angle` may
#' be at most 33 degrees. At input corners sharper than `min_angle` (and at
#' input features too small to split) the bound cannot be met without piling
#' up vertices; such triangles are left as they are and flagged in `sharp`,
#' and [summary()][summary.korvane_mesh] says how many there are. When the
#' budget `max_steiner` runs out first, the mesh comes with a warning that
#' names the bounds not met.
#'
#' Default size. Without `max_edge` and `max_area`, the longest side is a
#' twentieth of the diagonal of the boundary's bounding box: a few hundred to
#' a few thousand triangles, enough to resolve a field whose correlation
#' range is a quarter of the region's extent with five triangle sides or more
#' per range, and quick to build; choose `max_edge` from the range for real
#' work.
#'
#' The extension. `offset` adds an outer ring at that distance around all
#' outer rings, meshed with the second value of `max_edge` and `max_area`
#' (by default three times the inner side, nine times the inner area). With
#' `offset_type = "hull"` (the default) the ring is the convex hull of the
#' region grown by `offset`; with `"buffer"` it follows the shape of the
#' region (the sf package's buffer of the outer rings simplified to a tenth
#' of the smaller of `offset` and the inner `max_edge`, grown by that much
#' more, then simplified to `offset / 20`; needs sf). Both keep the ring at
#' least about `offset` away from the region.
#'
#' Size. Before refining, the number of vertices is estimated from the
#' areas of the region and the extension and the size bounds (area over the
#' area of a triangle at the bound); when the estimate exceeds
#' `max_vertices` the call stops with an error that gives the estimate and
#' the memory it would need, and names what to change. The budget
#' `max_steiner` defaults to `max_vertices`, so a mesh never grows beyond it.
#' Coordinates that all lie within longitude/latitude ranges meshed with a
#' `max_edge` or `offset` above 1000 get a warning: they are probably degrees
#' meshed with sizes in metres.
#'
#' Merging. Input points closer than `cutoff` to an earlier one are merged
#' into it. A ring that merging collapses (a thin island or hole, left with
#' fewer than three points or with no area) is dropped with a warning that
#' names it, its area and `cutoff`; when no boundary ring is left the call
#' stops. Mesh edges follow the merged rings, and [plot()][plot.korvane_mesh]
#' draws them so.
#'
#' Coordinates are meshed exactly as given, in any units; they must be
#' planar: sf input with longitude/latitude coordinates stops with an error
#' (project it with [sf::st_transform()]). The mesh keeps the CRS of sf input.
#'
#' `method = "ruppert"` runs the older refinement (`cpp_ruppert_refine`):
#' it rebuilds the triangulation on every pass (slow beyond a few thousand
#' triangles), decides holes by crossing parity, may stop early at sharp
#' corners or constraint points without saying so, and its budget defaults
#' to 10000 points. It takes `boundary`, `holes`, `min_angle`, `max_area`,
#' `max_steiner` and `min_dist` only.
#'
#' @param boundary The outer boundary: a two-column coordinate matrix (or
#'   data frame), one vertex per row; a list of such rings (several outer
#'   boundaries, e.g. islands); or an `sf`, `sfc` or `sfg` polygon or
#'   multipolygon, whose interior rings become holes.
#' @param holes Holes: a coordinate matrix, a list of them, or sf polygons.
#' @param lines Polylines inside the region that become mesh edges: a
#'   coordinate matrix, a list of them, or sf lines (`LINESTRING`,
#'   `MULTILINESTRING`). They bound nothing; parts outside the region are
#'   left out (a line wholly outside is an error).
#' @param points Points that become mesh vertices: a two-column matrix or data
#'   frame, or sf points. Points outside the region are left out with a
#'   warning (`NA` in `point_vertex`).
#' @param max_edge Longest triangle side: one value, or two for inside the
#'   region and in the extension. `Inf` for no bound.
#' @param max_area Largest triangle area, one or two values like `max_edge`.
#' @param min_angle Smallest triangle angle in degrees, 0 to 33; `NULL` or 0
#'   for none.
#' @param offset Distance of the outer extension from the region; `NULL` for
#'   none.
#' @param offset_type `"hull"` or `"buffer"`, see Details.
#' @param cutoff Input points (ring, line and point vertices) closer than
#'   this to an earlier input point are merged into it; repeated points are
#'   always merged.
#' @param max_steiner Budget of vertices refinement may add; `NULL` gives
#'   `max_vertices` less the input points (10000 with `method = "ruppert"`).
#' @param max_vertices Largest number of vertices the mesh may need (default
#'   a million, about 2 GB of memory while meshing); see Details.
#' @param method `"incremental"` (the default) or `"ruppert"`.
#' @param min_dist Only for `method = "ruppert"`, see [mesh_points()].
#' @param barrier Barrier polygons (land for a model of the sea, say; see
#'   [barrier_precision()]): a coordinate matrix, a list of rings, or sf
#'   polygons, whose interior rings are left out of the barrier. Their rings
#'   become mesh edges, so that no triangle straddles them, and the
#'   triangles inside are flagged in `barrier`; parts outside the region and
#'   its extension are left out.
#' @return A `korvane_mesh`, a list with
#'   \describe{
#'   \item{`vertices`, `triangles`, `edges`}{as from [mesh_points()];}
#'   \item{`constraints`}{the sides of the rings (barrier rings excepted)
#'     and lines as given, rows x0, y0, x1, y1;}
#'   \item{`segments`, `segment_group`}{the mesh edges that lie on rings and
#'     lines (two vertex numbers per row) and the group of each, a row of
#'     `groups`;}
#'   \item{`groups`}{a data frame with the `name` and `kind` (`"boundary"`,
#'     `"hole"`, `"line"`, `"extension"`, `"barrier"`, `"barrier_hole"`) of
#'     each ring and line;}
#'   \item{`region`}{per triangle, 1 inside the region, 2 in the extension;}
#'   \item{`barrier`}{per triangle, `TRUE` inside a `barrier` polygon;}
#'   \item{`sharp`}{per triangle, `TRUE` where it is left below `min_angle`
#'     at a sharp input corner or a feature too small to split;}
#'   \item{`input_vertex`}{the mesh vertex of each input point (ring vertices
#'     in order, then line vertices, then barrier rings, then the extension
#'     ring, then `points`),
#'     `NA` where it is not in the mesh; merged points share a vertex;}
#'   \item{`point_vertex`}{the same for the rows of `points`;}
#'   \item{`n_input_points`, `n_steiner`, `n_outside_points`}{counts;}
#'   \item{`n_put_on_segment`}{the number of input points that lay off a ring
#'     or line by less than the size floor (\eqn{2^{-40}} times the diagonal of
#'     the input's bounding box) and were put on it: the ring or line runs
#'     through them, and features that thin are not resolved;}
#'   \item{`bounds`, `unmet`, `budget_exhausted`}{the bounds asked for,
#'     those some triangle (not flagged sharp) still violates, and whether
#'     the budget `max_steiner` ran out;}
#'   \item{`crs`}{the coordinate reference system of sf input
#'     ([sf::st_crs()]), or `NULL`.}
#'   }
#' @seealso [mesh_points()], [summary.korvane_mesh()], [plot.korvane_mesh()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_edge = 0.5, min_angle = 25)
#' summary(m)
#' plot(m)
#'
#' # a river, two observation sites and a coarser outer extension
#' river <- cbind(c(1, 3, 3.5), c(7, 6, 2))
#' sites <- rbind(c(8, 2), c(2, 2))
#' e <- mesh_polygon(d$boundary, d$holes, lines = river, points = sites,
#'                   max_edge = c(0.5, 1.5), offset = 3)
#' e$point_vertex
#' table(e$region)
#' @export
mesh_polygon <- function(boundary, holes = list(), lines = list(), points = NULL,
                         max_edge = NULL, max_area = NULL, min_angle = 21, offset = NULL,
                         offset_type = c("hull", "buffer"), cutoff = 0, max_steiner = NULL,
                         method = c("incremental", "ruppert"), min_dist = 0, max_vertices = 1e6,
                         barrier = NULL) {
  method <- match.arg(method)
  offset_type <- match.arg(offset_type)
  crs <- region_crs(list(boundary = boundary, holes = holes, lines = lines, points = points,
                         barrier = barrier))
  if ((is.matrix(holes) || is.data.frame(holes)) && !inherits(holes, "sf")) holes <- list(holes)
  if (!is.list(holes)) {
    stop("`holes` must be a list of coordinate matrices, a matrix or sf polygons.", call. = FALSE)
  }
  pieces <- c(region_pieces(boundary, "boundary", "boundary"), region_pieces(holes, "holes", "hole"))
  if (!any(vapply(pieces, `[[`, integer(1), "kind") == group_kind[["boundary"]])) {
    stop("`boundary` holds no polygon.", call. = FALSE)
  }
  min_angle <- check_number(min_angle, "min_angle", 0, allow_null = TRUE)
  if (method == "ruppert") {
    ignored <- c(max_edge = !is.null(max_edge), lines = length(lines) > 0, points = !is.null(points),
                 offset = !is.null(offset), cutoff = !identical(as.numeric(cutoff), 0),
                 barrier = !is.null(barrier))
    if (any(ignored)) {
      stop(sprintf("method = \"ruppert\" does not take %s.",
                   paste0("`", names(ignored)[ignored], "`", collapse = ", ")), call. = FALSE)
    }
    xy <- do.call(rbind, lapply(pieces, `[[`, "xy"))
    sizes <- vapply(pieces, function(p) nrow(p$xy), integer(1))
    start <- cumsum(c(0L, sizes))
    edges <- do.call(rbind, lapply(seq_along(pieces), function(k) {
      idx <- start[k] + seq_len(sizes[k])
      cbind(idx, c(idx[-1], idx[1]))
    }))
    return(cdt_mesh(xy, edges, min_angle, max_area, max_steiner, min_dist, crs))
  }

  check_no_min_dist(min_dist)
  pieces <- c(pieces, region_pieces(lines, "lines", "line"), region_pieces(barrier, "barrier", "barrier"))
  points <- region_points(points)
  outer_xy <- do.call(rbind, lapply(Filter(function(p) p$kind == 1L, pieces), `[[`, "xy"))
  diagonal <- sqrt(sum(apply(outer_xy, 2, function(v) diff(range(v)))^2))
  offset <- check_offset(offset)
  warn_if_degrees(outer_xy, check_bound(max_edge, "max_edge"), offset)
  bounds <- size_bounds(max_edge, max_area, diagonal)
  if (!is.null(offset)) {
    outer_edge <- min(bounds$max_edge[2], sqrt(4 * bounds$max_area[2] / sqrt(3)))
    pieces <- c(pieces, extension_pieces(pieces, offset, offset_type, outer_edge, bounds$max_edge[1]))
  }
  input <- mesher_input(pieces, points)
  drawn <- input$segments[input$group_kind[input$segment_group] < group_kind[["extension"]], , drop = FALSE]
  constraints <- cbind(input$points[drawn[, 1], , drop = FALSE], input$points[drawn[, 2], , drop = FALSE])
  quality_mesh(input, constraints, min_angle %||% 0, bounds, max_steiner, cutoff, crs,
               user_points = input$n_piece_points + seq_len(nrow(points)),
               area = region_areas(pieces), max_vertices = max_vertices)
}

# The incremental quality mesher: the native call, then the mesh object and
# the warnings about what it could not do.
quality_mesh <- function(input, constraints, min_angle, bounds, max_steiner, cutoff, crs,
                         user_points, area, max_vertices) {
  cutoff <- check_number(cutoff, "cutoff", 0)
  max_vertices <- check_number(max_vertices, "max_vertices", 3)
  n_input <- nrow(input$points)
  check_mesh_size(area, bounds, n_input, max_vertices)
  budget_given <- !is.null(max_steiner)
  max_steiner <- check_number(max_steiner %||% min(.Machine$integer.max, max(0, floor(max_vertices) - n_input)),
                              "max_steiner", 0, integer = TRUE)
  if (cutoff > 0) input <- drop_collapsed_rings(input, cutoff)
  res <- tryCatch(
    cpp_quality_mesh(input$points, input$segments,
                     as.integer(input$segment_group), as.integer(input$group_kind),
                     input$group_label %||% input$group_name,
                     as.double(min_angle), bounds$max_area, bounds$max_edge, as.double(max_steiner),
                     as.double(cutoff)),
    error = function(e) stop(as_sentence(conditionMessage(e)), call. = FALSE))
  if (length(res$unmet)) {
    unmet <- paste0("`", res$unmet, "`", collapse = ", ")
    warning(if (isTRUE(res$budget_exhausted) && budget_given) {
      sprintf(paste0("The budget of %s added vertices (`max_steiner`) ran out before these ",
                     "bounds were met everywhere: %s. Raise `max_steiner` or relax the bounds."),
              format(max_steiner, big.mark = ",", scientific = FALSE), unmet)
    } else if (isTRUE(res$budget_exhausted)) {
      sprintf(paste0("The mesh reached `max_vertices` = %s before these bounds were met everywhere: %s. ",
                     "Relax the bounds, or raise `max_vertices` if the memory is there."),
              format(max_vertices, big.mark = ",", scientific = FALSE), unmet)
    } else {
      sprintf("Refinement stopped before these bounds were met everywhere: %s.", unmet)
    }, call. = FALSE)
  }
  point_vertex <- res$input_vertex[user_points]
  if (anyNA(point_vertex)) {
    warning(sprintf("%d of the %d `points` lie outside the region and are left out (NA in `point_vertex`).",
                    sum(is.na(point_vertex)), length(point_vertex)), call. = FALSE)
  }
  kinds <- names(group_kind)[input$group_kind]
  new_mesh(res$vertices, res$triangles, res$edges, constraints,
           n_input_points = res$n_input_points, n_steiner = res$n_steiner,
           segments = res$segments, segment_group = res$segment_group,
           groups = list2DF(list(name = input$group_name, kind = kinds)),
           region = res$region, sharp = res$sharp, barrier = res$barrier,
           input_vertex = res$input_vertex,
           point_vertex = point_vertex, n_outside_points = res$n_outside_points,
           n_put_on_segment = res$n_put_on_segment,
           bounds = list(min_angle = min_angle, max_area = bounds$max_area,
                         max_edge = bounds$max_edge, max_steiner = max_steiner,
                         max_vertices = max_vertices, cutoff = cutoff),
           unmet = res$unmet, budget_exhausted = isTRUE(res$budget_exhausted), crs = crs)
}

# A native message as a sentence: capital first letter, full stop.
as_sentence <- function(msg) {
  msg <- sub("^([a-z])", "\\U\\1", msg, perl = TRUE)
  if (grepl("[.]$", msg)) msg else paste0(msg, ".")
}

check_no_min_dist <- function(min_dist) {
  min_dist <- check_number(min_dist, "min_dist", 0)
  if (min_dist != 0) {
    stop("`min_dist` is used only without refinement or with method = \"ruppert\"; `cutoff` merges close points.",
         call. = FALSE)
  }
}

# Triangulation by CDT alone, or the older refinement (method = "ruppert").
cdt_mesh <- function(points, edges, min_angle, max_area, max_steiner, min_dist, crs) {
  stop_if_duplicate <- function(...) {
    dup <- cpp_first_duplicate(points)
    if (length(dup)) {
      stop(sprintf("`points` rows %d and %d are the same point.", dup[1], dup[2]), call. = FALSE)
    }
  }
  # CDT stops at a repeated point (an exact test) before it triangulates
  # anything: without refinement the rows are looked for only when something
  # stopped, and named first as before.
  if (!is.null(min_angle) || !is.null(max_area)) stop_if_duplicate()
  withCallingHandlers(error = stop_if_duplicate, {
    max_area <- check_number(max_area, "max_area", 0, allow_null = TRUE)
    max_steiner <- check_number(max_steiner %||% 10000L, "max_steiner", 0, integer = TRUE)
    min_dist <- check_number(min_dist, "min_dist", 0)

    if (is.null(min_angle) && is.null(max_area)) {
      # At unit extent (a power of two away, exact) the triangulation does not
      # depend on the units: CDT starts from a triangle of some smallest size.
      k <- unit_exponent(points)
      res <- cpp_triangulate(to_unit_scale(points, k), edges, to_unit_scale(min_dist, k))
      res$vertices <- times_pow2(res$vertices, k)
      res$n_steiner <- 0L
    } else {
      # Without constraint edges nothing keeps refinement inside the point set:
      # circumcenters of hull triangles lie outside it and the mesh would grow
      # without bound. The convex hull's sides hold it in place.
      hull <- grDevices::chull(points)
      bounded <- if (is.null(edges)) cbind(hull, c(hull[-1], hull[1])) else edges
      storage.mode(bounded) <- "integer"
      res <- cpp_ruppert_refine(points, bounded,
                   if (is.null(min_angle)) 0 else min_angle,
                   if (is.null(max_area)) 0 else max_area,
                   as.integer(max_steiner), min_dist)
    }
  })
  constraints <- if (is.null(edges)) matrix(numeric(), 0, 4) else
    cbind(points[edges[, 1], , drop = FALSE], points[edges[, 2], , drop = FALSE])
  new_mesh(res$vertices, res$triangles, res$edges, constraints,
           n_input_points = res$n_input_points, n_steiner = res$n_steiner,
           bounds = list(min_angle = min_angle %||% 0, max_area = c(max_area %||% Inf, Inf),
                         max_edge = c(Inf, Inf), max_steiner = max_steiner),
           crs = crs)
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

new_mesh <- function(vertices, triangles, edges, constraints, n_input_points, n_steiner,
                     region = NULL, sharp = NULL, crs = NULL, ...) {
  nt <- nrow(triangles)
  structure(
    c(list(vertices = vertices, triangles = triangles, edges = edges,
           constraints = constraints, n_input_points = as.integer(n_input_points),
           n_steiner = as.integer(n_steiner),
           region = if (is.null(region)) rep(1L, nt) else region,
           sharp = if (is.null(sharp)) rep(FALSE, nt) else sharp),
      list(...), list(crs = crs)),
    class = "korvane_mesh"
  )
}

check_ring <- function(x, arg) {
  x <- planar_coordinates(x, arg)
  n <- nrow(x)
  if (n > 1 && all(x[1, ] == x[n, ])) x <- x[-n, , drop = FALSE]
  if (n_distinct_rows(x) < 3) {
    stop(sprintf("`%s` must have at least 3 distinct vertices.", arg), call. = FALSE)
  }
  x
}

# Distinct rows of a two-column matrix, counted after sorting (no hashing of
# whole rows): enough to tell whether a ring or line has 3 or 2 of them.
n_distinct_rows <- function(x) {
  if (nrow(x) < 2) return(nrow(x))
  o <- order(x[, 1], x[, 2])
  x1 <- x[o, 1]
  y1 <- x[o, 2]
  k <- length(o)
  1L + sum(x1[-1] != x1[-k] | y1[-1] != y1[-k])
}

# The distinct triangle sides, sorted, as the triangulation routines list
# them ("edges"), with the number of triangles that have each side.
side_table <- function(triangles) {
  storage.mode(triangles) <- "integer"
  cpp_mesh_sides(triangles, max(0L, triangles))
}

mesh_sides <- function(triangles) side_table(triangles)$edges

mesh_dim <- function(mesh) ncol(mesh$vertices)

# Areas and smallest angles (degrees) of every triangle, plane or space.
triangle_shapes <- function(mesh) {
  v <- mesh$vertices
  t <- mesh$triangles
  if (!nrow(t)) return(list(area = numeric(), min_angle = numeric(), max_side = numeric()))
  # one coordinate column at a time: no row sums over gathered matrices
  d <- lapply(seq_len(ncol(v)), function(j) {
    x <- v[, j]
    x1 <- x[t[, 1]]
    x2 <- x[t[, 2]]
    x3 <- x[t[, 3]]
    list(a = x3 - x2, b = x1 - x3, c = x2 - x1)
  })
  sq <- function(side) Reduce(`+`, lapply(d, function(dj) dj[[side]]^2))
  a2 <- sq("a")
  b2 <- sq("b")
  c2 <- sq("c")
  angle <- function(opp, s1, s2) {
    acos(pmin(1, pmax(-1, (s1 + s2 - opp) / (2 * sqrt(s1 * s2)))))
  }
  # e1 = p2 - p1 = c, e2 = p3 - p1 = -b
  cross <- function(i, j) d[[i]]$c * -d[[j]]$b - d[[j]]$c * -d[[i]]$b
  area <- if (ncol(v) == 2) {
    abs(cross(1, 2)) / 2
  } else {
    sqrt(cross(2, 3)^2 + cross(3, 1)^2 + cross(1, 2)^2) / 2
  }
  list(area = area,
       min_angle = pmin(angle(a2, b2, c2), angle(b2, c2, a2), angle(c2, a2, b2)) * 180 / pi,
       max_side = sqrt(pmax(a2, b2, c2)))
}

# Input points kept as mesh vertices, merged into another input point, and
# left outside the mesh.
input_counts <- function(mesh) {
  iv <- mesh$input_vertex
  if (is.null(iv)) {
    return(c(kept = mesh$n_input_points, merged = 0L, outside = 0L))
  }
  kept <- length(unique(iv[!is.na(iv)]))
  outside <- sum(is.na(iv))
  c(kept = kept, merged = length(iv) - kept - outside, outside = outside)
}

#' @export
print.korvane_mesh <- function(x, ...) {
  kind <- if (mesh_dim(x) == 3) "surface mesh in space" else "planar mesh"
  cat(sprintf("<korvane %s: %d vertices, %d triangles, %d edges>\n", kind,
              nrow(x$vertices), nrow(x$triangles), nrow(x$edges)))
  if (x$n_steiner > 0) cat(sprintf("  %d Steiner points added by refinement\n", x$n_steiner))
  n_ext <- sum(x$region == 2L)
  if (n_ext > 0) cat(sprintf("  %d triangles in the outer extension\n", n_ext))
  invisible(x)
}

#' Summarise a mesh
#'
#' Counts, shape and size of the triangles, measured against the bounds the
#' mesh was built with. Triangles flagged `sharp` (left below `min_angle` at
#' input corners sharper than `min_angle`, or at input features too small to
#' split) are counted apart, and the smallest angle away from them is given.
#' Largest areas and longest sides are given for the region and the outer
#' extension separately, since each has its own bounds.
#'
#' Input points that merging (`cutoff`, repeated points) joined to another
#' are counted apart from those kept as vertices, and so are input points
#' left outside the region, so that the vertex counts add up.
#'
#' @param object A `korvane_mesh`.
#' @param range Optional practical range of the model: adds the advice of
#'   [mesh_check()].
#' @param ... Unused.
#' @return An object of class `summary.korvane_mesh`: a list with the counts,
#'   the smallest angle (degrees) over all triangles (`min_angle`) and away
#'   from sharp corners (`min_angle_unflagged`), the number of sharp
#'   triangles (`n_sharp`), the range of triangle areas, the total area, a
#'   data frame `parts` (per part, region and extension: triangles, area,
#'   largest area, longest side), the `bounds` and the bounds not met
#'   (`unmet`), the number of input points put on a ring or line within the
#'   size floor (`n_put_on_segment`, see [mesh_polygon()]), the bounding box,
#'   the counts of input points kept as vertices, merged and outside
#'   (`n_kept`, `n_merged`, `n_outside`), and with `range` the [mesh_check()]
#'   result (`check`).
#' @examples
#' d <- korvane_sample_domain()
#' summary(mesh_polygon(d$boundary, d$holes))
#' @export
summary.korvane_mesh <- function(object, range = NULL, ...) {
  shapes <- triangle_shapes(object)
  counts <- input_counts(object)
  v <- object$vertices
  bbox <- if (nrow(v)) apply(v, 2, range) else matrix(NA_real_, 2, ncol(v))
  dimnames(bbox) <- list(c("min", "max"), c("x", "y", "z")[seq_len(ncol(v))])
  sharp <- object$sharp %||% rep(FALSE, nrow(object$triangles))
  region <- object$region %||% rep(1L, nrow(object$triangles))
  smallest <- function(x) if (length(x)) min(x) else NA_real_
  largest <- function(x) if (length(x)) max(x) else NA_real_
  parts <- data.frame(
    part = c("region", "extension"),
    triangles = c(sum(region == 1L), sum(region == 2L)),
    area = c(sum(shapes$area[region == 1L]), sum(shapes$area[region == 2L])),
    largest_area = c(largest(shapes$area[region == 1L]), largest(shapes$area[region == 2L])),
    longest_edge = c(largest(shapes$max_side[region == 1L]), largest(shapes$max_side[region == 2L])),
    stringsAsFactors = FALSE
  )
  structure(
    list(
      dim = ncol(v),
      n_vertices = nrow(v), n_triangles = nrow(object$triangles),
      n_edges = nrow(object$edges), n_input_points = object$n_input_points,
      n_steiner = object$n_steiner,
      min_angle = smallest(shapes$min_angle),
      min_angle_unflagged = smallest(shapes$min_angle[!sharp]),
      n_sharp = sum(sharp),
      area_range = if (length(shapes$area)) range(shapes$area) else c(NA_real_, NA_real_),
      total_area = sum(shapes$area),
      parts = parts,
      bounds = object$bounds,
      unmet = object$unmet %||% character(),
      budget_exhausted = isTRUE(object$budget_exhausted),
      n_put_on_segment = object$n_put_on_segment %||% 0L,
      bbox = bbox,
      n_kept = counts[["kept"]], n_merged = counts[["merged"]], n_outside = counts[["outside"]],
      check = if (!is.null(range)) mesh_check(object, range)
    ),
    class = "summary.korvane_mesh"
  )
}

#' @export
print.summary.korvane_mesh <- function(x, ...) {
  b <- x$bounds
  bound <- function(value, k) {
    if (is.null(value) || !is.finite(value[k]) || value[k] <= 0) "" else sprintf(" (bound %.4g)", value[k])
  }
  has_ext <- x$parts$triangles[2] > 0
  cat(sprintf("korvane %s\n", if (x$dim == 3) "surface mesh in space" else "planar mesh"))
  other <- x$n_vertices - x$n_kept - x$n_steiner
  cat(sprintf("  vertices:       %d (%d input points%s, %d Steiner points%s)\n",
              x$n_vertices, x$n_kept,
              if (x$n_merged + x$n_outside > 0) {
                sprintf(" of %d: %s", x$n_input_points,
                        paste(c(if (x$n_merged > 0) sprintf("%d merged into others", x$n_merged),
                                if (x$n_outside > 0) sprintf("%d outside", x$n_outside)), collapse = ", "))
              } else "",
              x$n_steiner, if (other > 0) sprintf(", %d where lines cross", other) else ""))
  cat(sprintf("  triangles:      %d%s\n", x$n_triangles,
              if (has_ext) sprintf(" (%d in the region, %d in the outer extension)",
                                   x$parts$triangles[1], x$parts$triangles[2]) else ""))
  cat(sprintf("  edges:          %d\n", x$n_edges))
  cat(sprintf("  smallest angle: %.2f degrees%s\n", x$min_angle,
              if (!is.null(b) && isTRUE(b$min_angle == 0)) " (no angle bound: sizes alone were refined)" else
                bound(b$min_angle, 1)))
  if (x$n_sharp > 0) {
    cat(sprintf(paste0("  sharp corners:  %d triangles stay below %g degrees: they sit at input corners\n",
                       "                  sharper than that, or at input features too small to split;\n",
                       "                  away from them the smallest angle is %.2f degrees\n"),
                x$n_sharp, b$min_angle, x$min_angle_unflagged))
  }
  cat(sprintf("  triangle area:  %.4g to %.4g (total %.6g)\n",
              x$area_range[1], x$area_range[2], x$total_area))
  if (!is.null(b)) {
    for (k in seq_len(1 + has_ext)) {
      cat(sprintf("  %-15s largest area %.4g%s, longest edge %.4g%s\n",
                  paste0(x$parts$part[k], ":"), x$parts$largest_area[k], bound(b$max_area, k),
                  x$parts$longest_edge[k], bound(b$max_edge, k)))
    }
  }
  if (length(x$unmet)) {
    ran_out <- isTRUE(x$budget_exhausted)
    cat(sprintf("  not met:        %s%s\n", paste(x$unmet, collapse = ", "),
                if (ran_out) sprintf(" (the budget max_steiner = %s ran out)",
                                     format(b$max_steiner, scientific = FALSE)) else ""))
  }
  if (isTRUE(x$n_put_on_segment > 0)) {
    cat(sprintf(paste0("  size floor:     %d input points lay within the size floor of a ring or line\n",
                       "                  and were put on it (see `n_put_on_segment`)\n"),
                x$n_put_on_segment))
  }
  cat("  bounding box:\n")
  print(x$bbox)
  if (!is.null(x$check)) {
    lines <- format_check(x$check)
    cat(lines[grepl("^  (extension|for range)|^    - ", lines)], sep = "\n")
  }
  invisible(x)
}
