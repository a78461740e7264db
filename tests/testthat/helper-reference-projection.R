# The projection routines written out literally in R: the oracles that
# test-projection-locator.R, test-projection-surface.R, test-projection-outside.R and
# test-api-scale.R compare against.

# The nearest-vertex rule of both projection routines, written out: squared
# distances; when every one overflowed (a location beyond about 1e154), the
# differences scaled by 2^-520 first, which keeps their order; the lowest
# index among equal distances; 0-based, and 0 when no vertex is at a finite
# distance (a location that is not finite).
nearest_vertex_reference <- function(p, verts) {
  verts <- verts[, seq_along(p), drop = FALSE]
  finite <- rowSums(!is.finite(verts)) == 0
  distance <- function(scale) {
    d <- rep(Inf, nrow(verts))
    diff <- sweep(verts[finite, , drop = FALSE], 2, p, function(v, q) (q - v) * scale)
    d[finite] <- rowSums(diff^2)
    d
  }
  if (!all(is.finite(p))) return(0L)
  d <- distance(1)
  if (!any(d < Inf, na.rm = TRUE)) d <- distance(2^-520)
  k <- which.min(d)
  if (length(k) && d[k] < Inf) k - 1L else 0L
}

# Reference: neighbour table from an open-edge map, start grid with the
# all-triangle scan for cells holding 0, walk, the all-triangle search when
# both walks leave the mesh, and the all-vertex scan.
reference_projection <- function(loc, verts, tris) {
  loc <- unname(loc)
  verts <- unname(verts)
  tris <- unname(tris)
  nv <- nrow(verts)
  nt <- nrow(tris)
  vx <- verts[, 1]
  vy <- verts[, 2]

  adj <- rep(-1L, 3 * nt)
  open <- new.env(hash = TRUE)
  for (t in seq_len(nt) - 1L) for (k in 0:2) {
    a <- tris[t + 1, k + 1]
    b <- tris[t + 1, (k + 1) %% 3 + 1]
    key <- paste(min(a, b), max(a, b))
    other <- open[[key]]
    if (is.null(other)) {
      assign(key, c(t, k), envir = open)
    } else {
      adj[3 * t + k + 1] <- other[1]
      adj[3 * other[1] + other[2] + 1] <- t
      rm(list = key, envir = open)
    }
  }

  # strict comparisons from row 1: a NaN first value sticks, later ones are ignored
  lowest <- function(z) if (is.na(z[1])) z[1] else min(z[1], z[!is.na(z)])
  xmin <- lowest(vx) - 1e-10
  ymin <- lowest(vy) - 1e-10
  g <- trunc(sqrt(nt))
  g <- if (g >= 1000) 1000 else if (g <= 1) 1 else g
  cw <- ((-lowest(-vx) + 1e-10) - xmin) / g
  ch <- ((-lowest(-vy) + 1e-10) - ymin) / g
  cell <- function(q) {
    c <- pmax(pmin(trunc(q), g - 1), 0)
    c[is.na(c)] <- 0
    c
  }
  grid <- rep(0L, g * g)
  cx <- (vx[tris[, 1]] + vx[tris[, 2]] + vx[tris[, 3]]) / 3
  cy <- (vy[tris[, 1]] + vy[tris[, 2]] + vy[tris[, 3]]) / 3
  for (t in seq_len(nt)) {
    grid[cell((cx[t] - xmin) / cw) + g * cell((cy[t] - ymin) / ch) + 1] <- t - 1L
  }
  if (nt >= 2) {
    for (idx in which(grid == 0L)) {
      ccx <- ((idx - 1) %% g + 0.5) * cw + xmin
      ccy <- ((idx - 1) %/% g + 0.5) * ch + ymin
      d <- (cx - ccx)^2 + (cy - ccy)^2
      k <- which.min(d)
      if (length(k) && d[k] < 1e30) grid[idx] <- k - 1L
    }
  }

  coords <- function(t, px, py) {
    v <- tris[t + 1, ]
    xA <- vx[v[1]]; yA <- vy[v[1]]
    xB <- vx[v[2]]; yB <- vy[v[2]]
    xC <- vx[v[3]]; yC <- vy[v[3]]
    det <- (yA - yC) * (xC - xB) + (yB - yC) * (xA - xC)
    if (isTRUE(abs(det) < 1e-15)) return(NULL)
    lA <- ((yB - yC) * (px - xC) + (xC - xB) * (py - yC)) / det
    lB <- ((yC - yA) * (px - xC) + (xA - xC) * (py - yC)) / det
    c(lA, lB, (1 - lA) - lB)
  }
  walk <- function(px, py, t) {
    for (step in seq_len(nt)) {
      l <- coords(t, px, py)
      slot <- 1
      if (!is.null(l)) {
        if (isTRUE(all(l >= -1e-8))) return(t)
        m <- if (isTRUE(l[2] < l[1])) l[2] else l[1]
        slot <- if (isTRUE(l[3] < m)) 0 else if (isTRUE(l[1] <= l[2])) 1 else 2
      }
      t <- adj[3 * t + slot + 1]
      if (t < 0) return(-1L)
    }
    -1L
  }

  # every triangle with finite corners: the one whose smallest coordinate is
  # largest, if that is at least -1e-8; the lowest row among equals
  xA <- vx[tris[, 1]]; yA <- vy[tris[, 1]]
  xB <- vx[tris[, 2]]; yB <- vy[tris[, 2]]
  xC <- vx[tris[, 3]]; yC <- vy[tris[, 3]]
  all_det <- (yA - yC) * (xC - xB) + (yB - yC) * (xA - xC)
  searchable <- rowSums(matrix(!is.finite(vx[tris]) | !is.finite(vy[tris]), nt)) == 0 &
    !(abs(all_det) < 1e-15)
  search <- function(px, py) {
    lA <- ((yB - yC) * (px - xC) + (xC - xB) * (py - yC)) / all_det
    lB <- ((yC - yA) * (px - xC) + (xA - xC) * (py - yC)) / all_det
    low <- pmin(lA, lB, (1 - lA) - lB)
    low[!searchable | is.na(low) | !(low >= -1e-8)] <- NA
    if (all(is.na(low))) -1L else which.max(low) - 1L
  }

  ii <- jj <- integer()
  xx <- numeric()
  hint <- 0L
  for (p in seq_len(nrow(loc))) {
    px <- loc[p, 1]
    py <- loc[p, 2]
    t <- walk(px, py, hint)
    if (t < 0) t <- walk(px, py, grid[cell((px - xmin) / cw) + g * cell((py - ymin) / ch) + 1])
    if (t < 0) t <- search(px, py)
    if (t < 0) {
      ii <- c(ii, p - 1L)
      jj <- c(jj, nearest_vertex_reference(c(px, py), verts))
      xx <- c(xx, 1)
      next
    }
    l <- coords(t, px, py)
    l <- ifelse(l > 0, l, 0)
    l <- l / (l[1] + l[2] + l[3])
    keep <- l > 1e-15
    ii <- c(ii, rep(p - 1L, sum(keep)))
    jj <- c(jj, tris[t + 1, keep] - 1L)
    xx <- c(xx, l[keep])
    hint <- t
  }
  list(i = ii, j = jj, x = xx, nrow = nrow(loc), ncol = nv)
}

