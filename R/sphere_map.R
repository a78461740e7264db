# A sphere mesh drawn as a map: its vertices and triangles in longitude and
# latitude, for plot() and st_as_sf(). Drawing only: nothing here decides a
# mesh's geometry.

# Longitude and latitude (degrees) of points in space, and which lie on the
# axis (a pole: no longitude).
xyz_to_lonlat <- function(xyz) {
  horizontal <- sqrt(xyz[, 1]^2 + xyz[, 2]^2)
  lonlat <- cbind(atan2(xyz[, 2], xyz[, 1]), atan2(xyz[, 3], horizontal)) * (180 / pi)
  lonlat[horizontal == 0, ] <- cbind(0, sign(xyz[horizontal == 0, 3]) * 90)
  structure(lonlat, pole = horizontal == 0)
}

# Each triangle (rows of mesh$triangles) as a closed ring in longitude and
# latitude with its longitudes unwrapped: consecutive corners less than 180
# degrees apart, so a triangle across the antimeridian has longitudes beyond
# +-180. A triangle around a pole spans -180..180 and is closed along that
# pole's latitude, and a corner on a pole becomes the stretch of the pole's
# latitude between its neighbours' longitudes.
lonlat_triangles <- function(mesh, rows = seq_len(nrow(mesh$triangles))) {
  ll <- xyz_to_lonlat(mesh$vertices)
  pole <- attr(ll, "pole")
  t <- mesh$triangles[rows, , drop = FALSE]
  lon <- matrix(ll[t, 1], ncol = 3)
  lat <- matrix(ll[t, 2], ncol = 3)
  # most triangles: no pole corner, not around a pole, unwrapped at once
  step2 <- wrap_degrees(lon[, 2] - lon[, 1])
  step3 <- wrap_degrees(lon[, 3] - lon[, 2])
  winding <- step2 + step3 + wrap_degrees(lon[, 1] - lon[, 3])
  plain <- winding == 0 & rowSums(matrix(pole[t], ncol = 3)) == 0
  lon[, 2] <- lon[, 1] + step2
  lon[, 3] <- lon[, 2] + step3
  rings <- vector("list", nrow(t))
  rings[plain] <- lapply(which(plain), function(k) cbind(lon[k, c(1:3, 1)], lat[k, c(1:3, 1)]))
  rings[!plain] <- lapply(which(!plain), function(k) lonlat_ring(ll[t[k, ], , drop = FALSE], pole[t[k, ]]))
  rings
}

wrap_degrees <- function(d) (d + 180) %% 360 - 180

# One triangle's ring as lonlat_triangles() makes it, from its corners'
# longitude and latitude and which lie on a pole.
lonlat_ring <- function(p, on_pole) {
  # start at a corner off the poles (a triangle has at most one pole)
  first <- which(!on_pole)[1]
  order <- c(first:3, seq_len(first - 1))
  p <- p[order, , drop = FALSE]
  on_pole <- on_pole[order]
  lon <- p[, 1]
  previous <- lon[1]
  for (i in which(!on_pole)[-1]) {
    lon[i] <- previous + wrap_degrees(lon[i] - previous)
    previous <- lon[i]
  }
  winding <- previous + wrap_degrees(lon[1] - previous) - lon[1]
  closing <- c(lon, lon[1] + winding)
  ring <- NULL
  for (i in 1:3) {
    ring <- rbind(ring, if (on_pole[i]) cbind(closing[c(i - 1, i + 1)], p[i, 2]) else c(lon[i], p[i, 2]))
  }
  if (!any(on_pole) && abs(winding) > 180) return(around_pole(lon, p[, 2], winding))
  unname(rbind(ring, ring[1, ]))
}

# A triangle around a pole: its corners' longitudes (unwrapped, a full turn
# from the first back to it) run monotonously round the pole. The ring starts
# where they pass the antimeridian, so it spans -180..180 and needs no cut,
# and closes along the pole's latitude.
around_pole <- function(lon, lat, winding) {
  turn <- sign(winding)
  x <- turn * c(lon, lon + 360 * turn)
  y <- c(lat, lat)
  start <- 180 + 360 * ceiling((x[1] - 180) / 360)
  at <- stats::approx(x[1:4], y[1:4], start)$y
  between <- x > start & x < start + 360
  ring <- rbind(c(start, at), cbind(x[between], y[between]), c(start + 360, at),
                c(start + 360, turn * 90), c(start, turn * 90), c(start, at))
  ring[, 1] <- turn * (ring[, 1] - start - 180)
  unname(ring)
}

# Barrier triangles of a sphere mesh shaded on a longitude/latitude map,
# cut at the antimeridian as st_as_sf() cuts them.
draw_lonlat_triangles <- function(mesh, rows, col) {
  parts <- unlist(lapply(lonlat_triangles(mesh, rows), function(r) {
    if (any(abs(r[, 1]) > 180)) split_at_antimeridian(r) else list(r)
  }), recursive = FALSE)
  xy <- do.call(rbind, lapply(parts, rbind, NA))
  graphics::polygon(xy[, 1], xy[, 2], col = col, border = NA)
}

# A ring from lonlat_triangles() as the parts of a MULTIPOLYGON within
# longitudes -180..180: cut at the antimeridian it crosses, the part beyond
# moved by 360 degrees.
split_at_antimeridian <- function(ring) {
  for (edge in c(-180, 180)) {
    beyond <- if (edge > 0) ring[, 1] > edge else ring[, 1] < edge
    if (!any(beyond)) next
    inner <- clip_at_longitude(ring, edge, keep_below = edge > 0)
    outer <- clip_at_longitude(ring, edge, keep_below = edge < 0)
    outer[, 1] <- outer[, 1] - sign(edge) * 360
    return(Filter(Negate(is.null), list(inner, outer)))
  }
  list(ring)
}

# The part of a closed ring on one side of a meridian (Sutherland-Hodgman
# against a half-plane), closed; NULL when nothing of it is left.
clip_at_longitude <- function(ring, lon, keep_below) {
  inside <- function(p) if (keep_below) p[1] <= lon else p[1] >= lon
  out <- NULL
  n <- nrow(ring) - 1
  for (i in seq_len(n)) {
    a <- ring[i, ]
    b <- ring[i + 1, ]
    if (inside(a)) out <- rbind(out, a)
    if (inside(a) != inside(b)) {
      # a corner on the meridian is the crossing itself
      at <- if (b[1] == lon) b[2] else if (a[1] == lon) a[2] else a[2] + (lon - a[1]) * (b[2] - a[2]) / (b[1] - a[1])
      out <- rbind(out, c(lon, at))
    }
  }
  if (is.null(out)) return(NULL)
  out <- unname(out)
  # a corner on the meridian comes out twice; a part only touching it has no area
  repeated <- rowSums(out == out[c(nrow(out), seq_len(nrow(out) - 1)), , drop = FALSE]) == 2
  out <- out[!repeated, , drop = FALSE]
  if (nrow(out) < 3 || signed_area(out) == 0) return(NULL)
  rbind(out, out[1, ])
}
