#' Finite-element matrices of linear elements
#'
#' Assembles the mass and stiffness matrices of continuous piecewise-linear
#' elements on a mesh: in the plane for planar meshes, on the surface (with
#' the Laplace-Beltrami stiffness) for meshes from [mesh_surface()].
#'
#' The names are those used for SPDE models: `c1` is the consistent mass
#' matrix C, `c0` the lumped (diagonal) mass matrix whose diagonal holds the
#' row sums of C, `g1` the stiffness matrix G and `g2` = G C0^-1 G, the
#' second-order stiffness. Vertices that no triangle uses have empty rows and
#' columns throughout.
#'
#' The matrices do not depend on the units of the coordinates: a mesh scaled
#' by a power of two gives c0 and c1 scaled by its square, g2 by its inverse
#' square and the same g1, exactly. Triangles are left out when their area is
#' below 1e-15 times the square of the power of two just below the mesh's
#' extent.
#'
#' @param mesh A `korvane_mesh`.
#' @param parallel Assemble planar matrices on worker threads (RcppParallel;
#'   the thread count follows `RcppParallel::setThreadOptions()`). The result
#'   is the same, bit for bit.
#' @return A list of `dgCMatrix` objects `c0`, `c1`, `g1`, `g2`, each n x n
#'   with n the number of mesh vertices.
#' @seealso [fem_matrices_weighted()], [fem_matrices_p2()], [spde_precision()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 1)
#' fem <- fem_matrices(m)
#' sum(fem$c1) # the area of the region
#' @export
fem_matrices <- function(mesh, parallel = FALSE) {
  check_mesh(mesh)
  if (!is.logical(parallel) || length(parallel) != 1 || is.na(parallel)) {
    stop("`parallel` must be TRUE or FALSE.", call. = FALSE)
  }
  n <- nrow(mesh$vertices)
  k <- unit_exponent(mesh$vertices)
  vertices <- to_unit_scale(mesh$vertices, k)
  if (mesh_dim(mesh) == 3) {
    res <- .Call(`_korvane_cpp_fem_matrices_3d`, vertices, mesh$triangles)
    return(fem_from_triplets(res, 2L * k))
  }
  res <- .Call(`_korvane_cpp_fem_matrices_csc`, vertices, mesh$triangles, 2L * k, parallel)
  lapply(res[c("c0", "c1", "g1", "g2")], csc_from_slots, nrow = n)
}

# c0, c1, g1 and g2 from the triplets of a routine that assembled in units of
# 2^(area_exponent / 2): mass values are scaled back before c0 and g2 are
# derived from them.
fem_from_triplets <- function(res, area_exponent = 0L) {
  n <- res$n
  c1 <- triplets_to_sparse(res$C_i, res$C_j, res$C_x, n, n)
  c1@x <- times_pow2(c1@x, area_exponent)
  g1 <- triplets_to_sparse(res$G_i, res$G_j, res$G_x, n, n)
  slots <- function(m) list(p = m@p, i = m@i, x = m@x)
  derived <- .Call(`_korvane_cpp_fem_second_order`, slots(c1), slots(g1), as.integer(n))
  list(c0 = csc_from_slots(derived$c0, n), c1 = c1, g1 = g1,
       g2 = csc_from_slots(derived$g2, n))
}

#' Finite-element matrices weighted by two fields
#'
#' Assembles linear-element matrices whose parameters vary over space: on
#' each triangle the mean of the squared vertex values of `kappa` scales the
#' mass matrix (`ck`) and the stiffness matrix (`gk`), and the mean of the
#' squared values of `tau` scales a second mass matrix (`ct`).
#'
#' @param mesh A planar `korvane_mesh`.
#' @param kappa,tau Numeric vectors with one value per mesh vertex, or a
#'   single value for all.
#' @return A list of `dgCMatrix` objects `ck`, `gk`, `ct`.
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_area = 1)
#' w <- fem_matrices_weighted(m, kappa = 1 + m$vertices[, 1] / 10, tau = 1)
#' w$gk[1:3, 1:3]
#' @export
fem_matrices_weighted <- function(mesh, kappa, tau) {
  check_mesh(mesh)
  if (mesh_dim(mesh) != 2) stop("`mesh` must be a planar mesh.", call. = FALSE)
  n <- nrow(mesh$vertices)
  kappa <- check_field(kappa, "kappa", n)
  tau <- check_field(tau, "tau", n)
  k <- unit_exponent(mesh$vertices)
  res <- .Call(`_korvane_cpp_fem_matrices_nonstationary`, to_unit_scale(mesh$vertices, k),
               mesh$triangles, kappa, tau)
  m <- triplets_to_sparse(res$Ck_i, res$Ck_j, list(res$Ck_x, res$Gk_x, res$Ct_x), res$n, res$n)
  m[[1]]@x <- times_pow2(m[[1]]@x, 2L * k)
  m[[3]]@x <- times_pow2(m[[3]]@x, 2L * k)
  list(ck = m[[1]], gk = m[[2]], ct = m[[3]])
}

#' Precision matrix of an SPDE model
#'
#' Builds the sparse precision matrix of the Gaussian field that solves
#' (kappa^2 - Laplacian) x = W / tau with alpha = 2:
#' Q = tau^2 (kappa^4 C0 + 2 kappa^2 G1 + G2).
#'
#' @param fem The result of [fem_matrices()].
#' @param kappa Inverse range parameter (positive).
#' @param tau Precision scale (positive).
#' @return A symmetric sparse precision matrix (`dgCMatrix`).
#' @examples
#' d <- korvane_sample_domain()
#' fem <- fem_matrices(mesh_polygon(d$boundary, d$holes, max_area = 1))
#' Q <- spde_precision(fem, kappa = 1, tau = 1)
#' dim(Q)
#' @export
spde_precision <- function(fem, kappa, tau = 1) {
  if (!is.list(fem) || !all(c("c0", "g1", "g2") %in% names(fem))) {
    stop("`fem` must be the result of fem_matrices().", call. = FALSE)
  }
  kappa <- check_number(kappa, "kappa", 0)
  tau <- check_number(tau, "tau", 0)
  q <- tau^2 * (kappa^4 * fem$c0 + 2 * kappa^2 * fem$g1 + fem$g2)
  methods::as(q, "generalMatrix")
}
