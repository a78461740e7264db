#' One-dimensional meshes: time, depth, distance along a line, season
#'
#' Builds a mesh over an interval from its knots, with piecewise constant
#' (`degree = 0`), piecewise linear (`degree = 1`) or quadratic B-spline
#' (`degree = 2`) basis functions. [fem_matrices()] gives its mass and
#' stiffness matrices, [projection_matrix()] interpolates its basis at given
#' values, and [spacetime_precision()] and [spacetime_projection()] combine it
#' with a spatial mesh.
#'
#' The knots may be given in any order; they are sorted and repeated values
#' dropped. The basis functions, their number and their `nodes` (where each
#' one sits) are, for K distinct knots:
#' * degree 0: the indicator of each of the K - 1 intervals (the last one
#'   closed at both ends), its node the interval's midpoint;
#' * degree 1: the hat function of each knot, its node the knot;
#' * degree 2: the quadratic B-splines on the knots, with the end knots
#'   repeated three times (K + 1 functions, the first and last equal to 1 at
#'   the ends), their nodes the Greville points (the mean of the two inner
#'   knots of each).
#'
#' The boundary rule decides what happens at the two ends:
#' * `"free"`: nothing is imposed (natural boundary conditions);
#' * `"dirichlet"`: the field is zero at both ends. For degrees 1 and 2 the
#'   basis functions that do not vanish at an end (the first and the last)
#'   are removed, so K - 2 (degree 1) or K - 1 (degree 2) remain. For degree
#'   0 the intervals stay and the stiffness matrix gains the coupling of the
#'   first and last interval to a value 0 at the end (see [fem_matrices()]).
#' * `"cyclic"`: the last knot is the first one again, as for day of year or
#'   angle: the period is `max(knots) - min(knots)` (so give both ends, e.g.
#'   `knots = seq(0, 365, by = 5)` for a period of 365). The basis functions
#'   wrap around: K - 1 of them for every degree, the first knot's (degree 1)
#'   also covering the last knot.
#'
#' Times may be given as `Date` or `POSIXct`: the mesh then counts days
#' (`Date`) or seconds (`POSIXct`) since 1970-01-01 UTC, as [as.numeric()]
#' gives them, so `max_edge`-like spacings, ranges and the period of a cyclic
#' mesh are in days or seconds. [projection_matrix()] and
#' [spacetime_projection()] take times as numbers in that unit or as `Date`
#' or `POSIXct` values (converted: a date-time on a mesh of Dates is a
#' fraction of a day, a Date on a mesh of date-times its midnight UTC).
#'
#' @param knots Numeric vector of knots: at least two distinct finite values
#'   (three with `boundary = "dirichlet"` and `degree = 1`); or `Date` or
#'   `POSIXct` values.
#' @param boundary `"free"`, `"dirichlet"` or `"cyclic"`.
#' @param degree 0, 1 or 2.
#' @return A `korvane_mesh_1d`: a list with `knots` (sorted, distinct),
#'   `interval` (the first and last knot), `boundary`, `degree`, `period`
#'   (the interval's length when cyclic, else `NA`), `n` (the number of basis
#'   functions, i.e. of columns of its projection matrices) and `nodes` (one
#'   value per basis function), and `time_class` (`"Date"` or `"POSIXct"`
#'   when the knots were given so, else `NULL`).
#' @seealso [fem_matrices()], [projection_matrix()], [spacetime_precision()].
#' @examples
#' m <- mesh_1d(c(2000, 2005, 2001:2004))
#' m
#' summary(mesh_1d(seq(0, 365, by = 30.5), boundary = "cyclic", degree = 2))
#' plot(mesh_1d(c(0, 1, 3, 4, 7), degree = 2))
#' @export
mesh_1d <- function(knots, boundary = c("free", "dirichlet", "cyclic"), degree = 1) {
  boundary <- match_choice(boundary, "boundary", c("free", "dirichlet", "cyclic"))
  if (!is.numeric(degree) || length(degree) != 1 || !isTRUE(degree %in% 0:2)) {
    stop("`degree` must be 0, 1 or 2.", call. = FALSE)
  }
  degree <- as.integer(degree)
  knot_class <- time_class(knots)
  knots <- sort(unique(check_values(time_number(knots, knot_class), "knots")))
  needed <- if (boundary == "dirichlet" && degree == 1) 3 else 2
  if (length(knots) < needed) {
    stop(sprintf("`knots` must hold at least %s distinct values%s; it holds %d.",
                 c("two", "three")[needed - 1],
                 if (needed == 3) " for linear elements that vanish at both ends" else "",
                 length(knots)), call. = FALSE)
  }
  mesh <- list(knots = knots, interval = range(knots), boundary = boundary, degree = degree,
               period = if (boundary == "cyclic") knots[length(knots)] - knots[1] else NA_real_,
               time_class = knot_class)
  mesh$nodes <- basis_nodes(mesh)
  mesh$n <- length(mesh$nodes)
  structure(mesh, class = "korvane_mesh_1d")
}

# A single string among `choices` (the first when `x` is the default vector).
match_choice <- function(x, arg, choices) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1 || !x %in% choices) {
    stop(sprintf("`%s` must be one of %s.", arg,
                 paste0("\"", choices, "\"", collapse = ", ")), call. = FALSE)
  }
  x
}

# A numeric vector with every value finite; the message names the position.
check_values <- function(x, arg) {
  if (!is.numeric(x) || !is.null(dim(x)) && length(dim(x)) > 1 && min(dim(x)) > 1) {
    stop(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(x)), call. = FALSE)
  }
  bad <- which(!is.finite(x))
  if (length(bad)) {
    stop(sprintf("`%s` has a missing or non-finite value at position %d.", arg, bad[1]),
         call. = FALSE)
  }
  as.double(x)
}

