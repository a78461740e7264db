#' Coordinates of locations, from a matrix, a data frame or sf points
#'
#' Turns locations in any of the forms the package accepts into a numeric
#' coordinate matrix and the coordinate reference system (CRS) they come
#' with. [projection_matrix()] and [field_on_grid()] read their locations
#' through it; methods for further classes can be added in the same way.
#'
#' \describe{
#'   \item{matrix}{A numeric matrix, one location per row: x and y (and z
#'     for surfaces), or longitude and latitude in degrees for a sphere
#'     mesh. It carries no CRS.}
#'   \item{data frame}{Columns named `x` and `y` (and `z`), in any case and
#'     order, other columns ignored; or columns `lon`/`long`/`longitude` and
#'     `lat`/`latitude`, in degrees. A data frame without such columns is an
#'     error: its columns are not guessed.}
#'   \item{sf, sfc}{POINT geometries. Their CRS is kept; when `crs` is given
#'     too and both are known and differ, the points are transformed to
#'     `crs`.}
#'   \item{ppp}{A spatstat point pattern: its x and y (marks and window
#'     ignored), without a CRS.}
#' }
#'
#' @param x Locations, as above.
#' @param crs The CRS wanted (an `sf::st_crs()` object), or `NULL`.
#' @param arg Name of the argument, for error messages.
#' @param ... Unused.
#' @return A list with `coords` (a double matrix without dimnames), `crs` (an
#'   `sf::st_crs()` object, or `NULL` when the locations carry none) and
#'   `lonlat` (`TRUE` when the columns are longitude and latitude).
#' @examples
#' location_coordinates(cbind(1:3, 4:6))$coords
#' location_coordinates(data.frame(id = 1:2, y = c(5, 6), x = c(1, 2)))$coords
#' try(location_coordinates(data.frame(id = 1:2, a = 3:4, b = 5:6)))
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   pts <- sf::st_as_sf(data.frame(lon = c(-79, -78), lat = c(35, 36)),
#'                       coords = c("lon", "lat"), crs = 4326)
#'   str(location_coordinates(pts)[c("coords", "lonlat")])
#' }
#' @export
location_coordinates <- function(x, crs = NULL, arg = "locations", ...) {
  UseMethod("location_coordinates")
}

#' @rdname location_coordinates
#' @export
location_coordinates.default <- function(x, crs = NULL, arg = "locations", ...) {
  if (!is.matrix(x)) {
    stop(sprintf(paste("`%s` must be a matrix with at least 2 columns, a data frame with",
                       "columns x and y, or sf points; not %s."), arg, describe(x)),
         call. = FALSE)
  }
  list(coords = check_coordinates(x, arg, 2), crs = NULL, lonlat = FALSE)
}

#' @rdname location_coordinates
#' @export
location_coordinates.data.frame <- function(x, crs = NULL, arg = "locations", ...) {
  key <- tolower(names(x))
  pick <- function(choices) {
    hit <- which(key %in% choices)
    if (length(hit) > 1) {
      stop(sprintf("`%s` has more than one column for %s: %s.", arg, choices[1],
                   paste(names(x)[hit], collapse = ", ")), call. = FALSE)
    }
    hit
  }
  xy <- c(pick("x"), pick("y"))
  lonlat <- length(xy) < 2
  if (lonlat) xy <- c(pick(c("lon", "long", "longitude")), pick(c("lat", "latitude")))
  if (length(xy) < 2) {
    stop(sprintf(paste("`%s` must have columns named x and y (or lon and lat);",
                       "it has %s."), arg,
                 if (length(x)) paste(names(x), collapse = ", ") else "no columns"),
         call. = FALSE)
  }
  z <- if (lonlat) integer() else pick("z")
  cols <- as.matrix(x[c(xy, z)])
  list(coords = check_coordinates(cols, arg, 2), crs = NULL, lonlat = lonlat)
}

#' @rdname location_coordinates
#' @export
location_coordinates.sf <- function(x, crs = NULL, arg = "locations", ...) {
  location_coordinates(sf::st_geometry(x), crs = crs, arg = arg)
}

#' @rdname location_coordinates
#' @export
location_coordinates.sfc <- function(x, crs = NULL, arg = "locations", ...) {
  types <- as.character(sf::st_geometry_type(x))
  bad <- which(types != "POINT")
  if (length(bad)) {
    stop(sprintf("`%s` must hold POINT geometries; feature %d is a %s.", arg, bad[1],
                 types[bad[1]]), call. = FALSE)
  }
  empty <- which(sf::st_is_empty(x))
  if (length(empty)) {
    stop(sprintf("`%s` feature %d is an empty point.", arg, empty[1]), call. = FALSE)
  }
  own <- known_crs(sf::st_crs(x))
  if (!is.null(own) && !is.null(crs) && own != crs) {
    failed <- function(e) {
      stop(sprintf("`%s` could not be transformed from its CRS (%s) to the mesh's (%s): %s",
                   arg, crs_name(own), crs_name(crs), conditionMessage(e)), call. = FALSE)
    }
    x <- tryCatch(sf::st_transform(x, crs), error = failed, warning = failed)
    own <- crs
  }
  xy <- sf::st_coordinates(x)
  xy <- xy[, intersect(colnames(xy), c("X", "Y", "Z")), drop = FALSE]
  list(coords = check_coordinates(xy, arg, 2), crs = own,
       lonlat = !is.null(own) && crs_is_longlat(own))
}

# The locations as the mesh's routine needs them: the mesh's CRS (when both
# are known), as many columns as the mesh has, on a sphere unit directions
# (see sphere_locations()).
locations_for_mesh <- function(locations, mesh, arg = "locations") {
  sphere <- mesh$sphere
  target <- if (!is.null(sphere)) lonlat_crs() else mesh_crs(mesh)
  loc <- location_coordinates(locations, crs = target, arg = arg)
  if (!is.null(sphere)) return(sphere_locations(loc$coords, sphere, arg))
  coords <- loc$coords
  if (loc$lonlat && is.null(loc$crs) && !is.null(target) && !crs_is_longlat(target)) {
    pts <- sf::st_as_sf(as.data.frame(coords), coords = 1:2, crs = lonlat_crs())
    coords <- location_coordinates(pts, crs = target, arg = arg)$coords
  }
  d <- mesh_dim(mesh)
  if (ncol(coords) < d) {
    stop(sprintf("`%s` must have at least %d columns; it has %d.", arg, d, ncol(coords)),
         call. = FALSE)
  }
  coords[, seq_len(d), drop = FALSE]
}

# The mesh's CRS: element `crs`, an sf::st_crs() object; NULL when missing
# or unknown.
mesh_crs <- function(mesh) known_crs(mesh$crs)

known_crs <- function(crs) {
  if (is.null(crs) || !inherits(crs, "crs") || is.na(crs)) NULL else crs
}

# Whether a CRS is longitude/latitude (FALSE when unknown). sf asks PROJ for
# the CRS's parameters each time, which costs milliseconds; the answer depends
# only on the CRS object, so the last few objects asked about are remembered,
# each compared whole. Objects of another shape than sf's (input, wkt) are
# always asked afresh.
crs_is_longlat <- local({
  seen <- list()
  function(crs) {
    if (!identical(names(crs), c("input", "wkt"))) return(isTRUE(sf::st_is_longlat(crs)))
    for (s in seen) if (identical(s$crs, crs)) return(s$longlat)
    longlat <- isTRUE(sf::st_is_longlat(crs))
    seen <<- c(list(list(crs = crs, longlat = longlat)), utils::head(seen, 7))
    longlat
  }
})

lonlat_crs <- function() {
  if (requireNamespace("sf", quietly = TRUE)) sf::st_crs("OGC:CRS84") else NULL
}

crs_name <- function(crs) {
  name <- crs$Name
  if (is.null(name) || is.na(name)) crs$input else name
}
