# Quality meshes of the sphere with longitude/latitude rings as constraints.
#
# The rings' sides are great-circle arcs, cut by repeated halving (the
# midpoint of an arc is the normalised sum of its ends) into pieces no longer
# than `line_edge`. Everything is projected stereographically from a pole
# placed away from every ring and outside every polygon: the projection takes
# circles on the sphere to circles in the plane, so the plane mesher's Delaunay
# triangulation of the images is the sphere's, and it judges the angle and
# side bounds on the chords between the points on the sphere
# (cpp_sphere_quality_mesh). Without `boundary` the whole sphere is meshed:
# the plane mesher meshes all but a small cap around the pole, which is closed
# by a fan of triangles to the pole. Only arithmetic and square roots place
# points (no C library trigonometry), so every build gives the same mesh.

sphere_quality_mesh <- function(radius, max_edge, boundary, barrier, min_angle, line_edge,
                                max_steiner, max_vertices) {
  if (is.null(max_edge)) stop("`max_edge` is needed with `boundary` or `barrier`.", call. = FALSE)
  if (!is.numeric(max_edge) || !length(max_edge) %in% 1:2 || !all(max_edge > 0 & is.finite(max_edge))) {
    stop("`max_edge` must be one or two positive finite numbers (outside and inside `barrier`).", call. = FALSE)
  }
  max_edge <- rep_len(as.double(max_edge), 2)
  line_edge <- if (is.null(line_edge)) max_edge[1] else check_number(line_edge, "line_edge", 0)
  if (!(line_edge > 0 && is.finite(line_edge))) {
    stop("`line_edge` must be positive and finite.", call. = FALSE)
  }
  min_angle <- check_number(min_angle, "min_angle", 0)
  if (min_angle > 33) stop("`min_angle` must be at most 33 degrees.", call. = FALSE)
  max_vertices <- check_number(max_vertices, "max_vertices", 3)
  max_steiner <- check_number(max_steiner %||% max_vertices, "max_steiner", 0, integer = TRUE)

  pieces <- bind_tables(list(
    region_table(sphere_region(boundary, "boundary"), "boundary", "boundary"),
    region_table(sphere_region(barrier, "barrier"), "barrier", "barrier")))
  if (!length(pieces$size)) stop("`boundary` and `barrier` hold no polygon.", call. = FALSE)
  check_latitudes(pieces)
  rings <- sphere_rings(pieces, line_edge / radius)
  pole <- projection_pole(rings$original, rings$directions, list(boundary = boundary, barrier = barrier))
  whole <- is.null(boundary)
  # half the side bound: the plane mesher's points on the cap ring's sides lie
  # farther from the pole than its corners (a straight side in the plane is an
  # arc of a circle through the pole)
  cap_radius <- min(max_edge / radius / 2, pole$clearance / 2)
  if (whole) rings <- add_cap_ring(rings, pole, cap_radius)
  basis <- pole_basis(pole$direction)
  images <- stereographic(rings$directions, basis)
  input <- mesher_input(piece_table(images, rings$size, rings$kind, rings$name, rings$label), NULL)
  res <- tryCatch(
    cpp_sphere_quality_mesh(input$points, input$segments, as.integer(input$segment_group),
                            as.integer(input$group_kind), input$group_label, as.double(min_angle),
                            max_edge / radius, as.double(max_steiner), 0),
    error = function(e) stop(as_sentence(conditionMessage(e)), call. = FALSE))
  directions <- from_stereographic(res$vertices, basis)
  # input points keep their own directions, not their images' round trip
  kept <- !is.na(res$input_vertex)
  directions[res$input_vertex[kept], ] <- rings$directions[kept, ]
  directions <- snap_to_arcs(directions, res$segments, kept_vertices = res$input_vertex[kept],
                            triangles = res$triangles)
  triangles <- res$triangles
  edges <- res$edges
  barrier_flag <- res$barrier
  sharp <- res$sharp
  if (whole) {
    on_cap <- res$segment_group == length(rings$size)
    cap <- cap_fan(triangles, res$segments[on_cap, , drop = FALSE], pole$direction, directions,
                   nrow(directions) + 1L)
    directions <- rbind(directions, pole$direction)
    triangles <- rbind(triangles, cap$triangles)
    edges <- rbind(edges, cbind(cap$triangles[, 1], nrow(directions), deparse.level = 0))
    barrier_flag <- c(barrier_flag, rep(barrier_flag[cap$beside], nrow(cap$triangles)))
    sharp <- c(sharp, rep(FALSE, nrow(cap$triangles)))
  }
  if (length(res$unmet)) {
    warning(sprintf("Refinement stopped before these bounds were met everywhere: %s.",
                    paste0("`", res$unmet, "`", collapse = ", ")), call. = FALSE)
  }
  vertices <- radius * directions
  # the plane mesher's edges, and with the cap those to the pole
  mesh <- new_mesh(vertices, triangles, edges,
                   radius * cbind(rings$original[rings$from, , drop = FALSE],
                                  rings$original[rings$to, , drop = FALSE]),
                   n_input_points = nrow(pieces$xy), n_steiner = nrow(vertices) - sum(kept))
  mesh$region <- rep(1L, nrow(triangles))
  mesh$sharp <- sharp
  mesh$barrier <- if (!is.null(barrier)) barrier_flag
  mesh$segments <- res$segments
  mesh$segment_group <- res$segment_group
  mesh$groups <- group_table(rings$name, names(group_kind)[rings$kind])
  mesh$bounds <- list(min_angle = min_angle, max_edge = max_edge, line_edge = line_edge,
                      max_steiner = max_steiner, max_vertices = max_vertices)
  mesh$unmet <- res$unmet
  mesh$sphere <- list(radius = radius, inradius = sphere_inradius(vertices, triangles))
  mesh
}

