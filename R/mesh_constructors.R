# The mesh constructors: points (mesh_points), a drawn region (mesh_polygon) and
# a surface in space (mesh_surface). The meshers they call are in mesh_meshers.R,
# the mesh object in mesh_class.R.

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
#' result). Every point kept lies in the mesh, and a merged one within
#' `cutoff` of its vertex:
#' \itemize{
#'   \item `boundary = "convex"`: the convex hull of the points, through them;
#'     with `cutoff`, the hull of the points merging keeps, so that merging
#'     changes the mesh only where points merged;
#'   \item `boundary = "nonconvex"`: the points grown by `convex + concave`
#'     and shrunk back by `concave` (sf buffers, so sf is needed): every
#'     point lies at least `convex` inside the boundary, which stays within
#'     about `1.1 * convex` of the nearest point where it is convex, and
#'     whose concave bends have a radius of `concave` or more, so that bays
#'     narrower than about `2 * (convex + concave)` are filled. `convex` must
#'     exceed `2 * cutoff`. Each cluster of points farther than
#'     `2 * (convex + concave)` from the others gets its own ring; gaps
#'     inside a cluster are meshed. (Earlier versions grew the points by
#'     `convex` and shrank them by `concave`.)
#' }
#' \figure{nonconvex.png}{options: width=640 alt="Three non-convex
#' boundaries around the same U of points"}
#'
#' `offset` adds an outer extension as in [mesh_polygon()]. Before refining,
#' the vertex count the bounds need is estimated and checked against
#' `max_vertices` (see [mesh_polygon()]). `method = "ruppert"` uses the older
#' refinement instead, with the limits described in [mesh_polygon()].
#'
#' @param points A numeric matrix (or data frame) with two columns, x and y,
#'   one point per row, sf points or a spatstat point pattern (`ppp`); at least three points. Without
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
#'   it (incremental mesher only); nothing else moves.
#' @param method `"incremental"` (the default) or `"ruppert"`.
#' @param boundary `"convex"` (the default) or `"nonconvex"`, see Details.
#' @param convex,concave For `boundary = "nonconvex"`: the least distance
#'   from every point to the boundary (default a twentieth of the diagonal of
#'   the points' bounding box), and the smallest radius of the boundary's
#'   concave bends (default `convex`).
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
#'   n <- mesh_points(sites, boundary = "nonconvex", convex = 0.05, concave = 0.1,
#'                    max_edge = c(0.1, 0.3), offset = 0.3)
#'   plot(n)
#' }
#' @export
mesh_points <- function(points, edges = NULL, min_angle = NULL, max_area = NULL,
                        max_steiner = NULL, min_dist = 0, max_edge = NULL, cutoff = 0,
                        method = c("incremental", "ruppert"),
                        boundary = c("convex", "nonconvex"), convex = NULL, concave = NULL,
                        offset = NULL, offset_type = c("hull", "buffer"), max_vertices = 1e6) {
  # a choice checked only when given: it costs more than the rest of a small call's checks
  method <- if (missing(method)) method[1] else match_choice(method, "method", c("incremental", "ruppert"))
  boundary <- if (missing(boundary)) boundary[1] else match_choice(boundary, "boundary", c("convex", "nonconvex"))
  offset_type <- if (missing(offset_type)) offset_type[1] else match_choice(offset_type, "offset_type", c("hull", "buffer"))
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
  diagonal <- bbox_diagonal(points)
  offset <- check_offset(offset)
  warn_if_degrees(points, max_edge, offset)
  bounds <- size_bounds(max_edge, max_area, diagonal = Inf)
  rings <- points_boundary(points, hull, boundary, convex, concave, cutoff, diagonal)
  if (!is.null(offset)) {
    outer_edge <- min(bounds$max_edge[2], sqrt(4 * bounds$max_area[2] / sqrt(3)))
    rings <- c(rings, table_pieces(extension_pieces(bind_tables(rings), offset, offset_type, outer_edge,
                                                    bounds$max_edge[1])))
  }
  input <- points_input(points, rings, edges)
  constraints <- if (is.null(edges)) matrix(numeric(), 0, 4) else
    cbind(points[edges[, 1], , drop = FALSE], points[edges[, 2], , drop = FALSE])
  quality_mesh(input, constraints, min_angle %||% 0, bounds, max_steiner, cutoff, crs,
               user_points = seq_len(nrow(points)), area = region_areas(input),
               max_vertices = max_vertices, on_rings = FALSE)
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
#' be at most 33 degrees. At input corners sharper than `min_angle`, in thin
#' wedges (two rings or lines meeting at under about 0.9 degrees, such as a
#' spike's tip on the outer boundary) and at input features too small to
#' split, the bound cannot be met without piling up vertices; such triangles
#' are left as they are and flagged in `sharp`,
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
#' the memory it would need, and names what to change; an estimate that
#' needs more memory than the machine has (its physical memory, read from
#' the system on Linux and macOS, else taken as 1 TB) stops likewise,
#' whatever `max_vertices` allows. The budget
#' `max_steiner` defaults to `max_vertices`, so a mesh never grows beyond it.
#' Coordinates that all lie within longitude/latitude ranges meshed with a
#' `max_edge` or `offset` above 1000 get a warning: they are probably degrees
#' meshed with sizes in metres.
#'
#' Merging. Input points closer than `cutoff` to an earlier one are merged
#' into it, and a point closer than `cutoff` to a ring or line is put on it,
#' so that no feature narrower than about `cutoff` is left as a sliver. A
#' ring that merging folds onto itself is cut into simple loops: spurs (a
#' side walked there and back) and loops narrower than about `cutoff` (four
#' times the area over the perimeter below it) are dropped, e.g. an inlet
#' whose sides merging squeezed together; a ring that keeps several loops
#' becomes several rings of the same name. A ring with nothing left (a thin
#' island or hole, or one whose sides points were put on) is dropped. A
#' warning names each ring that loses all or part of itself, with the area
#' dropped or the number of parts closed; when no boundary ring is left the
#' call stops. Mesh edges follow the merged
#' rings, and [plot()][plot.korvane_mesh] draws them so. A crossing met
#' after merging is an error that names `cutoff`.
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
#'   boundaries, e.g. islands); an `sf`, `sfc` or `sfg` polygon or
#'   multipolygon, whose interior rings become holes; sf closed lines (each
#'   a ring, as `sf::st_as_sf(mesh, what = "boundary")` gives them); or a
#'   spatstat window
#'   (`owin`: a rectangle, polygons whose clockwise rings are holes, or a
#'   mask, read as its outline).
#' @param holes Holes: a coordinate matrix, a list of them, sf polygons or a
#'   spatstat window.
#' @param lines Polylines inside the region that become mesh edges: a
#'   coordinate matrix, a list of them, or sf lines (`LINESTRING`,
#'   `MULTILINESTRING`). They bound nothing; parts outside the region are
#'   left out (a line wholly outside is an error).
#' @param points Points that become mesh vertices: a two-column matrix or data
#'   frame, sf points or a spatstat point pattern (`ppp`). Points outside the region are left out with a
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
#'   this to an earlier input point are merged into it, and points closer
#'   than this to a ring or line are put on it (see Merging); repeated points
#'   are always merged.
#' @param max_steiner Budget of vertices refinement may add; `NULL` gives
#'   `max_vertices` less the input points (10000 with `method = "ruppert"`).
#' @param max_vertices Largest number of vertices the mesh may need (default
#'   a million, about 2 GB of memory while meshing); see Details.
#' @param method `"incremental"` (the default) or `"ruppert"`.
#' @param min_dist Only for `method = "ruppert"`, see [mesh_points()].
#' @param barrier Barrier polygons (land for a model of the sea, say; see
#'   [barrier_precision()]): a coordinate matrix, a list of rings, sf
#'   polygons or a spatstat window, whose interior rings are left out of the
#'   barrier. Their rings
#'   become mesh edges, so that no triangle straddles them, and the
#'   triangles inside are flagged in `barrier`; parts outside the region and
#'   its extension are left out. For a mesh built without them,
#'   [barrier_triangles()] flags the triangles that lie mostly inside given
#'   polygons.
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
#'     the input's bounding box) or `cutoff` and were put on it: the ring or
#'     line runs through them, and features that thin are not resolved;}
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
#'
#' # a spatstat window (here with a rectangular hole)
#' if (requireNamespace("spatstat.geom", quietly = TRUE)) {
#'   w <- spatstat.geom::owin(poly = list(list(x = c(0, 4, 4, 0), y = c(0, 0, 3, 3)),
#'                                        list(x = c(1, 1, 2, 2), y = c(1, 2, 2, 1))))
#'   mesh_polygon(w, max_edge = 0.5)
#' }
#' @export
mesh_polygon <- function(boundary, holes = list(), lines = list(), points = NULL,
                         max_edge = NULL, max_area = NULL, min_angle = 21, offset = NULL,
                         offset_type = c("hull", "buffer"), cutoff = 0, max_steiner = NULL,
                         method = c("incremental", "ruppert"), min_dist = 0, max_vertices = 1e6,
                         barrier = NULL) {
  # a choice checked only when given: it costs more than the rest of a small call's checks
  method <- if (missing(method)) method[1] else match_choice(method, "method", c("incremental", "ruppert"))
  offset_type <- if (missing(offset_type)) offset_type[1] else match_choice(offset_type, "offset_type", c("hull", "buffer"))
  crs <- region_crs(list(boundary = boundary, holes = holes, lines = lines, points = points,
                         barrier = barrier))
  if ((is.matrix(holes) || is.data.frame(holes)) && !inherits(holes, "sf")) holes <- list(holes)
  if (!is.list(holes)) {
    stop("`holes` must be a list of coordinate matrices, a matrix or sf polygons.", call. = FALSE)
  }
  # the default (no holes, no lines, no barrier) adds no table
  pieces <- region_table(boundary, "boundary", "boundary")
  if (!identical(holes, list())) pieces <- bind_tables(list(pieces, region_table(holes, "holes", "hole")))
  outer <- pieces$kind == group_kind[["boundary"]]
  if (!any(outer)) {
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
    xy <- pieces$xy
    sizes <- pieces$size
    start <- cumsum(c(0L, sizes))
    edges <- do.call(rbind, lapply(seq_along(sizes), function(k) {
      idx <- start[k] + seq_len(sizes[k])
      cbind(idx, c(idx[-1], idx[1]))
    }))
    return(cdt_mesh(xy, edges, min_angle, max_area, max_steiner, min_dist, crs))
  }

  check_no_min_dist(min_dist)
  outer_xy <- if (all(outer)) pieces$xy else pieces$xy[rep(outer, pieces$size), , drop = FALSE]
  if (!identical(lines, list()) || !is.null(barrier)) {
    pieces <- bind_tables(list(pieces, region_table(lines, "lines", "line"), region_table(barrier, "barrier", "barrier")))
  }
  points <- region_points(points)
  diagonal <- bbox_diagonal(outer_xy)
  offset <- check_offset(offset)
  warn_if_degrees(outer_xy, check_bound(max_edge, "max_edge"), offset)
  bounds <- size_bounds(max_edge, max_area, diagonal)
  if (!is.null(offset)) {
    outer_edge <- min(bounds$max_edge[2], sqrt(4 * bounds$max_area[2] / sqrt(3)))
    pieces <- bind_tables(list(pieces, extension_pieces(pieces, offset, offset_type, outer_edge, bounds$max_edge[1])))
  }
  input <- mesher_input(pieces, points)
  drawn <- if (all(input$group_kind < group_kind[["extension"]])) input$segments else
    input$segments[input$group_kind[input$segment_group] < group_kind[["extension"]], , drop = FALSE]
  constraints <- cbind(input$points[drawn[, 1], , drop = FALSE], input$points[drawn[, 2], , drop = FALSE])
  quality_mesh(input, constraints, min_angle %||% 0, bounds, max_steiner, cutoff, crs,
               user_points = input$n_piece_points + seq_len(nrow(points)),
               area = region_areas(input), max_vertices = max_vertices)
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
