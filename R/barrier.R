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
#'   the barrier (from [barrier_triangles()], say); `NULL` takes the mesh's
#'   own `barrier` element.
#' @param range Practical correlation range in the normal area (positive),
#'   in the units of the mesh.
#' @param sigma Marginal standard deviation (positive).
#' @param range_fraction The range in the barrier as a fraction of `range`:
#'   above 0, at most 1.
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
  nt <- nrow(mesh$triangles)
  if (is.null(barrier)) {
    barrier <- mesh$barrier
    if (is.null(barrier)) {
      stop(paste0("`mesh` does not know its barrier triangles (build it with mesh_polygon(barrier = ...)); ",
                  "give `barrier`, a logical vector with one value per triangle."), call. = FALSE)
    }
  } else if (!is.logical(barrier) || !is.null(dim(barrier))) {
    stop(sprintf("`barrier` must be a logical vector with one value per triangle, not %s.",
                 describe(barrier)), call. = FALSE)
  }
  rows <- triangle_selection(barrier, nt, "barrier")
  p <- spde_parameters(range = range, sigma = sigma)
  if (!is.numeric(range_fraction) || length(range_fraction) != 1 || is.na(range_fraction) ||
      !(range_fraction > 0 && range_fraction <= 1)) {
    stop("`range_fraction` must be a single number above 0 and at most 1.", call. = FALSE)
  }
  if (nt > 0 && length(rows) == nt) {
    stop("`barrier` marks every triangle; the model needs some normal area.", call. = FALSE)
  }
  # Q does not change when the mesh and the range are scaled alike: built in
  # the mesh's power-of-two unit, no area or squared range leaves the double range
  k <- unit_exponent(mesh$vertices)
  mesh$vertices <- to_unit_scale(mesh$vertices, k)
  r2 <- (times_pow2(p[["range"]], -k) * c(1, range_fraction))^2
  if (!all(is.finite(r2) & r2 > 0) || !is.finite(pi * r2[1] / 2)) {
    stop(sprintf("`range` (%s) is too far from the mesh's extent (about 2^%d) for the model in doubles.",
                 format(p[["range"]]), k), call. = FALSE)
  }
  groups <- list(which(!barrier), rows)
  n <- nrow(mesh$vertices)
  a <- NULL
  d <- numeric(n)
  for (k in 1:2) {
    if (!length(groups[[k]])) next
    fem <- fem_matrices(mesh, triangles = groups[[k]])
    c0 <- Matrix::diag(fem$c0)
    part <- fem$g1 * (r2[k] / 8) + Matrix::Diagonal(n, c0)
    a <- if (is.null(a)) part else a + part
    d <- d + (pi * r2[k] / 2) * c0
  }
  a <- methods::as(a, "CsparseMatrix")
  slots <- function(m) list(p = m@p, i = m@i, x = m@x)
  q <- cpp_fem_second_order(list(p = 0:n, i = seq_len(n) - 1L, x = d), slots(a), as.integer(n))$g2
  q$x <- q$x / p[["sigma"]]^2
  Matrix::forceSymmetric(csc_from_slots(q, n), uplo = "U")
}
