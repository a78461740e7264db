# Overlapping rings, told in the user's terms. The weighting routines find an
# overlap where rings cover a triangle more than once (or less than zero
# times) and stop naming that triangle; here the rings that cover it are
# found, each measured alone on that one triangle, and the error names them
# (with their feature's name) and a position in the region's own
# coordinates: a point where two of them cross, else the triangle's centre.

# Runs `weigh()`; an overlap error becomes the user's error.
with_overlap_named <- function(weigh, mesh, parts, arg, sphere, k) {
  tryCatch(weigh(), error = function(e) {
    msg <- conditionMessage(e)
    hit <- regmatches(msg, regexec("triangle ([0-9]+) is covered", msg))[[1]]
    if (!length(hit)) stop(msg, call. = FALSE)
    stop(overlap_message(mesh, as.integer(hit[2]), parts, arg, sphere, k), call. = FALSE)
  })
}

overlap_message <- function(mesh, tri, parts, arg, sphere, k) {
  corners <- mesh$vertices[mesh$triangles[tri, ], , drop = FALSE]
  pieces <- parts$pieces
  cover <- vapply(pieces, function(p) ring_cover(corners, p$xy, sphere, k), numeric(1))
  crossing_self <- which(is.na(cover))
  suspects <- which(is.na(cover) | cover > 0)
  name <- function(i) ring_label(parts, i)
  place <- overlap_position(corners, pieces[suspects], sphere, parts)
  where <- place$where
  # two rings that cross there are the ones to name
  if (!length(crossing_self) && length(place$rings) == 2) suspects <- suspects[place$rings]
  if (length(crossing_self)) {
    return(sprintf("%s crosses itself near %s.", name(crossing_self[1]), where))
  }
  if (length(suspects) == 1 && pieces[[suspects]]$kind == group_kind[["hole"]]) {
    return(sprintf("%s lies (partly) outside its polygon near %s.", name(suspects), where))
  }
  if (length(suspects) >= 2) {
    # several features: each named once; else the rings of the one feature
    features <- parts$feature[suspects]
    one_each <- suspects[!duplicated(features)]
    named <- if (length(one_each) > 1) {
      vapply(one_each, function(i) ring_label(parts, i, whole_feature = TRUE), "")
    } else {
      vapply(suspects, name, "")
    }
    if (length(named) > 4) named <- c(named[1:4], sprintf("%d more", length(named) - 4))
    return(sprintf("%s overlap near %s; the rings of `%s` must not overlap (holes lie inside their polygon).",
                   paste_and(named), where, arg))
  }
  sprintf("`%s` has rings that overlap (or a hole outside its polygon) near %s.", arg, where)
}

# The area of one ring (as an outer ring) inside the triangle with the given
# corners, by the weighting routine itself; NA when the ring alone covers
# part of it twice or negatively (it crosses itself).
ring_cover <- function(corners, xy, sphere, k) {
  tri <- matrix(1:3, 1)
  vertices <- to_unit_scale(corners, k)
  rings <- if (sphere) lonlat_to_xyz(xy, 1) else to_unit_scale(xy, k)
  routine <- if (sphere) cpp_integration_sphere else cpp_integration_polygons
  res <- tryCatch(routine(vertices, tri, rings, c(0L, nrow(xy)), 1L, FALSE, "ring", "ring"),
                  error = function(e) if (grepl("is covered", conditionMessage(e))) NULL else
                    list(inside = 0))
  if (is.null(res)) NA_real_ else res$inside[1]
}