# Points the plane mesher added on a ring's piece (a, b) lie on the straight
# segment between the images, which is not the image of the great circle:
# each is moved onto the great circle of its piece (along the circle's
# normal, then normalised). The pieces are found as chains of added points
# between two input points; crossing points (more than two ring sides) stay.
# A move that would turn a triangle over is not made.
snap_to_arcs <- function(directions, segments, kept_vertices, triangles) {
  if (!length(segments)) return(directions)
  n <- nrow(directions)
  ends <- c(segments[, 1], segments[, 2])
  degree <- tabulate(ends, n)
  is_input <- rep(FALSE, n)
  is_input[kept_vertices] <- TRUE
  added <- !is_input & degree == 2
  if (!any(added)) return(directions)
  # chains of added points: each takes the smallest number in its chain
  a <- segments[, 1]
  b <- segments[, 2]
  inner <- added[a] & added[b]
  label <- seq_len(n)
  idx <- c(a[inner], b[inner])
  repeat {
    low <- pmin(label[a[inner]], label[b[inner]])
    val <- c(low, low)
    o <- order(val, decreasing = TRUE) # of repeated indices the last, smallest, is kept
    before <- label
    label[idx[o]] <- pmin(label[idx[o]], val[o])
    if (identical(label, before)) break
  }
  # each chain's two input ends
  rim <- xor(added[a], added[b])
  chain <- ifelse(added[a[rim]], label[a[rim]], label[b[rim]])
  end <- ifelse(added[a[rim]], b[rim], a[rim])
  first <- !duplicated(chain)
  end1 <- end[first][match(label, chain[first])]
  end2 <- end[!first][match(label, chain[!first])]
  move <- which(added & !is.na(end1) & !is.na(end2))
  move <- move[end1[move] != end2[move]]
  if (!length(move)) return(directions)
  p <- directions[end1[move], , drop = FALSE]
  q <- directions[end2[move], , drop = FALSE]
  normal <- cbind(p[, 2] * q[, 3] - p[, 3] * q[, 2], p[, 3] * q[, 1] - p[, 1] * q[, 3],
                  p[, 1] * q[, 2] - p[, 2] * q[, 1])
  normal <- normal / sqrt(rowSums(normal^2))
  v <- directions[move, , drop = FALSE]
  v <- v - rowSums(v * normal) * normal
  snapped <- directions
  snapped[move, ] <- v / sqrt(rowSums(v^2))
  around <- which(rowSums(matrix(triangles %in% move, ncol = 3)) > 0)
  flipped <- triangles[around, , drop = FALSE][sphere_orientation(snapped, triangles[around, , drop = FALSE]) <= 0, ]
  if (length(flipped)) snapped[intersect(move, c(flipped)), ] <- directions[intersect(move, c(flipped)), ]
  snapped
}

