#' Plot a mesh, or a field on it
#'
#' Draws the triangles with base graphics, the outer boundary and hole
#' boundaries (sides of a single triangle) in a heavier line, the
#' constraint edges in colour (for meshes from the quality mesher the mesh
#' edges on the rings and lines, as meshed, after merging close points) and
#' barrier triangles filled. With `values`, the field they define (linear
#' on each triangle) is drawn in colour on a fine grid (see
#' [field_on_grid()]), with a colour bar; `NA` values leave the triangles
#' around them blank (a mask, of land say). Surface meshes are drawn by
#' their x and y (their triangles filled by the mean of their vertex
#' values); a mesh from [mesh_sphere()] draws `values` as a map in
#' longitude and latitude, with its barrier triangles shaded. With `xlim`
#' or `ylim` the grid covers that window only, `resolution` cells across
#' it, and the colour bar goes inside the window's right edge.
#'
#' @param x A `korvane_mesh`.
#' @param values Optional numeric vector with one value per vertex; `NA`
#'   where the field is not to be drawn.
#' @param add Draw on the current plot instead of starting a new one.
#' @param boundary_only Draw the boundary (and constraint edges) without the
#'   triangle sides.
#' @param palette Colours for `values`, from low to high.
#' @param zlim The range of values the palette spans; by default that of
#'   `values`.
#' @param border Colour of the triangle sides; `NA` for none.
#' @param boundary_col,constraint_col Colours of boundary sides and
#'   constraint edges; `NA` for none.
#' @param barrier_col Fill of the barrier triangles of a mesh built with
#'   `barrier` polygons (see [mesh_polygon()]), drawn over the field; `NA`
#'   for none.
#' @param legend Whether to draw a colour bar when `values` are given: in a
#'   strip added to the right of the mesh, or inside the right edge of the
#'   plot when `add = TRUE`.
#' @param resolution Number of grid cells across the mesh (or the window
#'   `xlim`, `ylim`) for `values`.
#' @param ... Further arguments to [graphics::plot.default()], such as
#'   `main`, `xlim` or `axes` (ignored when `add = TRUE`).
#' @return `x`, invisibly.
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 0.5)
#' plot(m)
#' plot(m, values = m$vertices[, 1] + sin(m$vertices[, 2]), main = "a field")
#' plot(m, boundary_only = TRUE, add = TRUE, boundary_col = "white")
#' plot(m, boundary_only = TRUE)
#' @export
plot.korvane_mesh <- function(x, values = NULL, add = FALSE, boundary_only = FALSE,
                              palette = grDevices::hcl.colors(64, "viridis"), zlim = NULL,
                              border = if (is.null(values) && !boundary_only) "grey55" else NA,
                              boundary_col = "black", constraint_col = "firebrick",
                              legend = TRUE, resolution = 300,
                              barrier_col = grDevices::adjustcolor("sienna", 0.4), ...) {
  v <- x$vertices
  t <- x$triangles
  sphere <- !is.null(x$sphere)
  flag <- function(value, arg) {
    if (!is.logical(value) || length(value) != 1 || is.na(value)) {
      stop(sprintf("`%s` must be TRUE or FALSE.", arg), call. = FALSE)
    }
    value
  }
  add <- flag(add, "add")
  boundary_only <- flag(boundary_only, "boundary_only")
  legend <- flag(legend, "legend") && !is.null(values)
  if (!is.null(values)) {
    values <- check_field_na(values, "values", nrow(v))
    zlim <- if (!is.null(zlim)) check_limits(zlim, "zlim") else
      if (all(is.na(values))) c(0, 1) else range(values, na.rm = TRUE)
  }
  box <- if (sphere && !is.null(values)) cbind(c(-180, 180), c(-90, 90)) else
    if (nrow(v)) apply(v[, 1:2, drop = FALSE], 2, range) else cbind(0:1, 0:1)
  dots <- list(...)
  zoomed <- !add && (!is.null(dots$xlim) || !is.null(dots$ylim))
  if (!add) {
    width <- diff(box[, 1])
    xlim <- box[, 1] + if (legend) c(0, 0.2 * max(width, diff(box[, 2]) / 2)) else 0
    defaults <- list(x = xlim, y = box[, 2], type = "n", asp = 1,
                     xlab = if (sphere && !is.null(values)) "longitude" else "x",
                     ylab = if (sphere && !is.null(values)) "latitude" else "y")
    do.call(graphics::plot, utils::modifyList(defaults, list(...)))
  }
  window <- if (zoomed) zoom_window(box, graphics::par("usr")) else box
  if (!is.null(values) && !is.null(window)) draw_field(x, values, palette, zlim, window, resolution, sphere)
  if (sphere && !is.null(values)) {
    if (any(x$barrier) && !is.na(barrier_col)) draw_lonlat_triangles(x, which(x$barrier), barrier_col)
    if (legend) colour_bar(palette, zlim, box, add || zoomed)
    return(invisible(x))
  }
  if (any(x$barrier) && !boundary_only && !is.na(barrier_col)) {
    b <- t[x$barrier, , drop = FALSE]
    graphics::polygon(as.vector(rbind(v[b[, 1], 1], v[b[, 2], 1], v[b[, 3], 1], NA)),
                      as.vector(rbind(v[b[, 1], 2], v[b[, 2], 2], v[b[, 3], 2], NA)),
                      col = barrier_col, border = NA)
  }
  if (nrow(t) && !boundary_only && !is.na(border)) {
    px <- rbind(v[t[, 1], 1], v[t[, 2], 1], v[t[, 3], 1], NA)
    py <- rbind(v[t[, 1], 2], v[t[, 2], 2], v[t[, 3], 2], NA)
    graphics::polygon(as.vector(px), as.vector(py), border = border, lwd = 0.5)
  }
  if (nrow(t) && !is.na(boundary_col)) {
    b <- boundary_sides(t)
    graphics::segments(v[b[, 1], 1], v[b[, 1], 2], v[b[, 2], 1], v[b[, 2], 2],
                       col = boundary_col, lwd = 2)
  }
  cons <- drawn_constraints(x)
  if (nrow(cons) && !is.na(constraint_col)) {
    graphics::segments(cons[, 1], cons[, 2], cons[, 3], cons[, 4], col = constraint_col, lwd = 1.5)
  }
  if (legend) colour_bar(palette, zlim, box, add || zoomed)
  invisible(x)
}