# Every triangle tested for every location; the first minimum wins.
reference_projection_3d <- function(loc, verts, tris) {
  loc <- unname(loc)
  verts <- unname(verts)
  A <- verts[tris[, 1], 1:3, drop = FALSE]
  e1 <- verts[tris[, 2], 1:3, drop = FALSE] - A
  e2 <- verts[tris[, 3], 1:3, drop = FALSE] - A
  d11 <- e1[, 1] * e1[, 1] + e1[, 2] * e1[, 2] + e1[, 3] * e1[, 3]
  d12 <- e1[, 1] * e2[, 1] + e1[, 2] * e2[, 2] + e1[, 3] * e2[, 3]
  d22 <- e2[, 1] * e2[, 1] + e2[, 2] * e2[, 2] + e2[, 3] * e2[, 3]
  den <- d11 * d22 - d12 * d12
  skipped <- abs(den) < 1e-30
  skipped[is.na(skipped)] <- FALSE
  ii <- jj <- integer()
  xx <- numeric()
  for (p in seq_len(nrow(loc))) {
    w1 <- loc[p, 1] - A[, 1]
    w2 <- loc[p, 2] - A[, 2]
    w3 <- loc[p, 3] - A[, 3]
    d1 <- e1[, 1] * w1 + e1[, 2] * w2 + e1[, 3] * w3
    d2 <- e2[, 1] * w1 + e2[, 2] * w2 + e2[, 3] * w3
    s <- (d22 * d1 - d12 * d2) / den
    u <- (d11 * d2 - d12 * d1) / den
    r <- (1 - s) - u
    takes <- !skipped & r >= -1e-6 & s >= -1e-6 & u >= -1e-6
    takes[is.na(takes)] <- FALSE
    r <- ifelse(r > 0, r, 0)
    s <- ifelse(s > 0, s, 0)
    u <- ifelse(u > 0, u, 0)
    total <- r + s + u
    r <- r / total
    s <- s / total
    u <- u / total
    d <- (loc[p, 1] - (A[, 1] + s * e1[, 1] + u * e2[, 1]))^2 +
      (loc[p, 2] - (A[, 2] + s * e1[, 2] + u * e2[, 2]))^2 +
      (loc[p, 3] - (A[, 3] + s * e1[, 3] + u * e2[, 3]))^2
    d[!takes] <- NA
    k <- which.min(d)
    if (length(k) && d[k] < 1e30) {
      w <- c(r[k], s[k], u[k])
      keep <- w > 1e-15
      ii <- c(ii, rep(p - 1L, sum(keep)))
      jj <- c(jj, tris[k, keep] - 1L)
      xx <- c(xx, w[keep])
    } else {
      ii <- c(ii, p - 1L)
      jj <- c(jj, nearest_vertex_reference(loc[p, 1:3], verts))
      xx <- c(xx, 1)
    }
  }
  list(i = ii, j = jj, x = xx, nrow = nrow(loc), ncol = nrow(verts))
}

