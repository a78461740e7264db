#' Plot a mesh
#'
#' Draws the triangles with base graphics, the outer boundary and hole
#' boundaries (sides of a single triangle) in a heavier line and the
#' constraint edges in colour. With `values`, triangles are filled by the
#' mean of their vertex values. Surface meshes are drawn by their x and y.
#'
#' @param x A `korvane_mesh`.
#' @param values Optional numeric vector with one value per vertex.
#' @param palette Colours for `values`, from low to high.
#' @param border Colour of the triangle sides.
#' @param boundary_col,constraint_col Colours of boundary sides and
#'   constraint edges.
#' @param legend Whether to draw a colour legend when `values` are given.
#' @param ... Further arguments to [graphics::plot.default()], such as `main`.
#' @return `x`, invisibly.
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 1)
#' plot(m)
#' plot(m, values = m$vertices[, 1] + sin(m$vertices[, 2]))
#' @export
plot.korvane_mesh <- function(x, values = NULL, palette = grDevices::hcl.colors(64, "viridis"),
                              border = if (is.null(values)) "grey55" else NA,
                              boundary_col = "black", constraint_col = "firebrick",
                              legend = TRUE, ...) {
  v <- x$vertices
  t <- x$triangles
  fill <- NA
  if (!is.null(values)) {
    values <- check_field(values, "values", nrow(v))
    tv <- (values[t[, 1]] + values[t[, 2]] + values[t[, 3]]) / 3
    lim <- range(values)
    k <- if (diff(lim) > 0) 1 + floor((length(palette) - 1) * (tv - lim[1]) / diff(lim)) else
      rep(1L, length(tv))
    fill <- palette[k]
  }
  args <- list(...)
  defaults <- list(x = if (nrow(v)) range(v[, 1]) else 0:1, y = if (nrow(v)) range(v[, 2]) else 0:1,
                   type = "n", asp = 1, xlab = "x", ylab = "y")
  do.call(graphics::plot, utils::modifyList(defaults, args))
  if (nrow(t)) {
    px <- rbind(v[t[, 1], 1], v[t[, 2], 1], v[t[, 3], 1], NA)
    py <- rbind(v[t[, 1], 2], v[t[, 2], 2], v[t[, 3], 2], NA)
    graphics::polygon(as.vector(px), as.vector(py), col = fill, border = border, lwd = 0.5)
    b <- boundary_sides(t)
    graphics::segments(v[b[, 1], 1], v[b[, 1], 2], v[b[, 2], 1], v[b[, 2], 2],
                       col = boundary_col, lwd = 2)
  }
  cons <- x$constraints
  if (nrow(cons)) {
    graphics::segments(cons[, 1], cons[, 2], cons[, 3], cons[, 4], col = constraint_col, lwd = 1.5)
  }
  if (!is.null(values) && legend) {
    lim <- signif(range(values), 3)
    graphics::legend("topright", legend = c(lim[2], lim[1]), fill = palette[c(length(palette), 1)],
                     bty = "n", cex = 0.8)
  }
  invisible(x)
}

# Sides that belong to exactly one triangle: the outer boundary and holes.
boundary_sides <- function(triangles) {
  s <- rbind(triangles[, 1:2, drop = FALSE], triangles[, 2:3, drop = FALSE],
             triangles[, c(3, 1), drop = FALSE])
  key <- cbind(pmin(s[, 1], s[, 2]), pmax(s[, 1], s[, 2]))
  id <- paste(key[, 1], key[, 2])
  once <- !(id %in% id[duplicated(id)])
  key[once, , drop = FALSE]
}