sphere_orientation <- function(v, t) {
  a <- v[t[, 1], , drop = FALSE]
  e1 <- v[t[, 2], , drop = FALSE] - a
  e2 <- v[t[, 3], , drop = FALSE] - a
  (e1[, 2] * e2[, 3] - e1[, 3] * e2[, 2]) * a[, 1] + (e1[, 3] * e2[, 1] - e1[, 1] * e2[, 3]) * a[, 2] +
    (e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1]) * a[, 3]
}

# sf rings in longitude/latitude (other CRSs are transformed); matrices are
# taken as longitude, latitude in degrees.
sphere_region <- function(x, arg) {
  if (is.null(x) || !inherits(x, c("sf", "sfc", "sfg"))) return(x)
  crs <- sf::st_crs(x)
  if (!is.na(crs) && !crs_is_longlat(crs)) x <- sf::st_transform(x, 4326)
  x
}

check_latitudes <- function(pieces) {
  bad <- which(!(abs(pieces$xy[, 2]) <= 90))
  if (length(bad)) {
    k <- findInterval(bad[1] - 1, cumsum(pieces$size)) + 1
    stop(sprintf("%s has a latitude outside -90..90 (longitude and latitude are wanted, in degrees).",
                 piece_labels(pieces$name[k], pieces$label[k])), call. = FALSE)
  }
}

# The rings as unit vectors, each side halved until its pieces are at most
# `h` long on the unit sphere (a piece's chord c is an arc of 2 asin(c / 2),
# at most c (1 + c^2 / 20) for c <= 1). `from`, `to`: the input sides, for
# the mesh's constraints.
sphere_rings <- function(pieces, h) {
  dirs <- lonlat_to_xyz(pieces$xy, 1)
  sizes <- pieces$size
  ends <- cumsum(sizes)
  from <- seq_len(nrow(dirs))
  to <- from + 1L
  to[ends] <- ends - sizes + 1L
  d <- dirs[to, , drop = FALSE] - dirs
  chord <- sqrt(rowSums(d^2))
  if (any(chord > 1.9)) {
    k <- findInterval(which(chord > 1.9)[1] - 1, ends) + 1
    stop(sprintf("%s has a side of more than 143 degrees of arc; add vertices along it.",
                 piece_labels(pieces$name[k], pieces$label[k])), call. = FALSE)
  }
  arc <- ifelse(chord <= 1, chord * (1 + chord^2 / 20), 2 * chord)
  levels <- pmax(0, ceiling(log2(arc / h)))
  per_side <- 2^levels
  side <- rep(seq_along(from), per_side)
  t <- sequence(per_side) - 1
  frac <- t / per_side[side]
  # the point at fraction t / 2^k of the arc, by halving: the midpoint of two
  # points on the arc is their normalised sum; repeated k times
  out <- midpoint_points(dirs[from, , drop = FALSE], dirs[to, , drop = FALSE], levels, side, frac)
  new_sizes <- vapply(split(per_side, rep(seq_along(sizes), sizes)), sum, 0)
  is_input <- frac == 0
  list(directions = out, size = as.integer(new_sizes), kind = pieces$kind, name = pieces$name,
       label = pieces$label, input = is_input, original = dirs, from = from, to = to)
}

