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
#' For a one-dimensional mesh from [mesh_1d()] the matrices are those of its
#' basis (degree 0, 1 or 2), n x n with n = `mesh$n`, with the mesh's
#' boundary rule applied: natural for `"free"`; for `"dirichlet"` the end
#' basis functions are left out (degree 1 and 2), or the end intervals are
#' tied to 0 at the ends in `g1` (degree 0); for `"cyclic"` the basis wraps
#' around, the last interval meeting the first. Linear elements give
#' `c1 = h/6 (2, 1; 1, 2)` and `g1 = 1/h (1, -1; -1, 1)` on each interval of
#' length h; quadratic B-splines are integrated exactly (three-point Gauss rule);
#' piecewise constants give c1 = diag(h) and a g1 that couples neighbouring
#' intervals by 1 / (distance between their midpoints). The list also holds
#' `dimension = 1`, which [spde_precision()] reads. `parallel` is not used.
#'
#' With `triangles`, c0, c1 and g1 are those of the selected triangles: over
#' a partition of the triangles they sum to the matrices of the whole mesh
#' (entries whose triangles all lie in one part bit for bit, others to
#' rounding), as the barrier model ([barrier_precision()]) needs. g2 is then
#' g1 c0^-1 g1 of the selection, with the inverse taken only where c0 is
#' positive (vertices outside the selection have empty rows and columns), so
#' it does not add up over a partition.
#'
#' @param mesh A `korvane_mesh`, or a `korvane_mesh_1d` from [mesh_1d()].
#' @param parallel Assemble planar matrices on worker threads (RcppParallel;
#'   the thread count follows `RcppParallel::setThreadOptions()`). The result
#'   is the same, bit for bit.
#' @param triangles Optional selection of triangles (a logical vector with
#'   one value per triangle, or triangle numbers): the matrices are then
#'   assembled from those triangles alone, with the same dimension.
#' @param anisotropy Optional anisotropy of a planar model: a symmetric
#'   positive-definite 2 x 2 matrix H, or one per triangle (a matrix with
#'   columns h11, h12, h22 and one row per triangle, or a 2 x 2 x n array),
#'   e.g. from [anisotropy_matrix()]. `g1` is then the stiffness of
#'   div(H grad), the sum over triangles of grad phi_i' H grad phi_j, and
#'   `g2` = g1 c0^-1 g1; c0 and c1 are unchanged. H = I gives the matrices of
#'   `anisotropy = NULL` bit for bit. See [spde_precision()] for the field
#'   this describes.
#' @return A list of `dgCMatrix` objects `c0`, `c1`, `g1`, `g2`, each n x n
#'   with n the number of mesh vertices (for a 1-D mesh: of basis functions,
#'   and `dimension = 1`). With `anisotropy`, also `anisotropy_det`, the
#'   determinant of H (`NA` when it differs between triangles), which
#'   [spde_precision()] reads.
#' @seealso [fem_matrices_weighted()], [fem_matrices_p2()], [spde_precision()],
#'   [mesh_1d()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 1)
#' fem <- fem_matrices(m)
#' sum(fem$c1) # the area of the region
#' fem_matrices(mesh_1d(c(0, 1, 3)))$c1
#' # the part of the mass matrix from the left half of the triangles
#' left <- fem_matrices(m, triangles = m$vertices[m$triangles[, 1], 1] < 5)
#' sum(left$c1)
#' # the stiffness of a field whose range is twice as long along 45 degrees
#' aniso <- fem_matrices(m, anisotropy = anisotropy_matrix(45, 2))
#' @export
fem_matrices <- function(mesh, parallel = FALSE, triangles = NULL, anisotropy = NULL) {
  planar <- !inherits(mesh, "korvane_mesh_1d") && is.matrix(mesh$vertices) && mesh_dim(mesh) == 2
  if (!is.null(anisotropy) && !planar) stop("`anisotropy` needs a planar mesh.", call. = FALSE)
  if (inherits(mesh, "korvane_mesh_1d")) {
    if (!is.null(triangles)) {
      stop("`triangles` selects triangles of planar and surface meshes; a 1-D mesh has none.", call. = FALSE)
    }
    return(fem_matrices_1d(mesh))
  }
  check_mesh(mesh)
  if (!is.logical(parallel) || length(parallel) != 1 || is.na(parallel)) {
    stop("`parallel` must be TRUE or FALSE.", call. = FALSE)
  }
  tri <- mesh$triangles
  h <- if (!is.null(anisotropy)) anisotropy_columns(anisotropy, nrow(tri))
  if (!is.null(triangles)) {
    rows <- triangle_selection(triangles, nrow(tri))
    tri <- tri[rows, , drop = FALSE]
    if (!is.null(h) && length(h$det) > 1) h <- list(h = h$h[rows, , drop = FALSE], det = h$det[rows])
  }
  n <- nrow(mesh$vertices)
  k <- unit_exponent(mesh$vertices)
  if (mesh_dim(mesh) == 3) {
    res <- cpp_fem_matrices_3d(to_unit_scale(mesh$vertices, k), tri)
    return(fem_from_triplets(res, 2L * k))
  }
  if (!is.null(h)) return(fem_anisotropic(mesh$vertices, tri, k, parallel, h))
  # the routine reads the vertices in units of 2^k itself: no scaled copy
  res <- cpp_fem_matrices_csc(mesh$vertices, tri, k, parallel)
  lapply(res[c("c0", "c1", "g1", "g2")], csc_from_slots, nrow = n)
}

