#' Precision matrix of a barrier model
#'
#' Builds the sparse precision matrix of a Gaussian field that does not
#' correlate across barriers (land for a model of the sea, a river for a
#' model on land): the mesh covers the normal area and the barrier alike,
#' the field has the correlation range `range` in the normal area and
#' `range_fraction * range` in the barrier, so that correlation dies out
#' across a barrier instead of passing through it.
#'
#' With the triangles in two groups, k = 1 the normal area and k = 2 the
#' barrier, ranges r_1 = `range` and r_2 = `range_fraction * range`, C_k the
#' lumped (diagonal) mass matrix and G_k the stiffness matrix assembled from
#' the triangles of group k alone (see the `triangles` argument of
#' [fem_matrices()]) and C = C_1 + C_2:
#'
#' A = C + (r_1^2 / 8) G_1 + (r_2^2 / 8) G_2,
#'
#' Q = (1 / sigma^2) A D^-1 A, with D = (pi r_1^2 / 2) C_1 + (pi r_2^2 / 2) C_2.
#'
#' With several barrier groups (land, shallow water, a boundary that lets
#' some correlation through), each group k = 1, 2, ... has its own range
#' r_k = `range_fraction[k] * range` and its own C_k and G_k, and the sums
#' above run over all groups. A logical `barrier` is the two-group model,
#' `TRUE` being group 1.
#'
#' In the normal area, away from barriers and from the mesh boundary, the
#' field has the marginal standard deviation `sigma` and the practical range
#' `range` of [spde_precision()]; with `range_fraction = 1` (or no barrier
#' triangle at all) Q is that of `spde_precision(fem, range = range, sigma =
#' sigma)`, to rounding. Vertices that only barrier triangles touch remain
#' vertices of the model; vertices that no triangle uses have empty rows and
#' columns.
#'
#' Which triangles form the barrier: a mesh from [mesh_polygon()] built with
#' `barrier` polygons knows (its element `barrier`), and `barrier = NULL`
#' takes it; any other mesh, a sphere from [mesh_sphere()] included, needs
#' an explicit logical vector, e.g. from [barrier_triangles()] (the triangles
#' that lie mostly inside given polygons) or from a test of the triangle
#' centroids.
#'
#' @param mesh A `korvane_mesh`, planar or a surface (e.g. a sphere).
#' @param barrier A logical vector with one value per triangle, `TRUE` in
#'   the barrier (from [barrier_triangles()], say), or whole numbers: the
#'   group of each triangle, 0 in the normal area and 1, 2, ... for barrier
#'   groups with ranges of their own; `NULL` takes the mesh's own `barrier`
#'   element.
#' @param range Practical correlation range in the normal area (positive),
#'   in the units of the mesh.
#' @param sigma Marginal standard deviation (positive).
#' @param range_fraction The range in the barrier as a fraction of `range`:
#'   above 0, at most 1; one value per barrier group (group k takes the k-th)
#'   or one for all.
#' @return The precision matrix as a `dsCMatrix` (symmetric, upper triangle
#'   stored), n x n with n the number of mesh vertices. A mesh without
#'   barrier triangles gives the stationary model; a barrier that covers
#'   every triangle is an error.
#' @seealso [spde_precision()] for the stationary model, [mesh_polygon()] for
#'   meshes whose triangles know their group.
#' @examples
#' # a channel of water with a thin wall of land across its middle, open at the top
#' box <- cbind(c(0, 10, 10, 0), c(0, 0, 4, 4))
#' wall <- cbind(c(4.8, 5.2, 5.2, 4.8), c(-1, -1, 3, 3))
#' m <- mesh_polygon(box, barrier = wall, max_edge = 0.4)
#' table(m$barrier)
#' Q <- barrier_precision(m, range = 3, sigma = 1)
#' # correlation with a point left of the wall, just right of it and further up
#' a <- projection_matrix(m, rbind(c(4.5, 1), c(5.5, 1), c(4.5, 3.6)))
#' s <- as.matrix(a %*% Matrix::solve(Q, Matrix::t(a)))
#' stats::cov2cor(s)[1, ]
#' # the exact marginal standard deviations at the vertices: sigma = 1, raised
#' # towards the sides of the box, which this mesh does not extend beyond
#' summary(sqrt(gmrf_variances(Q)))
#' @export
barrier_precision <- function(mesh, barrier = NULL, range, sigma, range_fraction = 0.2) {
  check_mesh(mesh)
  group <- barrier_groups(mesh, barrier)
  p <- spde_parameters(range = range, sigma = sigma)
  n_groups <- max(0L, group)
  ok <- is.numeric(range_fraction) && is.null(dim(range_fraction)) &&
    length(range_fraction) %in% c(1L, max(1L, n_groups)) && !anyNA(range_fraction) &&
    all(range_fraction > 0 & range_fraction <= 1)
  if (!ok && n_groups <= 1) {
    stop("`range_fraction` must be a single number above 0 and at most 1.", call. = FALSE)
  }
  if (!ok) {
    stop(sprintf("`range_fraction` must hold numbers above 0 and at most 1, one per barrier group (%d) or one for all.",
                 n_groups), call. = FALSE)
  }
  # Q does not change when the mesh and the range are scaled alike: built in
  # the mesh's power-of-two unit, no area or squared range leaves the double range
  e <- unit_exponent(mesh$vertices)
  mesh$vertices <- to_unit_scale(mesh$vertices, e)
  fraction <- rep_len(as.double(range_fraction), max(1L, n_groups))
  r2 <- (times_pow2(p[["range"]], -e) * c(1, fraction))^2
  if (!all(is.finite(r2) & r2 > 0) || !is.finite(pi * r2[1] / 2)) {
    stop(sprintf("`range` (%s) is too far from the mesh's extent (about 2^%d) for the model in doubles.",
                 format(p[["range"]]), e), call. = FALSE)
  }
  pieces <- barrier_pieces(mesh, group)
  n <- nrow(mesh$vertices)
  a <- NULL
  d <- numeric(n)
  for (k in seq_along(pieces)) {
    piece <- pieces[[k]]
    if (is.null(piece)) next
    part <- piece$g1 * (r2[k] / 8) + Matrix::Diagonal(n, piece$c0)
    a <- if (is.null(a)) part else a + part
    d <- d + (pi * r2[k] / 2) * piece$c0
  }
  a <- methods::as(a, "CsparseMatrix")
  slots <- function(m) list(p = m@p, i = m@i, x = m@x)
  q <- cpp_fem_second_order(list(p = 0:n, i = seq_len(n) - 1L, x = d), slots(a), as.integer(n))$g2
  q$x <- q$x / p[["sigma"]]^2
  Matrix::forceSymmetric(csc_from_slots(q, n), uplo = "U")
}

