#' Run the korvane demo
#'
#' Triangulates the sample domain (see [korvane_sample_domain()]) with its
#' lake as a hole and prints what came out.
#'
#' @return The mesh result list, invisibly.
#' @examples
#' korvane_demo()
#' @export
korvane_demo <- function() {
  d <- korvane_sample_domain()
  rings <- c(list(d$boundary), d$holes)
  points <- do.call(rbind, rings)
  offsets <- cumsum(c(0, vapply(rings, nrow, integer(1))))
  edges <- do.call(rbind, lapply(seq_along(rings), function(k) {
    idx <- offsets[k] + seq_len(nrow(rings[[k]]))
    cbind(idx, c(idx[-1], idx[1]))
  }))
  storage.mode(edges) <- "integer"
  dimnames(points) <- NULL
  dimnames(edges) <- NULL
  mesh <- .Call(`_korvane_cpp_triangulate`, points, edges, 0)
  cat("korvane demo: constrained Delaunay triangulation of the sample domain\n")
  cat(sprintf("  input points: %d (outer boundary %d, lake %d)\n",
              mesh$n_input_points, nrow(d$boundary), nrow(d$holes[[1]])))
  cat(sprintf("  vertices: %d, triangles: %d, edges: %d\n",
              mesh$n_vertices, mesh$n_triangles, mesh$n_edges))
  invisible(mesh)
}