# A point where two of the rings cross (their sides' proper crossings) in
# nearest the triangle, else the triangle's centre; in the region's
# own coordinates (longitude and latitude on the sphere).
overlap_position <- function(corners, pieces, sphere, parts) {
  flat <- if (sphere) xyz_to_lonlat(corners) else corners[, 1:2, drop = FALSE]
  centre <- if (sphere) xyz_to_lonlat(matrix(colMeans(corners), 1))[1, ] else colMeans(flat)
  sides <- do.call(rbind, lapply(seq_along(pieces), function(i) {
    xy <- pieces[[i]]$xy
    n <- nrow(xy)
    cbind(xy, xy[c(2:n, 1), , drop = FALSE], i)
  }))
  # the sides nearest the triangle (by their midpoints), at most 1000 to pair
  if (length(sides) && nrow(sides) > 1000) {
    d <- ((sides[, 1] + sides[, 3]) / 2 - centre[1])^2 + ((sides[, 2] + sides[, 4]) / 2 - centre[2])^2
    sides <- sides[order(d)[1:1000], , drop = FALSE]
  }
  crossing <- first_crossing(sides, centre)
  point <- if (is.null(crossing)) centre[1:2] else crossing$point
  point <- back_to_own_crs(point, parts)
  list(where = sprintf("(%s, %s)", format(point[1], digits = 7), format(point[2], digits = 7)),
       rings = if (!is.null(crossing)) unique(crossing$rings))
}

# Of the proper crossings between sides (x0, y0, x1, y1, ring), the one
# nearest to `centre` and the rings of its two sides; NULL when none. Sides
# that share an end do not cross.
first_crossing <- function(sides, centre) {
  n <- nrow(sides)
  if (is.null(n) || n < 2 || n > 1000) return(NULL)
  pairs <- which(upper.tri(matrix(TRUE, n, n)), arr.ind = TRUE)
  a <- sides[pairs[, 1], , drop = FALSE]
  b <- sides[pairs[, 2], , drop = FALSE]
  orient <- function(px, py, qx, qy, rx, ry) sign((qx - px) * (ry - py) - (qy - py) * (rx - px))
  o1 <- orient(a[, 1], a[, 2], a[, 3], a[, 4], b[, 1], b[, 2])
  o2 <- orient(a[, 1], a[, 2], a[, 3], a[, 4], b[, 3], b[, 4])
  o3 <- orient(b[, 1], b[, 2], b[, 3], b[, 4], a[, 1], a[, 2])
  o4 <- orient(b[, 1], b[, 2], b[, 3], b[, 4], a[, 3], a[, 4])
  cross <- which(o1 * o2 < 0 & o3 * o4 < 0)
  if (!length(cross)) return(NULL)
  a <- a[cross, , drop = FALSE]
  b <- b[cross, , drop = FALSE]
  d <- (a[, 3] - a[, 1]) * (b[, 4] - b[, 2]) - (a[, 4] - a[, 2]) * (b[, 3] - b[, 1])
  t <- ((b[, 1] - a[, 1]) * (b[, 4] - b[, 2]) - (b[, 2] - a[, 2]) * (b[, 3] - b[, 1])) / d
  p <- cbind(a[, 1] + t * (a[, 3] - a[, 1]), a[, 2] + t * (a[, 4] - a[, 2]))
  best <- which.min((p[, 1] - centre[1])^2 + (p[, 2] - centre[2])^2)
  list(point = p[best, ], rings = c(a[best, 5], b[best, 5]))
}

# Directions from the centre as longitude and latitude (degrees), for
# messages only.
xyz_to_lonlat <- function(xyz) {
  r <- sqrt(rowSums(xyz^2))
  cbind(atan2(xyz[, 2], xyz[, 1]), asin(pmax(-1, pmin(1, xyz[, 3] / r)))) * 180 / pi
}

# A point in the mesh's CRS taken back to the CRS the region came in.
back_to_own_crs <- function(point, parts) {
  if (is.null(parts$own_crs) || is.null(parts$mesh_crs)) return(point)
  p <- sf::st_sfc(sf::st_point(point), crs = parts$mesh_crs)
  as.vector(sf::st_coordinates(sf::st_transform(p, parts$own_crs)))[1:2]
}

