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
#' @param mesh A `korvane_mesh`.
#' @param parallel Assemble planar matrices on worker threads (RcppParallel;
#'   the thread count follows `RcppParallel::setThreadOptions()`). The result
#'   is the same up to the order in which entries are summed.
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
  res <- if (mesh_dim(mesh) == 3) {
    .Call(`_korvane_cpp_fem_matrices_3d`, mesh$vertices, mesh$triangles)
  } else if (parallel) {
    .Call(`_korvane_cpp_fem_matrices_parallel`, mesh$vertices, mesh$triangles)
  } else {
    .Call(`_korvane_cpp_fem_matrices`, mesh$vertices, mesh$triangles)
  }
  fem_from_triplets(res)
}

fem_from_triplets <- function(res) {
  n <- res$n
  c1 <- triplets_to_sparse(res$C_i, res$C_j, res$C_x, n, n)
  g1 <- triplets_to_sparse(res$G_i, res$G_j, res$G_x, n, n)
  lumped <- Matrix::rowSums(c1)
  c0 <- Matrix::sparseMatrix(i = seq_len(n), j = seq_len(n), x = lumped,
                             dims = c(n, n), repr = "C")
  inv <- ifelse(lumped > 0, 1 / lumped, 0)
  g2 <- Matrix::crossprod(g1, Matrix::Diagonal(n, inv) %*% g1)
  list(c0 = c0, c1 = c1, g1 = g1, g2 = methods::as(g2, "generalMatrix"))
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
  res <- .Call(`_korvane_cpp_fem_matrices_nonstationary`, mesh$vertices, mesh$triangles,
               kappa, tau)
  list(
    ck = triplets_to_sparse(res$Ck_i, res$Ck_j, res$Ck_x, res$n, res$n),
    gk = triplets_to_sparse(res$Gk_i, res$Gk_j, res$Gk_x, res$n, res$n),
    ct = triplets_to_sparse(res$Ct_i, res$Ct_j, res$Ct_x, res$n, res$n)
  )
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
