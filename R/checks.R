# Input checks run before any native call, so that users get messages that
# name their argument instead of a failure deep inside the library.

check_coordinates <- function(x, arg, ncol_min, ncol_max = Inf) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.matrix(x)) {
    stop(sprintf("`%s` must be a matrix with %s columns, not %s.", arg,
                 columns_wanted(ncol_min, ncol_max), describe(x)), call. = FALSE)
  }
  if (!is.numeric(x)) {
    stop(sprintf("`%s` must be numeric, not %s.", arg, typeof(x)), call. = FALSE)
  }
  if (ncol(x) < ncol_min || ncol(x) > ncol_max) {
    stop(sprintf("`%s` must have %s columns; it has %d.", arg,
                 columns_wanted(ncol_min, ncol_max), ncol(x)), call. = FALSE)
  }
  if (!all(is.finite(x))) {
    row <- min(which(!is.finite(x), arr.ind = TRUE)[, 1])
    stop(sprintf("`%s` has a missing or non-finite value in row %d.", arg, row),
         call. = FALSE)
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  if (!is.null(dimnames(x))) dimnames(x) <- NULL
  x
}

check_vertex_numbers <- function(x, arg, ncol_wanted, n_vertices, allow_null = FALSE) {
  if (is.null(x) && allow_null) return(NULL)
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.matrix(x) || !is.numeric(x)) {
    stop(sprintf("`%s` must be a numeric matrix of vertex numbers with %d columns, not %s.",
                 arg, ncol_wanted, describe(x)), call. = FALSE)
  }
  if (ncol(x) != ncol_wanted) {
    stop(sprintf("`%s` must have %d columns; it has %d.", arg, ncol_wanted, ncol(x)),
         call. = FALSE)
  }
  # The full test only when a quick one fails: meshes can be large. min() and
  # max() are NA or NaN when x holds one, so no separate pass looks for them.
  quick_ok <- !length(x) || isTRUE(min(x) >= 1 && max(x) <= n_vertices) &&
    (is.integer(x) || all(x == round(x)))
  bad <- if (quick_ok) FALSE else !is.finite(x) | x != round(x) | x < 1 | x > n_vertices
  if (any(bad)) {
    row <- min(which(bad, arr.ind = TRUE)[, 1])
    stop(sprintf("`%s` row %d holds a vertex number outside 1..%d (or not a whole number).",
                 arg, row, n_vertices), call. = FALSE)
  }
  storage.mode(x) <- "integer"
  dimnames(x) <- NULL
  x
}

check_number <- function(x, arg, min = -Inf, allow_null = FALSE, integer = FALSE) {
  if (is.null(x) && allow_null) return(NULL)
  if (!is.numeric(x) || length(x) != 1 || !is.finite(x) || x < min) {
    stop(sprintf("`%s` must be a single %s number%s.", arg,
                 if (integer) "whole" else "finite",
                 if (is.finite(min)) sprintf(" of at least %s", format(min)) else ""),
         call. = FALSE)
  }
  if (integer && (x != round(x) || x > .Machine$integer.max)) {
    stop(sprintf("`%s` must be a whole number no larger than %d.", arg,
                 .Machine$integer.max), call. = FALSE)
  }
  x
}

check_field <- function(x, arg, n) {
  if (!is.numeric(x) || !is.null(dim(x)) && length(dim(x)) > 1 && min(dim(x)) > 1) {
    stop(sprintf("`%s` must be a numeric vector, not %s.", arg, describe(x)), call. = FALSE)
  }
  if (length(x) == 1) x <- rep(x, n)
  if (length(x) != n) {
    stop(sprintf("`%s` must have one value per mesh vertex (%d) or a single value; it has %d.",
                 arg, n, length(x)), call. = FALSE)
  }
  if (any(!is.finite(x))) {
    stop(sprintf("`%s` has a missing or non-finite value at position %d.", arg,
                 which(!is.finite(x))[1]), call. = FALSE)
  }
  as.double(x)
}

# Also checks the vertex numbers, so that every native routine gets the same
# valid input whichever path (serial or parallel) a function takes.
check_mesh <- function(mesh, arg = "mesh") {
  if (!inherits(mesh, "korvane_mesh")) {
    stop(sprintf("`%s` must be a korvane mesh (from mesh_points(), mesh_polygon() or mesh_surface()), not %s.",
                 arg, describe(mesh)), call. = FALSE)
  }
  if (!is.matrix(mesh$vertices) || !is.numeric(mesh$vertices)) {
    stop(sprintf("`%s$vertices` must be a numeric matrix, not %s.", arg,
                 describe(mesh$vertices)), call. = FALSE)
  }
  check_vertex_numbers(mesh$triangles, paste0(arg, "$triangles"), 3, nrow(mesh$vertices))
  mesh
}

columns_wanted <- function(lo, hi) {
  if (lo == hi) as.character(lo) else if (is.finite(hi)) sprintf("%d to %d", lo, hi)
  else sprintf("at least %d", lo)
}

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.matrix(x)) {
    type <- typeof(x)
    return(sprintf("%s %s matrix", if (grepl("^[aeiou]", type)) "an" else "a", type))
  }
  sprintf("an object of class %s", paste(class(x), collapse = "/"))
}
