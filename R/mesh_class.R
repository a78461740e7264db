# The korvane_mesh object: its constructor, print and summary.

new_mesh <- function(vertices, triangles, edges, constraints, n_input_points, n_steiner,
                     region = NULL, sharp = NULL, crs = NULL, ...) {
  nt <- nrow(triangles)
  mesh <- c(list(vertices = vertices, triangles = triangles, edges = edges,
                 constraints = constraints, n_input_points = as.integer(n_input_points),
                 n_steiner = as.integer(n_steiner),
                 region = if (is.null(region)) rep(1L, nt) else region,
                 sharp = if (is.null(sharp)) rep(FALSE, nt) else sharp),
            list(...), list(crs = crs))
  class(mesh) <- "korvane_mesh"
  mesh
}

mesh_dim <- function(mesh) ncol(mesh$vertices)

# Input points kept as mesh vertices, merged into another input point, and
# left outside the mesh.
input_counts <- function(mesh) {
  iv <- mesh$input_vertex
  if (is.null(iv)) {
    return(c(kept = mesh$n_input_points, merged = 0L, outside = 0L))
  }
  kept <- length(unique(iv[!is.na(iv)]))
  outside <- sum(is.na(iv))
  c(kept = kept, merged = length(iv) - kept - outside, outside = outside)
}

#' @export
print.korvane_mesh <- function(x, ...) {
  kind <- if (mesh_dim(x) == 3) "surface mesh in space" else "planar mesh"
  cat(sprintf("<korvane %s: %d vertices, %d triangles, %d edges>\n", kind,
              nrow(x$vertices), nrow(x$triangles), nrow(x$edges)))
  if (x$n_steiner > 0) cat(sprintf("  %d Steiner points added by refinement\n", x$n_steiner))
  n_ext <- sum(x$region == 2L)
  if (n_ext > 0) cat(sprintf("  %d triangles in the outer extension\n", n_ext))
  n_barrier <- sum(x$barrier)
  if (n_barrier > 0) cat(sprintf("  %d triangles in barriers\n", n_barrier))
  invisible(x)
}

#' Summarise a mesh
#'
#' Counts, shape and size of the triangles, measured against the bounds the
#' mesh was built with. Triangles flagged `sharp` (left below `min_angle` at
#' input corners sharper than `min_angle`, or at input features too small to
#' split) are counted apart, and the smallest angle away from them is given.
#' Largest areas and longest sides are given for the region and the outer
#' extension separately, since each has its own bounds.
#'
#' Input points that merging (`cutoff`, repeated points) joined to another
#' are counted apart from those kept as vertices, and so are input points
#' left outside the region, so that the vertex counts add up.
#'
#' @param object A `korvane_mesh`.
#' @param range Optional practical range of the model: adds the advice of
#'   [mesh_check()].
#' @param ... Unused.
#' @return An object of class `summary.korvane_mesh`: a list with the counts,
#'   the smallest angle (degrees) over all triangles (`min_angle`) and away
#'   from sharp corners (`min_angle_unflagged`), the number of sharp
#'   triangles (`n_sharp`), the range of triangle areas, the total area, a
#'   data frame `parts` (per part, region and extension: triangles, area,
#'   largest area, longest side), the `bounds` and the bounds not met
#'   (`unmet`), the number of input points put on a ring or line within the
#'   size floor (`n_put_on_segment`, see [mesh_polygon()]), the bounding box,
#'   the counts of input points kept as vertices, merged and outside
#'   (`n_kept`, `n_merged`, `n_outside`), the number of triangles flagged
#'   `barrier` and their area (`n_barrier`, `barrier_area`; see
#'   [mesh_polygon()]), and with `range` the [mesh_check()] result (`check`).
#' @examples
#' d <- korvane_sample_domain()
#' summary(mesh_polygon(d$boundary, d$holes))
#' @export
summary.korvane_mesh <- function(object, range = NULL, ...) {
  shapes <- triangle_shapes(object)
  counts <- input_counts(object)
  v <- object$vertices
  bbox <- if (nrow(v)) apply(v, 2, base::range) else matrix(NA_real_, 2, ncol(v))
  dimnames(bbox) <- list(c("min", "max"), c("x", "y", "z")[seq_len(ncol(v))])
  sharp <- object$sharp %||% rep(FALSE, nrow(object$triangles))
  region <- object$region %||% rep(1L, nrow(object$triangles))
  smallest <- function(x) if (length(x)) min(x) else NA_real_
  largest <- function(x) if (length(x)) max(x) else NA_real_
  parts <- data.frame(
    part = c("region", "extension"),
    triangles = c(sum(region == 1L), sum(region == 2L)),
    area = c(sum(shapes$area[region == 1L]), sum(shapes$area[region == 2L])),
    largest_area = c(largest(shapes$area[region == 1L]), largest(shapes$area[region == 2L])),
    longest_edge = c(largest(shapes$max_side[region == 1L]), largest(shapes$max_side[region == 2L])),
    stringsAsFactors = FALSE
  )
  structure(
    list(
      dim = ncol(v),
      n_vertices = nrow(v), n_triangles = nrow(object$triangles),
      n_edges = nrow(object$edges), n_input_points = object$n_input_points,
      n_steiner = object$n_steiner,
      min_angle = smallest(shapes$min_angle),
      min_angle_unflagged = smallest(shapes$min_angle[!sharp]),
      n_sharp = sum(sharp),
      n_barrier = sum(object$barrier), barrier_area = sum(shapes$area[object$barrier]),
      area_range = if (length(shapes$area)) range(shapes$area) else c(NA_real_, NA_real_),
      total_area = sum(shapes$area),
      parts = parts,
      bounds = object$bounds,
      unmet = object$unmet %||% character(),
      budget_exhausted = isTRUE(object$budget_exhausted),
      n_put_on_segment = object$n_put_on_segment %||% 0L,
      bbox = bbox,
      n_kept = counts[["kept"]], n_merged = counts[["merged"]], n_outside = counts[["outside"]],
      check = if (!is.null(range)) mesh_check(object, range)
    ),
    class = "summary.korvane_mesh"
  )
}