# Triangle numbers, ascending, from a logical vector (one value per
# triangle) or from triangle numbers (each at most once).
triangle_selection <- function(x, n_triangles, arg = "triangles") {
  if (is.logical(x)) {
    if (length(x) != n_triangles) {
      stop(sprintf("`%s` must have one value per triangle (%d); it has %d.", arg, n_triangles,
                   length(x)), call. = FALSE)
    }
    if (anyNA(x)) stop(sprintf("`%s` is NA at position %d.", arg, which(is.na(x))[1]), call. = FALSE)
    return(which(x))
  }
  if (!is.numeric(x) || !is.null(dim(x))) {
    stop(sprintf("`%s` must be a logical vector or triangle numbers, not %s.", arg, describe(x)),
         call. = FALSE)
  }
  bad <- !is.finite(x) | x != round(x) | x < 1 | x > n_triangles
  if (any(bad)) {
    stop(sprintf("`%s` position %d holds no triangle number in 1..%d.", arg, which(bad)[1], n_triangles),
         call. = FALSE)
  }
  if (anyDuplicated(x)) {
    stop(sprintf("`%s` names triangle %d twice.", arg, x[anyDuplicated(x)]), call. = FALSE)
  }
  sort(as.integer(x))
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
  derived <- cpp_fem_second_order(slots(c1), slots(g1), as.integer(n))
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
  res <- cpp_fem_matrices_nonstationary(to_unit_scale(mesh$vertices, k),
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
#' In two dimensions this field approximates a Matérn field of smoothness
#' nu = alpha - d/2 = 1, so the model can be given by the quantities people
#' think in instead of `kappa` and `tau`:
#' * `range`, the practical correlation range (the distance at which the
#'   correlation has fallen to about 0.13): kappa = sqrt(8 nu) / range =
#'   sqrt(8) / range;
#' * `sigma`, the marginal standard deviation: sigma^2 = Gamma(nu) /
#'   (Gamma(nu + d/2) (4 pi)^(d/2) kappa^(2 nu) tau^2) = 1 / (4 pi kappa^2
#'   tau^2), so tau = 1 / (sqrt(4 pi) kappa sigma).
#'
#' In one dimension (a `fem` list from a [mesh_1d()] mesh, which carries
#' `dimension = 1`) the same SPDE gives a Matérn field of smoothness
#' nu = 3/2, so kappa = sqrt(12) / range and sigma^2 = Gamma(3/2) /
#' (Gamma(2) sqrt(4 pi) kappa^3 tau^2) = 1 / (4 kappa^3 tau^2), so
#' tau = 1 / (2 kappa^(3/2) sigma).
#'
#' Give `kappa` or `range`, and `tau` or `sigma`. When neither `tau` nor
#' `sigma` is given, `kappa` comes with `tau = 1` and `range` with
#' `sigma = 1`, the latter with a warning: tau = 1 at a range of 1e5 (metres,
#' say) would mean a marginal standard deviation near 1e4.
#' The marginal standard deviation holds away from the mesh boundary, where
#' the boundary conditions raise the variance (see [mesh_resolution]); on a
#' sphere it holds while the range is small next to the radius.
#' [spde_parameters()] converts between the two sets.
#'
#' With a `fem` from [fem_matrices()] given `anisotropy` = H, the field
#' solves (kappa^2 - div(H grad)) x = W / tau: a Matérn field of smoothness
#' 1 stretched and rotated, whose covariance at separation d is that of the
#' isotropic field at the distance sqrt(d' H^-1 d), with the variance
#' divided by sqrt(det(H)). So `range` is the practical range in that
#' distance: the range along a unit direction u is range / sqrt(u' H^-1 u),
#' `range * sqrt(ratio)` along the angle of [anisotropy_matrix()] and
#' `range / sqrt(ratio)` across it. `sigma` is the marginal standard
#' deviation whatever H (tau is divided by det(H)^(1/4); with one H per
#' triangle, their determinants must agree, as those of
#' [anisotropy_matrix()] do, or give `tau`).
#'
#' @param fem The result of [fem_matrices()] (for a planar, surface or 1-D
#'   mesh).
#' @param kappa Inverse range parameter (positive).
#' @param tau Precision scale (positive).
#' @param range Practical range (positive), in the units of the mesh.
#' @param sigma Marginal standard deviation (positive).
#' @param radius For the matrices of a mesh from [mesh_sphere()]: its
#'   radius, so that `sigma` is the exact marginal standard deviation of the
#'   field on that sphere (see [spde_parameters()]); `NULL` for the planar
#'   relation.
#' @return A symmetric sparse precision matrix (`dgCMatrix`).
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, d$holes, min_angle = 25, max_area = 0.1)
#' fem <- fem_matrices(m)
#' Q <- spde_precision(fem, kappa = 1, tau = 1)
#' dim(Q)
#' Q2 <- spde_precision(fem, range = 1.5, sigma = 2)
#' # the marginal variance away from the boundary is near sigma^2 = 4
#' a <- projection_matrix(m, rbind(c(2, 4.5), c(8, 5)))
#' gmrf_variances(Q2, a)
#' # in one dimension
#' q1 <- spde_precision(fem_matrices(mesh_1d(seq(0, 100, by = 2))), range = 20, sigma = 2)
#' gmrf_variances(q1)[26] # near 4 in the middle
#' @export
spde_precision <- function(fem, kappa = NULL, tau = NULL, range = NULL, sigma = NULL, radius = NULL) {
  if (!is.list(fem) || !all(c("c0", "g1", "g2") %in% names(fem))) {
    stop("`fem` must be the result of fem_matrices().", call. = FALSE)
  }
  p <- spde_parameters(kappa = kappa, tau = tau, range = range, sigma = sigma,
                       dimension = if (is.null(fem$dimension)) 2L else fem$dimension, radius = radius)
  # In units of 2^e near the range (kappa 2^-e near 1) the three terms are of
  # one size whatever the mesh's units: no kappa^4 overflows or underflows.
  # Scaling by powers of two is exact, so the sum is that of the plain formula.
  e <- nearest_exponent(p[["kappa"]])
  kappa <- times_pow2(p[["kappa"]], -e)
  scaled <- function(m, power) {
    if (power == 0L) return(m)
    if (!methods::.hasSlot(m, "x")) return(m * 2^power)
    m@x <- times_pow2(m@x, power)
    m
  }
  inner <- kappa^4 * fem$c0 + 2 * kappa^2 * scaled(fem$g1, -2L * e) + scaled(fem$g2, -4L * e)
  # sigma (given, or taken as 1 with a range) is the marginal standard
  # deviation whatever det(H) is
  sigma_taken <- !is.null(sigma) || (is.null(tau) && !is.null(range))
  tau <- p[["tau"]]
  if (sigma_taken) tau <- tau / anisotropy_tau_factor(fem$anisotropy_det)
  q <- methods::as(times_pow2(tau, 2L * e)^2 * inner, "generalMatrix")
  if (methods::.hasSlot(q, "x") && !all(is.finite(q@x))) {
    stop("The precision has entries beyond the range of doubles: `fem` and the parameters are too far apart in scale.",
         call. = FALSE)
  }
  q
}

#' SPDE parameters from range and standard deviation, and back
#'
#' Converts the practical range and the marginal standard deviation of a
#' Matérn field of smoothness 1 in two dimensions to the `kappa` and `tau`
#' of [spde_precision()] (kappa = sqrt(8) / range, tau = 1 / (sqrt(4 pi)
#' kappa sigma)), or back. With `dimension = 1` the field has smoothness
#' 3/2: kappa = sqrt(12) / range, tau = 1 / (2 kappa^(3/2) sigma).
#'
#' On a sphere of radius R (`radius`) the field's variance is the series
#' over spherical harmonics, sigma^2 = R^2 / (4 pi tau^2) sum over l >= 0
#' of (2l + 1) / (kappa^2 R^2 + l (l + 1))^2, which the finite-element
#' field on a mesh from [mesh_sphere()] approaches as the mesh is refined;
#' `tau` and `sigma` are converted with it (the terms summed to l = 1000,
#' the rest by the integral it approaches, 1 / (kappa^2 R^2 + 1000.5 *
#' 1001.5)). It tends to the planar relation as the range shrinks next to
#' the radius; the planar relation overstates the variance by 1.05% at a
#' range of half the radius and 4.4% at one radius.
#'
#' @param kappa,tau,range,sigma Give `kappa` or `range`, and `tau` or
#'   `sigma`: `kappa` and `tau` at least 0, `range` and `sigma` positive.
#'   When neither `tau` nor `sigma` is given, `kappa` comes with `tau = 1`
#'   and `range` with `sigma = 1` (with a warning that says so).
#' @param dimension 2 (planar and surface meshes) or 1 (meshes from
#'   [mesh_1d()]).
#' @param radius `NULL`, or the radius of a sphere (dimension 2): `sigma`
#'   and `tau` related by the exact series on that sphere.
#' @return A named numeric vector: `kappa`, `tau`, `range`, `sigma`.
#' @examples
#' spde_parameters(range = 100, sigma = 2)
#' spde_parameters(kappa = 1, tau = 1)
#' spde_parameters(range = 5, sigma = 1, dimension = 1)
#' # on the Earth (km), the exact tau for a range of 3000 km
#' spde_parameters(range = 3000, sigma = 1, radius = 6371)
#' @export
spde_parameters <- function(kappa = NULL, tau = NULL, range = NULL, sigma = NULL,
                            dimension = 2, radius = NULL) {
  positive <- function(x, arg) {
    if (!is.null(x) && !(is.numeric(x) && length(x) == 1 && isTRUE(x > 0 && is.finite(x)))) {
      stop(sprintf("`%s` must be a single positive finite number.", arg), call. = FALSE)
    }
    x
  }
  kappa <- check_number(kappa, "kappa", 0, allow_null = TRUE)
  tau <- check_number(tau, "tau", 0, allow_null = TRUE)
  range <- positive(range, "range")
  sigma <- positive(sigma, "sigma")
  if (is.null(kappa) == is.null(range)) {
    stop("Give `kappa` or `range`, and only one of them.", call. = FALSE)
  }
  if (!is.null(tau) && !is.null(sigma)) {
    stop("Give `tau` or `sigma`, not both.", call. = FALSE)
  }
  if (!is.null(sigma) && identical(kappa, 0)) {
    stop("`sigma` needs a positive `kappa`: with kappa = 0 the variance is infinite.", call. = FALSE)
  }
  if (!is.numeric(dimension) || length(dimension) != 1 || !isTRUE(dimension %in% 1:2)) {
    stop("`dimension` must be 1 or 2.", call. = FALSE)
  }
  # sqrt(8 nu) with nu = 2 - dimension / 2, and sigma tau as a function of kappa
  root <- if (dimension == 2) sqrt(8) else sqrt(12)
  if (!is.null(radius) && dimension != 2) stop("`radius` needs `dimension` = 2.", call. = FALSE)
  sigma_tau <- if (!is.null(radius)) sphere_sigma_tau(positive(radius, "radius")) else
    if (dimension == 2) function(k) sqrt(4 * pi) * k else function(k) 2 * k^1.5
  range_given <- !is.null(range)
  if (is.null(kappa)) kappa <- root / range
  if (is.null(range)) range <- root / kappa
  if (is.null(tau) && is.null(sigma) && range_given) {
    warning("Neither `sigma` nor `tau` given: taking sigma = 1, the marginal standard deviation.",
            call. = FALSE)
    sigma <- 1
  }
  if (is.null(tau)) tau <- if (is.null(sigma)) 1 else 1 / (sigma_tau(kappa) * sigma)
  if (is.null(sigma)) sigma <- 1 / (sigma_tau(kappa) * tau)
  c(kappa = kappa, tau = tau, range = range, sigma = sigma)
}

# sigma * tau as a function of kappa for the field on a sphere of radius R:
# the variance series over spherical harmonics, its terms summed to l = 1000
# and the rest taken as the integral of (2x + 1) / (a + x (x + 1))^2 from
# 1000.5, 1 / (a + 1000.5 * 1001.5), which the sum approaches to about 1e-13.
sphere_sigma_tau <- function(radius) {
  function(kappa) {
    a <- (kappa * radius)^2
    l <- 0:1000
    series <- sum((2 * l + 1) / (a + l * (l + 1))^2) + 1 / (a + 1000.5 * 1001.5)
    1 / (radius * sqrt(series / (4 * pi)))
  }
}
