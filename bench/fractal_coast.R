# A deterministic coastline for the mesher benchmarks: the zero level of a
# fractal field (value noise over octaves, smooth cubic interpolation, plain
# arithmetic only, so every machine draws the same coast), with fjords cut in
# as narrow troughs from the sea inward and the field pushed below zero near
# the frame so that every level line closes. The field's level lines neither
# cross themselves nor each other. Returns the land's rings (the mainland and
# islands, counter-clockwise or not, open), in metres: a square of `extent`
# metres sampled on an n x n grid. Lakes are filled (their rings left out).
fractal_coast <- function(n = 1600, extent = 6e5, octaves = 10, fjords = 20, seed = 20261217L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion", sample.kind = "Rejection")
  u <- (seq_len(n) - 1) / (n - 1)
  x <- rep(u, n)
  y <- rep(u, each = n)
  smooth <- function(t) t * t * (3 - 2 * t)
  field <- numeric(n * n)
  for (o in seq_len(octaves)) {
    cells <- 2^(o + 1)
    lattice <- matrix(runif((cells + 1)^2, -1, 1), cells + 1)
    gx <- x * cells
    gy <- y * cells
    i <- pmin(floor(gx), cells - 1)
    j <- pmin(floor(gy), cells - 1)
    sx <- smooth(gx - i)
    sy <- smooth(gy - j)
    at <- function(di, dj) lattice[cbind(i + 1 + di, j + 1 + dj)]
    value <- (at(0, 0) * (1 - sx) + at(1, 0) * sx) * (1 - sy) + (at(0, 1) * (1 - sx) + at(1, 1) * sx) * sy
    field <- field + value * 0.64^(o - 1)
  }
  # a landmass in the middle, sea at the frame
  r2 <- (x - 0.5)^2 + (y - 0.5)^2
  field <- field + 0.9 - 9 * r2
  # fjords: troughs from outside the land towards its middle, narrowing and
  # bending inland, each a chain of straight reaches
  for (f in seq_len(fjords)) {
    dir <- runif(2, -1, 1)
    dir <- dir / sqrt(sum(dir * dir))
    at <- 0.5 + 0.42 * dir
    for (reach in 1:4) {
      step <- -runif(1, 0.03, 0.07) * dir + runif(2, -0.025, 0.025)
      d <- step
      t <- pmin(1, pmax(0, ((x - at[1]) * d[1] + (y - at[2]) * d[2]) / sum(d * d)))
      dist2 <- (x - at[1] - t * d[1])^2 + (y - at[2] - t * d[2])^2
      width <- 0.0035 - 0.0005 * (reach - 1 + t)
      field <- field - 1.5 * pmax(0, 1 - dist2 / width^2)^2
      at <- at + step
    }
  }
  z <- matrix(field, n)
  z[c(1, n), ] <- -1
  z[, c(1, n)] <- -1
  lines <- grDevices::contourLines(u, u, z, levels = 0)
  # a level line crosses the grid's sides next to a grid point in vertices
  # nearly at one place: those closer than a tenth of the grid's step to the
  # vertex kept before them are left out
  gap2 <- (0.1 / (n - 1))^2
  rings <- lapply(lines, function(l) {
    r <- cbind(l$x, l$y)[-length(l$x), , drop = FALSE]
    keep <- logical(nrow(r))
    last <- r[nrow(r), ]
    for (k in seq_len(nrow(r))) {
      if (sum((r[k, ] - last)^2) >= gap2) {
        keep[k] <- TRUE
        last <- r[k, ]
      }
    }
    r[keep, , drop = FALSE]
  })
  rings <- Filter(function(r) nrow(r) >= 8, rings)
  # land rings: the field is positive just left of a counter-clockwise ring
  # (a majority of probes a twentieth of the grid's step off some sides)
  field_at <- function(p) {
    g <- p * (n - 1)
    i <- pmin(floor(g[, 1]), n - 2)
    j <- pmin(floor(g[, 2]), n - 2)
    fx <- g[, 1] - i
    fy <- g[, 2] - j
    (z[cbind(i + 1, j + 1)] * (1 - fx) + z[cbind(i + 2, j + 1)] * fx) * (1 - fy) +
      (z[cbind(i + 1, j + 2)] * (1 - fx) + z[cbind(i + 2, j + 2)] * fx) * fy
  }
  land <- vapply(rings, function(r) {
    nxt <- r[c(2:nrow(r), 1), , drop = FALSE]
    area2 <- sum(r[, 1] * nxt[, 2] - nxt[, 1] * r[, 2])
    k <- unique(round(seq(1, nrow(r), length.out = 9)))
    side <- nxt[k, , drop = FALSE] - r[k, , drop = FALSE]
    normal <- cbind(-side[, 2], side[, 1]) / sqrt(rowSums(side^2)) * sign(area2)
    probe <- (r[k, , drop = FALSE] + nxt[k, , drop = FALSE]) / 2 + normal * (0.05 / (n - 1))
    mean(field_at(probe) > 0) > 0.5
  }, logical(1))
  lapply(rings[land], function(r) r * extent)
}