#' @export
print.summary.korvane_mesh <- function(x, ...) {
  b <- x$bounds
  bound <- function(value, k) {
    if (is.null(value) || !is.finite(value[k]) || value[k] <= 0) "" else sprintf(" (bound %.4g)", value[k])
  }
  has_ext <- x$parts$triangles[2] > 0
  cat(sprintf("korvane %s\n", if (x$dim == 3) "surface mesh in space" else "planar mesh"))
  other <- x$n_vertices - x$n_kept - x$n_steiner
  cat(sprintf("  vertices:       %d (%d input points%s, %d Steiner points%s)\n",
              x$n_vertices, x$n_kept,
              if (x$n_merged + x$n_outside > 0) {
                sprintf(" of %d: %s", x$n_input_points,
                        paste(c(if (x$n_merged > 0) sprintf("%d merged into others", x$n_merged),
                                if (x$n_outside > 0) sprintf("%d outside", x$n_outside)), collapse = ", "))
              } else "",
              x$n_steiner, if (other > 0) sprintf(", %d where lines cross", other) else ""))
  cat(sprintf("  triangles:      %d%s\n", x$n_triangles,
              if (has_ext) sprintf(" (%d in the region, %d in the outer extension)",
                                   x$parts$triangles[1], x$parts$triangles[2]) else ""))
  if (isTRUE(x$n_barrier > 0)) {
    cat(sprintf("  barrier:        %d triangles (area %.6g)\n", x$n_barrier, x$barrier_area))
  }
  cat(sprintf("  edges:          %d\n", x$n_edges))
  cat(sprintf("  smallest angle: %.2f degrees%s\n", x$min_angle,
              if (!is.null(b) && isTRUE(b$min_angle == 0)) " (no angle bound: sizes alone were refined)" else
                bound(b$min_angle, 1)))
  if (x$n_sharp > 0) {
    cat(sprintf(paste0("  sharp corners:  %d triangles stay below %g degrees: they sit at input corners\n",
                       "                  sharper than that, or at input features too small to split;\n",
                       "                  away from them the smallest angle is %.2f degrees\n"),
                x$n_sharp, b$min_angle, x$min_angle_unflagged))
  }
  cat(sprintf("  triangle area:  %.4g to %.4g (total %.6g)\n",
              x$area_range[1], x$area_range[2], x$total_area))
  if (!is.null(b)) {
    for (k in seq_len(1 + has_ext)) {
      cat(sprintf("  %-15s largest area %.4g%s, longest edge %.4g%s\n",
                  paste0(x$parts$part[k], ":"), x$parts$largest_area[k], bound(b$max_area, k),
                  x$parts$longest_edge[k], bound(b$max_edge, k)))
    }
  }
  if (length(x$unmet)) {
    ran_out <- isTRUE(x$budget_exhausted)
    cat(sprintf("  not met:        %s%s\n", paste(x$unmet, collapse = ", "),
                if (ran_out) sprintf(" (the budget max_steiner = %s ran out)",
                                     format(b$max_steiner, scientific = FALSE)) else ""))
  }
  if (isTRUE(x$n_put_on_segment > 0)) {
    cat(sprintf(paste0("  size floor:     %d input points lay within the size floor of a ring or line\n",
                       "                  and were put on it (see `n_put_on_segment`)\n"),
                x$n_put_on_segment))
  }
  cat("  bounding box:\n")
  print(x$bbox)
  if (!is.null(x$check)) {
    lines <- format_check(x$check)
    cat(lines[grepl("^  (extension|for range)|^    - ", lines)], sep = "\n")
  }
  invisible(x)
}