# Points at fractions j / 2^k along each side's arc, by bisection: each level
# halves the arc bracketing the point (the same arithmetic for every build).
midpoint_points <- function(a, b, levels, side, frac) {
  lo <- a[side, , drop = FALSE]
  hi <- b[side, , drop = FALSE]
  at_start <- frac == 0
  target <- frac
  lo_f <- rep(0, length(side))
  hi_f <- rep(1, length(side))
  for (level in seq_len(max(c(0, levels)))) {
    go <- !at_start & levels[side] >= level & lo_f != target
    if (!any(go)) break
    mid <- lo[go, , drop = FALSE] + hi[go, , drop = FALSE]
    mid <- mid / sqrt(rowSums(mid^2))
    mf <- (lo_f[go] + hi_f[go]) / 2
    upper <- target[go] < mf
    li <- which(go)
    lo[li[!upper], ] <- mid[!upper, , drop = FALSE]
    lo_f[li[!upper]] <- mf[!upper]
    hi[li[upper], ] <- mid[upper, , drop = FALSE]
    hi_f[li[upper]] <- mf[upper]
  }
  lo
}

# The projection pole: among the points of a 10 degree grid of longitude and
# latitude, the one farthest from every input vertex that lies outside every
# polygon (sf's spherical geometry decides, s2). `clearance`: its chord to the
# nearest point of the rings as subdivided.
projection_pole <- function(vertices, directions, regions) {
  grid <- as.matrix(expand.grid(lon = seq(-175, 175, 10), lat = seq(-85, 85, 10)))
  candidates <- lonlat_to_xyz(grid, 1)
  nearest <- rep(-Inf, nrow(candidates))
  for (k in seq_len(nrow(candidates))) nearest[k] <- max(dot_basis(vertices, candidates[k, ]))
  inside <- rep(FALSE, nrow(candidates))
  for (x in regions[!vapply(regions, is.null, TRUE)]) inside <- inside | inside_polygons(grid, x)
  if (all(inside)) {
    stop("`boundary` and `barrier` leave no room for the projection pole: no polygon may cover nearly the whole sphere.",
         call. = FALSE)
  }
  nearest[inside] <- Inf
  k <- which.min(nearest)
  list(direction = candidates[k, ], clearance = sqrt(max(0, 2 - 2 * max(dot_basis(directions, candidates[k, ])))))
}

# Which points (longitude, latitude) lie inside the polygons of x (sf, or a matrix
# or list of matrices of longitude/latitude rings), by s2.
inside_polygons <- function(points, x) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    stop("Meshing the sphere with `boundary` or `barrier` needs the sf package.", call. = FALSE)
  }
  if (!inherits(x, c("sf", "sfc", "sfg"))) {
    rings <- if (is.matrix(x) || is.data.frame(x)) list(x) else x
    x <- sf::st_sfc(lapply(rings, function(r) {
      r <- as.matrix(r)[, 1:2]
      sf::st_polygon(list(rbind(r, r[1, ])))
    }), crs = 4326)
  } else {
    x <- sf::st_geometry(x)
    if (is.na(sf::st_crs(x))) sf::st_crs(x) <- 4326
  }
  old <- sf::sf_use_s2(TRUE)
  on.exit(suppressMessages(sf::sf_use_s2(old)))
  pts <- sf::st_as_sf(data.frame(lon = points[, 1], lat = points[, 2]), coords = c("lon", "lat"),
                      crs = sf::st_crs(x))
  lengths(sf::st_intersects(pts, sf::st_transform(x, sf::st_crs(pts)))) > 0
}

