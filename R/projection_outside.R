#' Projection matrices that remember which locations fell outside
#'
#' [projection_matrix()] returns a `korvane_projection`: a `dgCMatrix` (it
#' works wherever one does) with one more slot, `outside`, a logical vector
#' with one value per row, `TRUE` for the locations that lay outside the
#' mesh and got their nearest vertex. Subsetting rows with `A[i, ]` (or
#' `A[i, j]`, `head(A)`) keeps the flags of the rows kept. Read them with
#' `outside_locations(A)` (or `A@outside`, or `attr(A, "outside")`).
#' Operations that make a new matrix, such as products, sums, `t(A)` or
#' `rbind()`, give a plain `dgCMatrix`: keep the flags as a vector before
#' them when they are needed. `A %*% x` takes a one-dimensional array `x`
#' (from `array()`, `table()` or `tapply()`) as the plain vector it holds.
#'
#' @param a A projection matrix from [projection_matrix()].
#' @return `outside_locations()`: the logical vector of flags.
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 1)
#' A <- projection_matrix(m, rbind(c(2, 2), c(5, 4.5), c(20, 20)))
#' outside_locations(A)
#' outside_locations(A[2:3, ])
#' @name korvane_projection-class
#' @aliases korvane_projection
#' @aliases [,korvane_projection,index,index,logical-method
#' @aliases [,korvane_projection,index,index,missing-method
#' @aliases [,korvane_projection,index,missing,logical-method
#' @aliases [,korvane_projection,index,missing,missing-method
#' @aliases [,korvane_projection,missing,index,logical-method
#' @aliases [,korvane_projection,missing,index,missing-method
#' @aliases [,korvane_projection,missing,missing,logical-method
#' @aliases [,korvane_projection,missing,missing,missing-method
#' @aliases %*%,korvane_projection,array-method
#' @aliases %*%,array,korvane_projection-method
#' @exportClass korvane_projection
#' @importClassesFrom Matrix dgCMatrix index
#' @exportMethod [
#' @exportMethod %*%
methods::setClass("korvane_projection", contains = "dgCMatrix",
                  slots = c(outside = "logical"),
                  validity = function(object) {
                    if (length(object@outside) != nrow(object)) {
                      "`outside` must have one value per row"
                    } else TRUE
                  })

#' @rdname korvane_projection-class
#' @export
outside_locations <- function(a) {
  if (!methods::is(a, "korvane_projection")) {
    stop(sprintf("`a` must be a projection matrix from projection_matrix(), not %s.",
                 describe(a)), call. = FALSE)
  }
  a@outside
}

# A plain dgCMatrix (as the native routines and csc_matrix() build them valid)
# becomes a projection by its attributes, as in csc_matrix(): new() would
# check every entry of the matrix again, a tenth of a space-time projection's
# time.
new_projection <- function(a, outside) {
  if (!identical(class(a), structure("dgCMatrix", package = "Matrix"))) {
    return(methods::new("korvane_projection", a, outside = outside))
  }
  if (length(outside) != nrow(a)) stop("`outside` must have one value per row", call. = FALSE)
  attr(a, "outside") <- outside
  attr(a, "class") <- structure("korvane_projection", package = "korvane")
  a
}

# Row subsetting keeps the rows' flags. Matrix's own methods do the work;
# these only carry the flags along. They are set for each signature that
# Matrix's methods use, since a method for "ANY" index would lose to them.
subset_projection <- function(x, i, j, ..., drop = TRUE) {
  out <- methods::callNextMethod()
  n_index <- nargs() - if (missing(drop)) 0 else 1 # 2 for x[i], 3 for x[i, j]
  if (n_index < 3 || !methods::is(out, "dgCMatrix")) return(out)
  rows <- seq_len(nrow(x))
  if (!missing(i)) {
    names(rows) <- rownames(x)
    rows <- unname(rows[i])
  }
  if (length(rows) != nrow(out)) return(methods::as(out, "dgCMatrix"))
  new_projection(methods::as(out, "dgCMatrix"), x@outside[rows])
}

for (i_class in c("index", "missing")) {
  for (j_class in c("index", "missing")) {
    for (drop_class in c("logical", "missing")) {
      methods::setMethod("[", methods::signature(x = "korvane_projection", i = i_class,
                                                 j = j_class, drop = drop_class),
                         subset_projection)
    }
  }
}
rm(i_class, j_class, drop_class)

# Matrix multiplies a dgCMatrix by vectors and matrices but stops at a
# one-dimensional array: such an array is multiplied as the plain vector it
# holds. Everything else goes to Matrix's own product of the dgCMatrix (a
# matrix is an array too, so this method sees those as well).
multiply_projection <- function(x, y) {
  plain <- function(a) {
    if (is.array(a) && length(dim(a)) == 1L) return(as.vector(a))
    if (methods::is(a, "korvane_projection")) return(methods::as(a, "dgCMatrix"))
    a
  }
  plain(x) %*% plain(y)
}

methods::setMethod("%*%", methods::signature(x = "korvane_projection", y = "array"), multiply_projection)
methods::setMethod("%*%", methods::signature(x = "array", y = "korvane_projection"), multiply_projection)
