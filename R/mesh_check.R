#' Check a mesh against the range of the model
#'
#' Reports the counts, the smallest angle, the sharp triangles, the shortest
#' and longest triangle sides inside the region and in the outer extension,
#' and the width of the extension; given the model's practical range, adds
#' plain advice with the numbers, by the rules of [mesh_resolution]: inner
#' sides longer than `range / 5`, an extension narrower than `range` (less
#' 5%, for rings made of straight sides; or none),
#' and far more vertices than the range needs (more than four times the
#' count that sides of `range / 10` inside and `range / 3` in the extension
#' would give).
#'
#' @param mesh A planar `korvane_mesh`.
#' @param range The practical range of the model, in the mesh's units; `NULL`
#'   for no advice.
#' @return An object of class `korvane_mesh_check`: a list with `n_vertices`,
#'   `n_triangles`, `min_angle`, `n_sharp`, `sides` (a data frame: part,
#'   triangles, shortest and longest side), `extension_width` (`NA` without
#'   an extension, 0 where the region reaches the mesh boundary), `range`,
#'   `needed_vertices` and `advice` (character).
#' @seealso [mesh_resolution], [summary.korvane_mesh()].
#' @examples
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary, max_edge = c(1, 2), offset = 2)
#' mesh_check(m, range = 3)
#' @export
mesh_check <- function(mesh, range = NULL) {
  check_mesh(mesh)
  if (mesh_dim(mesh) != 2) stop("`mesh` must be a planar mesh.", call. = FALSE)
  range <- check_number(range, "range", 0, allow_null = TRUE)
  if (!is.null(range) && !(range > 0)) stop("`range` must be positive.", call. = FALSE)
  v <- mesh$vertices
  t <- mesh$triangles
  region <- mesh$region %||% rep(1L, nrow(t))
  shapes <- triangle_shapes(mesh)
  # lengths in a power-of-two unit (squares at the edges of the number range overflow)
  k <- unit_exponent(v)
  u <- to_unit_scale(v, k)
  side <- times_pow2(sqrt(cbind(rowSums((u[t[, 2], , drop = FALSE] - u[t[, 3], , drop = FALSE])^2),
                                rowSums((u[t[, 3], , drop = FALSE] - u[t[, 1], , drop = FALSE])^2),
                                rowSums((u[t[, 1], , drop = FALSE] - u[t[, 2], , drop = FALSE])^2))), k)
  part_sides <- function(k) {
    s <- side[region == k, , drop = FALSE]
    if (!length(s)) return(c(NA_real_, NA_real_))
    c(min(s), max(s))
  }
  sides <- data.frame(part = c("region", "extension"),
                      triangles = c(sum(region == 1L), sum(region == 2L)),
                      shortest = c(part_sides(1)[1], part_sides(2)[1]),
                      longest = c(part_sides(1)[2], part_sides(2)[2]), stringsAsFactors = FALSE)
  area <- c(region = sum(shapes$area[region == 1L]), extension = sum(shapes$area[region == 2L]))
  width <- extension_width(mesh, region)
  out <- list(n_vertices = nrow(v), n_triangles = nrow(t),
              min_angle = if (nrow(t)) min(shapes$min_angle) else NA_real_,
              n_sharp = sum(mesh$sharp %||% FALSE), sides = sides, extension_width = width,
              range = range, needed_vertices = NA_real_, advice = character())
  if (!is.null(range)) {
    needed <- estimate_vertices(area, list(max_edge = c(range / 10, range / 3), max_area = c(Inf, Inf)))
    out$needed_vertices <- needed
    advice <- character()
    if (isTRUE(sides$longest[1] > range / 5)) {
      advice <- c(advice, sprintf(paste0("Inner sides reach %s, longer than range / 5 = %s: the variance errs ",
                                         "by more than about 10%%; use `max_edge` = %s or less inside."),
                                  num(sides$longest[1]), num(range / 5), num(range / 5)))
    }
    if (is.na(width)) {
      advice <- c(advice, sprintf(paste0("There is no outer extension: the variance rises near the mesh boundary ",
                                         "for about one range; add one with `offset` = %s or more."), num(range)))
    } else if (width < 0.95 * range) {
      advice <- c(advice, sprintf(paste0("The outer extension is about %s wide, narrower than the range %s: ",
                                         "use `offset` = %s or more."), num(width), num(range), num(range)))
    }
    if (nrow(v) > 4 * needed) {
      advice <- c(advice, sprintf(paste0("The mesh has %d vertices, far more than the range needs: sides of ",
                                         "%s inside and %s in the extension (`max_edge` = c(%s, %s)) ",
                                         "would give about %s."),
                                  nrow(v), num(range / 10), num(range / 3), num(range / 10), num(range / 3),
                                  format(ceiling(needed), big.mark = ",")))
    }
    if (!length(advice)) {
      advice <- sprintf("The mesh suits range %s: inner sides at most range / 5, an extension at least one range wide.",
                        num(range))
    }
    out$advice <- advice
  }
  structure(out, class = "korvane_mesh_check")
}

# The distance from the region to the mesh boundary, as the least distance
# between a vertex on the mesh boundary and a vertex on the region's edge
# (NA without an extension, 0 where region triangles reach the boundary).
extension_width <- function(mesh, region) {
  t <- mesh$triangles
  if (!any(region == 2L)) return(NA_real_)
  all_sides <- side_table(t)
  boundary <- all_sides$edges[all_sides$n_triangles == 1L, , drop = FALSE]
  inner <- side_table(t[region == 1L, , drop = FALSE])
  edge <- inner$edges[inner$n_triangles == 1L, , drop = FALSE]
  b <- unique(as.vector(boundary))
  r <- unique(as.vector(edge))
  if (length(intersect(b, r))) return(0)
  if (!length(r)) return(NA_real_)
  k <- unit_exponent(mesh$vertices)
  v <- to_unit_scale(mesh$vertices, k)
  best <- Inf
  for (chunk in split(b, ceiling(seq_along(b) / 256))) {
    d2 <- outer(v[chunk, 1], v[r, 1], "-")^2 + outer(v[chunk, 2], v[r, 2], "-")^2
    best <- min(best, d2)
  }
  times_pow2(sqrt(best), k)
}

#' @export
print.korvane_mesh_check <- function(x, ...) {
  cat(sprintf("korvane mesh check: %d vertices, %d triangles\n", x$n_vertices, x$n_triangles))
  cat(format_check(x), sep = "\n")
  invisible(x)
}

format_check <- function(x) {
  s <- x$sides
  lines <- sprintf("  smallest angle: %.2f degrees%s", x$min_angle,
                   if (x$n_sharp > 0) sprintf(" (%d sharp triangles at input corners or small features)", x$n_sharp)
                   else "")
  for (k in which(s$triangles > 0)) {
    lines <- c(lines, sprintf("  %-15s sides %s to %s", paste0(s$part[k], ":"), num(s$shortest[k], 4),
                              num(s$longest[k], 4)))
  }
  lines <- c(lines, if (is.na(x$extension_width)) "  extension:      none" else
    sprintf("  extension:      about %s wide", num(x$extension_width, 4)))
  if (!is.null(x$range)) {
    lines <- c(lines, sprintf("  for range %s:", num(x$range, 4)), paste0("    - ", x$advice))
  }
  lines
}

# A measure as users read it: significant digits, no exponent for lengths
# in metres.
num <- function(x, digits = 3) {
  format(signif(x, digits), big.mark = ",", scientific = abs(x) >= 1e15 || abs(x) < 1e-4 && x != 0)
}