# A ring's name as the user knows it, with its feature's name when it has one.
ring_label <- function(parts, i, whole_feature = FALSE) {
  name <- parts$pieces[[i]]$name
  if (whole_feature) name <- sub(" [(].*[)]$", "", name)
  label <- sprintf("`%s`", name)
  f <- parts$feature[i]
  rn <- parts$row_names
  if (!is.null(rn) && length(f) && !is.na(rn[f]) && nzchar(rn[f]) && !grepl("^[0-9]+$", rn[f])) {
    label <- sprintf("%s (%s)", label, rn[f])
  }
  label
}

paste_and <- function(x) {
  if (length(x) < 2) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

# Overlaps looked for on a grid over each region's own box as well as on the
# mesh: where the mesh is coarse beside the region, an overlap may cover no
# triangle more than once and would be counted twice unseen. A grid of 8 x
# 8 cells (two triangles each) over every region's box finds any overlap of
# more than a millionth of a cell, whatever the mesh. The grids form one
# mesh, weighed in one call (a region also visits other regions' cells in
# its box: a cell any region covers more than once is an overlap too). Only
# regions whose weights reach fewer vertices than the grid has cells are
# checked so: on a finer mesh the mesh's own check is as fine.
check_overlaps_on_grid <- function(parts, feature, hole, arg, region_names, sphere, regions) {
  keep <- which(feature %in% regions)
  if (!length(keep)) return(invisible())
  parts$pieces <- parts$pieces[keep]
  parts$feature <- parts$feature[keep]
  feature <- feature[keep]
  xy <- do.call(rbind, lapply(parts$pieces, `[[`, "xy"))
  sizes <- vapply(parts$pieces, function(p) nrow(p$xy), integer(1))
  start <- as.integer(cumsum(c(0L, sizes)))
  row_region <- factor(rep(feature, sizes), seq_along(region_names))
  lo <- cbind(tapply(xy[, 1], row_region, min), tapply(xy[, 2], row_region, min))
  hi <- cbind(tapply(xy[, 1], row_region, max), tapply(xy[, 2], row_region, max))
  used <- which(!is.na(lo[, 1]))
  grid <- region_grids(lo[used, , drop = FALSE], hi[used, , drop = FALSE], sphere)
  k <- if (sphere) 0L else unit_exponent(grid$vertices)
  rings <- if (sphere) lonlat_to_xyz(xy, 1) else to_unit_scale(xy, k)
  routine <- if (sphere) cpp_integration_sphere else cpp_integration_polygons
  with_overlap_named(function() {
    routine(to_unit_scale(grid$vertices, k), grid$triangles, rings, start, as.integer(feature), hole[keep],
            vapply(parts$pieces, `[[`, "", "name"), region_names)
  }, grid, parts, arg, sphere, k)
  invisible()
}

# Meshes of n x n cells over boxes (rows of lo and hi; longitude and
# latitude on the sphere, the vertices then points on the unit sphere), each
# cell two triangles, as one mesh.
overlap_grid_cells <- 64L

region_grids <- function(lo, hi, sphere, n = as.integer(sqrt(overlap_grid_cells))) {
  step <- seq(0, 1, length.out = n + 1L)
  m <- nrow(lo)
  per <- (n + 1L)^2
  gx <- rep(step, n + 1L)
  gy <- rep(step, each = n + 1L)
  xy <- cbind(rep(lo[, 1], each = per) + rep(gx, m) * rep(hi[, 1] - lo[, 1], each = per),
              rep(lo[, 2], each = per) + rep(gy, m) * rep(hi[, 2] - lo[, 2], each = per))
  corner <- rep(seq_len(n), n) + rep((seq_len(n) - 1L) * (n + 1L), each = n)
  up <- corner + n + 1L
  one <- rbind(cbind(corner, corner + 1L, up + 1L), cbind(corner, up + 1L, up))
  tri <- one[rep(seq_len(nrow(one)), m), , drop = FALSE] + rep((seq_len(m) - 1L) * per, each = nrow(one))
  storage.mode(tri) <- "integer"
  dimnames(tri) <- NULL
  vertices <- if (sphere) lonlat_to_xyz(xy, 1) else xy
  structure(list(vertices = vertices, triangles = tri), class = "korvane_mesh")
}