# A regular hexagon around the pole, `r` (radians, about) from it, as an
# outer ring: the plane mesher meshes inside it, the cap is a fan.
add_cap_ring <- function(rings, pole, r) {
  basis <- pole_basis(pole$direction)
  s3 <- sqrt(3) / 2
  cs <- cbind(c(1, 0.5, -0.5, -1, -0.5, 0.5), c(0, s3, s3, 0, -s3, -s3))
  p <- outer(rep(1, 6), pole$direction) + r * (cs[, 1] %o% basis$e1 + cs[, 2] %o% basis$e2)
  p <- p / sqrt(rowSums(p^2))
  rings$directions <- rbind(rings$directions, p)
  rings$size <- c(rings$size, 6L)
  rings$kind <- c(rings$kind, group_kind[["boundary"]])
  rings$name <- c(rings$name, "cap")
  rings$label <- c(rings$label, NA_character_)
  rings$input <- c(rings$input, rep(TRUE, 6))
  rings
}

# Two unit vectors completing the pole to a basis with e1 x e2 = -pole, so
# that counter-clockwise in the plane is counter-clockwise seen from outside.
pole_basis <- function(pole) {
  pick <- if (abs(pole[1]) <= abs(pole[2]) && abs(pole[1]) <= abs(pole[3])) c(1, 0, 0) else
    if (abs(pole[2]) <= abs(pole[3])) c(0, 1, 0) else c(0, 0, 1)
  e1 <- cross3(pole, pick)
  e1 <- e1 / sqrt(sum(e1^2))
  e2 <- cross3(e1, pole)
  list(pole = pole, e1 = e1, e2 = e2)
}

cross3 <- function(a, b) {
  c(a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1])
}

dot_basis <- function(d, v) d[, 1] * v[1] + d[, 2] * v[2] + d[, 3] * v[3]

stereographic <- function(d, basis) {
  s <- 1 - dot_basis(d, basis$pole)
  cbind(dot_basis(d, basis$e1) / s, dot_basis(d, basis$e2) / s)
}

from_stereographic <- function(w, basis) {
  r2 <- w[, 1]^2 + w[, 2]^2
  p <- basis$pole
  cbind(2 * w[, 1] * basis$e1[1] + 2 * w[, 2] * basis$e2[1] + (r2 - 1) * p[1],
        2 * w[, 1] * basis$e1[2] + 2 * w[, 2] * basis$e2[2] + (r2 - 1) * p[2],
        2 * w[, 1] * basis$e1[3] + 2 * w[, 2] * basis$e2[3] + (r2 - 1) * p[3]) / (r2 + 1)
}

# The cap: a triangle from each piece of the cap ring to the pole, turned
# counter-clockwise seen from outside; the triangles around the cap are all
# on one side of every barrier (the rings lie farther away), so the cap takes
# the flag of one of them, `beside`.
cap_fan <- function(triangles, segments, pole, directions, pole_vertex) {
  a <- segments[, 1]
  b <- segments[, 2]
  da <- directions[a, , drop = FALSE]
  db <- directions[b, , drop = FALSE]
  turn <- (da[, 2] * db[, 3] - da[, 3] * db[, 2]) * pole[1] + (da[, 3] * db[, 1] - da[, 1] * db[, 3]) * pole[2] +
    (da[, 1] * db[, 2] - da[, 2] * db[, 1]) * pole[3]
  list(triangles = cbind(ifelse(turn > 0, a, b), ifelse(turn > 0, b, a), pole_vertex, deparse.level = 0),
       beside = which(triangles == a[1], arr.ind = TRUE)[1, 1])
}

sphere_inradius <- function(vertices, triangles) {
  a <- triangles[, 1]
  b <- triangles[, 2]
  c <- triangles[, 3]
  x <- vertices[, 1]
  y <- vertices[, 2]
  z <- vertices[, 3]
  e1x <- x[b] - x[a]; e1y <- y[b] - y[a]; e1z <- z[b] - z[a]
  e2x <- x[c] - x[a]; e2y <- y[c] - y[a]; e2z <- z[c] - z[a]
  nx <- e1y * e2z - e1z * e2y
  ny <- e1z * e2x - e1x * e2z
  nz <- e1x * e2y - e1y * e2x
  min((nx * x[a] + ny * y[a] + nz * z[a]) / sqrt(nx^2 + ny^2 + nz^2))
}
