#' Quadratic finite elements
#'
#' `p2_nodes()` adds one node at the midpoint of every distinct triangle
#' side, numbered after the corners in the order of `mesh$edges`, and lists
#' six node numbers per triangle: the three corners, then the midpoints of
#' the sides from corner 1 to 2, 2 to 3 and 3 to 1. `fem_matrices_p2()`
#' assembles the mass and stiffness matrices of the quadratic elements on
#' these nodes.
#'
#' @param mesh A planar `korvane_mesh`.
#' @return `p2_nodes()`: a list with `nodes` (coordinates, corners first) and
#'   `triangles` (six columns). `fem_matrices_p2()`: the same two elements and
#'   the `dgCMatrix` objects `c1` (mass) and `g1` (stiffness), with one row
#'   and column per node.
#' @examples
#' m <- mesh_points(cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)))
#' p2 <- fem_matrices_p2(m)
#' nrow(p2$nodes) # 4 corners and 5 midpoints
#' sum(p2$c1)     # the area
#' @export
p2_nodes <- function(mesh) {
  check_mesh(mesh)
  if (mesh_dim(mesh) != 2) stop("`mesh` must be a planar mesh.", call. = FALSE)
  v <- mesh$vertices
  t <- mesh$triangles
  e <- mesh$edges
  nv <- nrow(v)
  key <- function(a, b) pmin(a, b) * (nv + 1) + pmax(a, b)
  edge_key <- key(e[, 1], e[, 2])
  mid <- function(a, b) nv + match(key(t[, a], t[, b]), edge_key)
  nodes <- rbind(v, (v[e[, 1], , drop = FALSE] + v[e[, 2], , drop = FALSE]) / 2)
  tri6 <- cbind(t, mid(1, 2), mid(2, 3), mid(3, 1))
  storage.mode(tri6) <- "integer"
  list(nodes = nodes, triangles = tri6)
}

#' @rdname p2_nodes
#' @export
fem_matrices_p2 <- function(mesh) {
  p2 <- p2_nodes(mesh)
  k <- unit_exponent(mesh$vertices)
  res <- cpp_fem_matrices_p2(to_unit_scale(p2$nodes, k), p2$triangles)
  c1 <- triplets_to_sparse(res$C_i, res$C_j, res$C_x, res$n, res$n)
  c1@x <- times_pow2(c1@x, 2L * k)
  c(p2, list(c1 = c1, g1 = triplets_to_sparse(res$G_i, res$G_j, res$G_x, res$n, res$n)))
}