# The surface routines' "outside" flags.
# The rule written out: a triangle takes a location when the orthogonal
# projection of the location onto the triangle's plane has barycentric
# coordinates of at least -1e-6 (a degenerate triangle, |den| < 1e-30, takes
# none); a location that no triangle takes lies outside.
outside_rule <- function(loc, verts, tris) {
  A <- verts[tris[, 1], , drop = FALSE]
  e1 <- verts[tris[, 2], , drop = FALSE] - A
  e2 <- verts[tris[, 3], , drop = FALSE] - A
  d11 <- rowSums(e1 * e1)
  d12 <- rowSums(e1 * e2)
  d22 <- rowSums(e2 * e2)
  den <- d11 * d22 - d12 * d12
  vapply(seq_len(nrow(loc)), function(p) {
    w <- matrix(loc[p, ], nrow(A), 3, byrow = TRUE) - A
    d1 <- rowSums(e1 * w)
    d2 <- rowSums(e2 * w)
    s <- (d22 * d1 - d12 * d2) / den
    u <- (d11 * d2 - d12 * d1) / den
    takes <- abs(den) >= 1e-30 & s >= -1e-6 & u >= -1e-6 & (1 - s) - u >= -1e-6
    !any(takes, na.rm = TRUE)
  }, logical(1))
}