# The group of each triangle, 0 for the normal area and 1, 2, ... for the
# barrier groups, from a logical vector (TRUE = group 1), whole numbers, or
# the mesh's own `barrier` element; some normal area is required.
barrier_groups <- function(mesh, barrier) {
  nt <- nrow(mesh$triangles)
  if (is.null(barrier)) {
    barrier <- mesh$barrier
    if (is.null(barrier)) {
      stop(paste0("`mesh` does not know its barrier triangles (build it with mesh_polygon(barrier = ...)); ",
                  "give `barrier`, a logical vector or barrier groups (0 = normal), one value per triangle."),
           call. = FALSE)
    }
  } else if (!(is.logical(barrier) || is.numeric(barrier)) || !is.null(dim(barrier))) {
    stop(sprintf("`barrier` must be a logical vector or barrier groups (0 = normal), one value per triangle, not %s.",
                 describe(barrier)), call. = FALSE)
  }
  if (length(barrier) != nt) {
    stop(sprintf("`barrier` must have one value per triangle (%d); it has %d.", nt, length(barrier)),
         call. = FALSE)
  }
  if (anyNA(barrier)) stop(sprintf("`barrier` is NA at position %d.", which(is.na(barrier))[1]), call. = FALSE)
  if (is.numeric(barrier)) {
    bad <- !is.finite(barrier) | barrier != round(barrier) | barrier < 0 | barrier > .Machine$integer.max
    if (any(bad)) {
      stop(sprintf("`barrier` position %d is not a group number (0 = normal, 1, 2, ... barrier groups).",
                   which(bad)[1]), call. = FALSE)
    }
  }
  group <- as.integer(barrier)
  if (nt > 0 && !any(group == 0L)) {
    stop("`barrier` marks every triangle; the model needs some normal area.", call. = FALSE)
  }
  group
}

# Per group (normal area first, then barrier groups 1, 2, ...): the lumped
# mass diagonal c0 and the stiffness g1 assembled from its triangles alone,
# or NULL for a group without triangles.
barrier_pieces <- function(mesh, group) {
  lapply(0:max(0L, group), function(k) {
    rows <- which(group == k)
    if (!length(rows)) return(NULL)
    fem <- fem_matrices(mesh, triangles = rows)
    list(c0 = Matrix::diag(fem$c0), g1 = fem$g1)
  })
}
