#' Draw a mesh, or a field on it, with ggplot2
#'
#' `gg_mesh()` returns ggplot2 layers to add to a plot: the field given by
#' `values` on a fine grid (see [field_on_grid()]; cells outside the mesh are
#' left out), the barrier triangles, the triangle sides and the boundary. `autoplot()` (ggplot2's
#' generic) makes a whole plot of them with equal scales. A mesh from
#' [mesh_sphere()] draws `values` as a map in longitude and latitude. The
#' layers bring their own data, so the plot needs none; other layers such as
#' [ggplot2::geom_point()] can be added in the mesh's coordinates. ggplot2
#' is needed for these functions only.
#'
#' @param mesh,object A `korvane_mesh`.
#' @param values Optional numeric vector with one value per vertex.
#' @param edges Whether to draw the triangle sides (by default only without
#'   `values`).
#' @param boundary Whether to draw the boundary.
#' @param resolution Number of grid cells across the mesh for `values`.
#' @param edge_colour,boundary_colour Colours of the triangle sides and of
#'   the boundary.
#' @param barrier_fill Fill of the barrier triangles of a mesh built with
#'   `barrier` polygons (see [mesh_polygon()]), drawn over the field; `NA`
#'   for none.
#' @param ... Passed from `autoplot()` to `gg_mesh()`.
#' @return `gg_mesh()`: a list of layers; `autoplot()`: a `ggplot` object.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   d <- korvane_sample_domain()
#'   m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
#'   ggplot2::autoplot(m)
#'   ggplot2::ggplot() +
#'     gg_mesh(m, values = sin(m$vertices[, 1])) +
#'     ggplot2::scale_fill_viridis_c() +
#'     ggplot2::coord_equal()
#' }
#' @export
gg_mesh <- function(mesh, values = NULL, edges = is.null(values), boundary = TRUE,
                    resolution = 300, edge_colour = "grey55", boundary_colour = "black",
                    barrier_fill = grDevices::adjustcolor("sienna", 0.4)) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop("The ggplot2 package is needed to draw meshes with ggplot2.", call. = FALSE)
  }
  check_mesh(mesh)
  v <- mesh$vertices
  t <- mesh$triangles
  layers <- list()
  sphere_map <- !is.null(mesh$sphere) && !is.null(values)
  if (!is.null(values)) {
    g <- if (sphere_map) {
      field_on_grid(mesh, values, nx = resolution)
    } else {
      box <- apply(v[, 1:2, drop = FALSE], 2, range)
      field_on_grid(mesh, values, nx = max(2, round(resolution * diff(box[, 1]) / max(diff(box)))))
    }
    layers$field <- ggplot2::geom_raster(ggplot2::aes(x = .data$x, y = .data$y, fill = .data$value),
                                         data = grid_cells(g), inherit.aes = FALSE)
  }
  if (sphere_map) return(unname(layers))
  segment_layer <- function(s, colour, linewidth) {
    ends <- data.frame(x = v[s[, 1], 1], y = v[s[, 1], 2], xend = v[s[, 2], 1], yend = v[s[, 2], 2])
    ggplot2::geom_segment(ggplot2::aes(x = .data$x, y = .data$y, xend = .data$xend, yend = .data$yend),
                          data = ends, colour = colour, linewidth = linewidth, inherit.aes = FALSE)
  }
  if (any(mesh$barrier) && !is.na(barrier_fill)) {
    b <- t[mesh$barrier, , drop = FALSE]
    corners <- data.frame(x = v[t(b), 1], y = v[t(b), 2], triangle = rep(seq_len(nrow(b)), each = 3))
    layers$barrier <- ggplot2::geom_polygon(
      ggplot2::aes(x = .data$x, y = .data$y, group = .data$triangle), data = corners,
      fill = barrier_fill, colour = NA, inherit.aes = FALSE)
  }
  if (edges && nrow(mesh$edges)) layers$edges <- segment_layer(mesh$edges, edge_colour, 0.2)
  if (boundary && nrow(t)) layers$boundary <- segment_layer(boundary_sides(t), boundary_colour, 0.6)
  unname(layers)
}

#' @rdname gg_mesh
#' @exportS3Method ggplot2::autoplot
autoplot.korvane_mesh <- function(object, values = NULL, ...) {
  sphere_map <- !is.null(object$sphere) && !is.null(values)
  ggplot2::ggplot() +
    gg_mesh(object, values = values, ...) +
    ggplot2::coord_equal() +
    ggplot2::scale_fill_viridis_c() +
    ggplot2::labs(x = if (sphere_map) "longitude" else "x",
                  y = if (sphere_map) "latitude" else "y", fill = "value")
}