# The part of the box inside the plot region (par("usr") after a plot
# zoomed by `xlim` or `ylim`), so that the grid's cells follow the window;
# NULL when they do not meet.
zoom_window <- function(box, usr) {
  window <- rbind(pmax(box[1, ], usr[c(1, 3)]), pmin(box[2, ], usr[c(2, 4)]))
  if (window[2, 1] > window[1, 1] && window[2, 2] > window[1, 2]) window else NULL
}

# The field on a grid for planar meshes and the sphere, else each triangle
# filled by the mean of its vertex values.
draw_field <- function(mesh, values, palette, zlim, box, resolution, sphere) {
  colour_of <- function(z) {
    k <- if (diff(zlim) > 0) 1 + floor((length(palette) - 1) * (z - zlim[1]) / diff(zlim)) else
      rep(1L, length(z))
    palette[pmin(length(palette), pmax(1, k))]
  }
  if (mesh_dim(mesh) == 2 || sphere) {
    nx <- max(2, round(resolution * diff(box[, 1]) / max(diff(box[, 1]), diff(box[, 2]))))
    g <- field_on_grid(mesh, values, nx = nx, xlim = box[, 1], ylim = box[, 2])
    # The cells span the box exactly; drawn as one raster over it, so that
    # cell centres rounded at large coordinates (UTM northings) do not matter.
    cells <- matrix(NA_character_, length(g$x), length(g$y))
    inside <- !is.na(g$z)
    cells[inside] <- colour_of(g$z[inside])
    graphics::rasterImage(grDevices::as.raster(t(cells)[rev(seq_along(g$y)), , drop = FALSE]),
                          box[1, 1], box[1, 2], box[2, 1], box[2, 2], interpolate = FALSE)
  } else {
    v <- mesh$vertices
    t <- mesh$triangles
    fill <- colour_of((values[t[, 1]] + values[t[, 2]] + values[t[, 3]]) / 3)
    px <- rbind(v[t[, 1], 1], v[t[, 2], 1], v[t[, 3], 1], NA)
    py <- rbind(v[t[, 1], 2], v[t[, 2], 2], v[t[, 3], 2], NA)
    graphics::polygon(as.vector(px), as.vector(py), col = fill, border = NA)
  }
}

# A vertical colour bar with a few labelled values: right of the mesh's box
# on a new plot, inside the right edge of the plot region when added (or
# zoomed: `inside`).
colour_bar <- function(palette, zlim, box, inside) {
  usr <- graphics::par("usr")
  w <- usr[2] - usr[1]
  h <- usr[4] - usr[3]
  if (inside) {
    left <- usr[2] - 0.1 * w
  } else {
    left <- box[2, 1] + 0.04 * w
  }
  right <- left + 0.03 * w
  bottom <- usr[3] + 0.15 * h
  top <- usr[4] - 0.15 * h
  graphics::rasterImage(grDevices::as.raster(matrix(rev(palette), ncol = 1)),
                        left, bottom, right, top, interpolate = FALSE)
  graphics::rect(left, bottom, right, top, border = "grey30", lwd = 0.5)
  ticks <- pretty(zlim, 5)
  ticks <- ticks[ticks >= zlim[1] & ticks <= zlim[2]]
  if (!length(ticks)) ticks <- signif(zlim, 3)
  at <- if (diff(zlim) > 0) bottom + (ticks - zlim[1]) / diff(zlim) * (top - bottom) else
    rep((bottom + top) / 2, length(ticks))
  graphics::segments(right, at, right + 0.008 * w, at, col = "grey30")
  graphics::text(right + 0.012 * w, at, format(ticks), adj = c(0, 0.5), cex = 0.75, xpd = NA)
}

# The rings and lines as meshed: the mesh edges on them (after merging close
# points) where the mesh lists them, else the constraint edges as given.
drawn_constraints <- function(mesh) {
  if (is.null(mesh$segments) || is.null(mesh$groups)) return(mesh$constraints)
  kind <- mesh$groups$kind[mesh$segment_group]
  s <- mesh$segments[!is.na(kind) & kind != "extension", , drop = FALSE]
  v <- mesh$vertices
  cbind(v[s[, 1], 1:2, drop = FALSE], v[s[, 2], 1:2, drop = FALSE])
}

# Sides that belong to exactly one triangle: the outer boundary and holes.
boundary_sides <- function(triangles) {
  s <- side_table(triangles)
  s$edges[s$n_triangles == 1L, , drop = FALSE]
}
