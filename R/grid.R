#' A field on a regular grid, for maps
#'
#' Evaluates a field given by its values at the mesh vertices at the centres
#' of the cells of a regular grid, interpolating linearly with
#' [projection_matrix()]. Cells whose centre lies outside the mesh (or in a
#' hole), or in a triangle with an `NA` value at a corner, are `NA`. On a mesh from [mesh_sphere()] the grid is one of
#' longitude and latitude, in degrees.
#'
#' @param mesh A planar `korvane_mesh`, or one from [mesh_sphere()].
#' @param values A numeric vector with one value per mesh vertex (`NA`
#'   allowed: a mask).
#' @param nx Number of cells along x.
#' @param ny Number of cells along y; by default cells are square.
#' @param xlim,ylim The extent of the grid; by default the mesh's bounding
#'   box (the whole globe for a sphere).
#' @return A list with `x` and `y`, the cell centres along each axis, and
#'   `z`, an `nx` by `ny` matrix of values, `NA` outside the mesh: the form
#'   [graphics::image()] takes. Its `crs` element is the mesh's CRS (or
#'   `NULL`).
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 0.3)
#' g <- field_on_grid(m, sin(m$vertices[, 1]) + m$vertices[, 2] / 5, nx = 80)
#' image(g, asp = 1, col = hcl.colors(32))
#' mean(is.na(g$z)) # cells outside the region or in the lake
#' @export
field_on_grid <- function(mesh, values, nx = 200, ny = NULL, xlim = NULL, ylim = NULL) {
  check_mesh(mesh)
  sphere <- !is.null(mesh$sphere)
  if (mesh_dim(mesh) != 2 && !sphere) {
    stop("`mesh` must be a planar mesh or one from mesh_sphere().", call. = FALSE)
  }
  values <- check_field_na(values, "values", nrow(mesh$vertices))
  box <- if (sphere) cbind(c(-180, 180), c(-90, 90)) else apply(mesh$vertices, 2, range)
  xlim <- check_limits(if (is.null(xlim)) box[, 1] else xlim, "xlim")
  ylim <- check_limits(if (is.null(ylim)) box[, 2] else ylim, "ylim")
  nx <- check_number(nx, "nx", 1, integer = TRUE)
  ny <- if (is.null(ny)) max(1, round(nx * diff(ylim) / diff(xlim))) else
    check_number(ny, "ny", 1, integer = TRUE)
  if (nx * ny > 1e8) stop("The grid must have at most 1e8 cells.", call. = FALSE)
  x <- xlim[1] + (seq_len(nx) - 0.5) * diff(xlim) / nx
  y <- ylim[1] + (seq_len(ny) - 0.5) * diff(ylim) / ny
  a <- projection_of(mesh, cbind(rep(x, ny), rep(y, each = nx)))
  z <- as.vector(a %*% values)
  z[outside_locations(a)] <- NA
  list(x = x, y = y, z = matrix(z, nx, ny), crs = if (sphere) NULL else mesh_crs(mesh))
}

# check_field() letting NA (and NaN) through, for values that mask a map.
check_field_na <- function(x, arg, n) {
  if (!is.numeric(x) || !anyNA(x)) return(check_field(x, arg, n))
  missing <- is.na(x)
  x[missing] <- 0
  x <- check_field(x, arg, n)
  x[rep_len(missing, n)] <- NA
  x
}

check_limits <- function(lim, arg) {
  if (!is.numeric(lim) || length(lim) != 2 || any(!is.finite(lim)) || !(lim[2] > lim[1])) {
    stop(sprintf("`%s` must be two finite numbers, the first below the second.", arg),
         call. = FALSE)
  }
  as.double(lim)
}

# A grid from field_on_grid() as a long data frame (x, y, value) of the cells
# inside the mesh.
grid_cells <- function(g) {
  cells <- data.frame(x = rep(g$x, length(g$y)), y = rep(g$y, each = length(g$x)),
                      value = as.vector(g$z))
  cells[!is.na(cells$value), , drop = FALSE]
}