# Dates and date-times as numbers: "Date" in days and "POSIXct" in seconds
# since 1970-01-01 UTC, as as.numeric() gives them; anything else NULL.
time_class <- function(x) {
  if (inherits(x, "Date")) "Date" else if (inherits(x, "POSIXct")) "POSIXct"
}
time_number <- function(x, class) {
  if (is.null(class)) x else as.numeric(x)
}

# Values on a 1-D mesh (`arg`): numbers as they are; Dates and date-times in
# the mesh's unit (days for a mesh on Dates, seconds for one on date-times).
# Dates on a mesh built from plain numbers are an error: their unit is not
# known.
mesh_values <- function(x, arg, mesh, mesh_arg = "mesh") {
  class <- time_class(x)
  if (!is.null(class) && is.null(mesh$time_class)) {
    stop(sprintf(paste0("`%s` holds %s values but `%s` was built from plain numbers: build it from %s ",
                        "values, or give as.numeric(%s) in the mesh's unit (a Date counts days, ",
                        "a date-time seconds)."),
                 arg, class, mesh_arg, class, arg), call. = FALSE)
  }
  x <- check_values(time_number(x, class), arg)
  if (is.null(class) || class == mesh$time_class) return(x)
  if (class == "Date") x * 86400 else x / 86400
}

check_mesh_1d <- function(mesh, arg = "mesh") {
  if (!inherits(mesh, "korvane_mesh_1d")) {
    stop(sprintf("`%s` must be a one-dimensional mesh from mesh_1d(), not %s.", arg,
                 describe(mesh)), call. = FALSE)
  }
  mesh
}

# The knot sequence of the B-splines of a mesh, two more at each end: the end
# knots repeated (free, dirichlet) or the knots continued periodically
# (cyclic). Interval j (knots[j] to knots[j + 1]) is [ext[j + 2], ext[j + 3]],
# where the basis functions j, j + 1 and j + 2 of the extended numbering are
# not zero.
extended_knots <- function(mesh) {
  t <- mesh$knots
  k <- length(t)
  if (mesh$boundary != "cyclic") return(c(t[1], t[1], t, t[k], t[k]))
  e <- seq(-1, k + 2) - 1 # offsets from the first knot, in knot steps
  t[e %% (k - 1) + 1] + mesh$period * (e %/% (k - 1))
}

# Where each basis function sits (see the help page).
basis_nodes <- function(mesh) {
  t <- mesh$knots
  k <- length(t)
  nodes <- switch(mesh$degree + 1,
    (t[-1] + t[-k]) / 2,
    t,
    {
      ext <- extended_knots(mesh)
      (ext[2:(k + 2)] + ext[3:(k + 3)]) / 2
    })
  if (mesh$boundary == "cyclic") {
    nodes <- nodes[seq_len(k - 1)]
    if (mesh$degree == 2) nodes <- t[1] + (nodes - t[1]) %% mesh$period
  } else if (mesh$boundary == "dirichlet" && mesh$degree > 0) {
    nodes <- nodes[-c(1, length(nodes))]
  }
  nodes
}

#' @export
print.korvane_mesh_1d <- function(x, ...) {
  degree <- c("piecewise constant", "piecewise linear", "quadratic B-spline")[x$degree + 1]
  cat(sprintf("korvane 1-D mesh: %d knots on [%s, %s], %s basis (%d functions), %s boundary%s\n",
              length(x$knots), format(x$interval[1]), format(x$interval[2]), degree, x$n,
              x$boundary, if (x$boundary == "cyclic") sprintf(" (period %s)", format(x$period))
              else ""))
  invisible(x)
}

#' @rdname mesh_1d
#' @param object,x A `korvane_mesh_1d`.
#' @param ... Unused (print, summary); passed to [graphics::plot()] (plot).
#' @export
summary.korvane_mesh_1d <- function(object, ...) {
  h <- diff(object$knots)
  structure(list(n_knots = length(object$knots), interval = object$interval,
                 boundary = object$boundary, degree = object$degree,
                 period = object$period, n_basis = object$n,
                 spacing = c(min = min(h), mean = mean(h), max = max(h))),
            class = "summary.korvane_mesh_1d")
}

#' @export
print.summary.korvane_mesh_1d <- function(x, ...) {
  cat("korvane 1-D mesh\n")
  cat(sprintf("  knots:           %d on [%s, %s]\n", x$n_knots, format(x$interval[1]),
              format(x$interval[2])))
  cat(sprintf("  knot spacing:    min %s, mean %s, max %s\n", format(x$spacing[["min"]]),
              format(x$spacing[["mean"]]), format(x$spacing[["max"]])))
  cat(sprintf("  degree:          %d\n", x$degree))
  cat(sprintf("  basis functions: %d\n", x$n_basis))
  cat(sprintf("  boundary:        %s%s\n", x$boundary,
              if (x$boundary == "cyclic") sprintf(" (period %s)", format(x$period)) else ""))
  invisible(x)
}

#' @rdname mesh_1d
#' @export
plot.korvane_mesh_1d <- function(x, ...) {
  grid <- seq(x$interval[1], x$interval[2], length.out = 401)
  grid <- sort(unique(c(grid, x$knots)))
  a <- as.matrix(projection_of(x, grid))
  graphics::matplot(grid, a, type = "l", lty = 1, col = grDevices::hcl.colors(max(1, x$n), "Dark 3"),
                    xlab = "", ylab = "basis function", ...)
  graphics::abline(v = x$knots, col = "grey70", lty = 3)
  graphics::rug(x$knots)
  invisible(x)
}
