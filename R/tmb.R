#' SPDE matrices in the shapes TMB templates read
#'
#' Returns a mesh's SPDE matrices as the lists that TMB templates take as
#' data (`DATA_STRUCT`), so that a model written for TMB runs on a korvane
#' mesh without glue code. TMB's `MakeADFun()` turns every sparse matrix of
#' its data, in lists too, into the triplet form its C++ side reads
#' (`dgTMatrix`) and every number into a double, so the matrices are plain
#' `dgCMatrix` objects.
#'
#' * `"stationary"`: `M0`, `M1`, `M2`, the lumped mass c0, the stiffness g1
#'   and g2 = g1 c0^-1 g1 of [fem_matrices()], as TMB's `spde_t` structure
#'   reads them. Its precision kappa^4 M0 + 2 kappa^2 M1 + M2 is that of
#'   `spde_precision(fem, kappa = kappa, tau = 1)`.
#' * `"anisotropic"` (planar meshes): the pieces of TMB's `spde_aniso_t`
#'   structure: `n_s` vertices, `n_tri` triangles, their areas `Tri_Area`,
#'   the edge vectors `E0`, `E1`, `E2` (`n_tri` x 2; E0 = v3 - v2, E1 = v1 -
#'   v3, E2 = v2 - v1 for the corners v1, v2, v3 of each triangle), `TV` the
#'   corners' vertex numbers counted from 0, `G0` the lumped mass c0 and
#'   `G0_inv` its inverse (0 where c0 is 0: vertices no triangle uses).
#'   Triangles the assembly leaves out as degenerate are left out here too.
#'   The template's precision for H, kappa^4 G0 + 2 kappa^2 G1 + G1 G0_inv
#'   G1 with G1 the sum of E_i' adj(H) E_j / (4 area), is that of
#'   `spde_precision(fem_matrices(mesh, anisotropy = H), kappa = kappa, tau =
#'   1)`.
#' * `"barrier"`: `C0`, `C1`, `D0`, `D1`, `I` as templates of the barrier
#'   model (`spde_barrier_t`) read them, from the triangles of the normal
#'   area (0) and of the barrier (1): `D0` and `D1` the stiffness of each
#'   group, `C0` and `C1` three times the lumped mass of each group (the
#'   areas of its triangles around each vertex, which the template's factor
#'   3 expects) and `I` the lumped mass of the whole mesh. That template
#'   forms Q = A' diag(1 / (r_0^2 C0 + r_1^2 C1)) A 6 / pi with A = I + r_0^2
#'   / 8 D0 + r_1^2 / 8 D1; with these pieces it is the precision of
#'   [barrier_precision()] with `sigma = 1`, up to the template's value of
#'   pi: it writes 3.141592, so its precision is korvane's times pi /
#'   3.141592 (2e-7 larger). `I` is the lumped mass because korvane's barrier
#'   model uses it; a consistent mass there (as some helpers give) would
#'   make the two precisions differ by the discretisation error.
#'
#' Which to use: a template that declares its SPDE data with TMB's
#' `spde_t` takes `"stationary"`; one with `spde_aniso_t` (an estimated 2 x
#' 2 H, often with determinant 1 as [anisotropy_matrix()] builds it) takes
#' `"anisotropic"`; a template with `spde_barrier_t` takes `"barrier"`.
#' `vignette("tmb", package = "korvane")` fits both kinds of model.
#'
#' @param mesh A `korvane_mesh` (planar for `"anisotropic"`).
#' @param type Which list: `"stationary"`, `"anisotropic"` or `"barrier"`.
#' @param barrier For `"barrier"`: which triangles lie in the barrier, as for
#'   [barrier_precision()] (a logical vector, or groups 0 and 1); `NULL`
#'   takes the mesh's own `barrier` element. The template has two groups,
#'   so more barrier groups are an error.
#' @return A named list, as described above.
#' @seealso [fem_matrices()], [spde_precision()], [barrier_precision()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, max_edge = 0.5)
#' spde <- tmb_spde(m)
#' names(spde)
#' aniso <- tmb_spde(m, "anisotropic")
#' str(aniso[c("n_s", "n_tri")])
#' # the stationary precision as the template forms it, for kappa = 2
#' q <- 2^4 * spde$M0 + 2 * 2^2 * spde$M1 + spde$M2
#' all.equal(q, spde_precision(fem_matrices(m), kappa = 2, tau = 1))
#' @export
tmb_spde <- function(mesh, type = c("stationary", "anisotropic", "barrier"), barrier = NULL) {
  type <- match.arg(type)
  if (type == "stationary") {
    fem <- fem_matrices(mesh)
    return(list(M0 = fem$c0, M1 = fem$g1, M2 = fem$g2))
  }
  check_mesh(mesh)
  if (type == "anisotropic") return(tmb_anisotropic(mesh))
  group <- barrier_groups(mesh, barrier)
  if (max(0L, group) > 1L) {
    stop("The barrier template has one barrier group; `barrier` has groups up to ", max(group), ".",
         call. = FALSE)
  }
  pieces <- barrier_pieces(mesh, group)
  n <- nrow(mesh$vertices)
  empty <- list(c0 = numeric(n), g1 = Matrix::sparseMatrix(i = integer(), j = integer(), x = numeric(),
                                                           dims = c(n, n)))
  pieces <- lapply(1:2, function(k) if (k > length(pieces) || is.null(pieces[[k]])) empty else pieces[[k]])
  lumped <- fem_matrices(mesh)$c0
  list(C0 = 3 * pieces[[1]]$c0, C1 = 3 * pieces[[2]]$c0, D0 = pieces[[1]]$g1, D1 = pieces[[2]]$g1,
       I = lumped)
}

# The anisotropic template's pieces: edges, areas and vertex numbers of the
# triangles the assembly keeps, and the lumped mass with its inverse.
tmb_anisotropic <- function(mesh) {
  if (mesh_dim(mesh) != 2) stop("`type = \"anisotropic\"` needs a planar mesh.", call. = FALSE)
  v <- mesh$vertices
  n <- nrow(v)
  res <- cpp_fem_matrices_anisotropic_csc(v, mesh$triangles, unit_exponent(v), FALSE,
                                          matrix(c(1, 0, 1), 1))
  g0 <- csc_from_slots(res$c0, nrow = n)
  inverse <- g0
  inverse@x <- ifelse(g0@x > 0, 1 / g0@x, 0)
  tv <- mesh$triangles[res$kept, , drop = FALSE]
  corner <- function(k) v[tv[, k], , drop = FALSE]
  e0 <- corner(3) - corner(2)
  e1 <- corner(1) - corner(3)
  e2 <- corner(2) - corner(1)
  area <- abs(e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1]) / 2
  storage.mode(tv) <- "integer"
  list(n_s = n, n_tri = nrow(tv), Tri_Area = area, E0 = e0, E1 = e1, E2 = e2, TV = tv - 1L,
       G0 = g0, G0_inv = inverse)
}
