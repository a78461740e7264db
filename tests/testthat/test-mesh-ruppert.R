# Quality refinement (cpp_ruppert_refine).

refine <- function(points, edges = NULL, min_angle = 0, max_area = 0,
                   max_steiner = 1000L, min_dist = 0) {
  .Call(korvane:::`_korvane_cpp_ruppert_refine`, points, edges, min_angle,
        max_area, max_steiner, min_dist)
}

triangulate <- function(points, edges = NULL, min_dist = 0) {
  .Call(korvane:::`_korvane_cpp_triangulate`, points, edges, min_dist)
}

ring <- function(idx) cbind(idx, c(idx[-1], idx[1]))

# An L-shaped polygon (area 3) with a square hole (area 0.16).
l_outer <- rbind(c(0, 0), c(2, 0), c(2, 1), c(1, 1), c(1, 2), c(0, 2))
l_hole <- rbind(c(0.3, 0.3), c(0.3, 0.7), c(0.7, 0.7), c(0.7, 0.3))
l_points <- rbind(l_outer, l_hole)
l_edges <- rbind(ring(1:6), ring(7:10))

in_polygon <- function(x, y, poly) {
  n <- nrow(poly)
  odd <- logical(length(x))
  for (i in seq_len(n)) {
    a <- poly[i, ]
    b <- poly[i %% n + 1, ]
    spans <- (a[2] <= y & y < b[2]) | (b[2] <= y & y < a[2])
    odd <- xor(odd, spans & a[1] + (y - a[2]) / (b[2] - a[2]) * (b[1] - a[1]) > x)
  }
  odd
}

# Smallest angle (degrees), signed area and centroid of every triangle.
triangle_measures <- function(mesh) {
  v <- mesh$vertices
  corner <- lapply(1:3, function(k) v[mesh$triangles[, k], , drop = FALSE])
  side <- function(u, w) sqrt(rowSums((u - w)^2))
  opposite <- list(side(corner[[2]], corner[[3]]), side(corner[[3]], corner[[1]]),
                   side(corner[[1]], corner[[2]]))
  angle <- function(k) {
    s <- opposite[-k]
    acos(pmin(1, pmax(-1, (s[[1]]^2 + s[[2]]^2 - opposite[[k]]^2) /
                          (2 * s[[1]] * s[[2]]))))
  }
  u <- corner[[2]] - corner[[1]]
  w <- corner[[3]] - corner[[1]]
  list(
    min_angle = pmin(angle(1), angle(2), angle(3)) * 180 / pi,
    area = 0.5 * (u[, 1] * w[, 2] - u[, 2] * w[, 1]),
    centroid = (corner[[1]] + corner[[2]] + corner[[3]]) / 3
  )
}

# A literal R transcription of the refinement, with plain scans and the full
# run of 201 rejected passes; it builds each pass with cpp_triangulate, so it
# needs every point in some triangle and no crossing constraint edges.
reference_refine <- function(points, edges, min_angle, max_area, max_steiner,
                             min_dist) {
  P <- unname(points[, 1:2, drop = FALSE])
  storage.mode(P) <- "double"
  S <- if (is.null(edges)) matrix(0L, 0, 2) else
    cbind(pmin(edges[, 1], edges[, 2]), pmax(edges[, 1], edges[, 2]))
  boundary <- S
  constrained <- nrow(S) > 0
  theta <- (pi * min_angle) / 180
  d2 <- min_dist * min_dist
  cos_theta <- cos(theta)
  t_off <- if (cos_theta >= 1) 0 else 0.475 * sqrt((1 + cos_theta) / (1 - cos_theta))
  n_steiner <- 0L
  events <- integer()
  note <- function(what) events[what] <<- sum(events[what], 1L, na.rm = TRUE)

  first_too_close <- function(q) {
    dx <- P[, 1] - q[1]
    dy <- P[, 2] - q[2]
    i <- which(dx * dx + dy * dy < d2 | (dx == 0 & dy == 0))
    if (length(i)) i[1] else 0L
  }
  encroaches <- function(qx, qy, a, b) {
    (P[a, 1] - qx) * (P[b, 1] - qx) + (P[a, 2] - qy) * (P[b, 2] - qy) < 0
  }
  split <- function(s) {
    a <- S[s, 1]
    b <- S[s, 2]
    m <- (P[a, ] + P[b, ]) * 0.5
    e <- first_too_close(m)
    if (e == 0L) {
      P <<- rbind(P, m, deparse.level = 0)
      at <- nrow(P)
      n_steiner <<- n_steiner + 1L
      note("split at midpoint")
    } else if (e == a || e == b) {
      note("split refused")
      return(FALSE)
    } else {
      at <- e
      note("split at existing point")
    }
    S[s, ] <<- c(min(a, at), max(a, at))
    S <<- rbind(S, c(min(at, b), max(at, b)), deparse.level = 0)
    TRUE
  }
  inside <- function(q) {
    xa <- P[boundary[, 1], 1]; ya <- P[boundary[, 1], 2]
    xb <- P[boundary[, 2], 1]; yb <- P[boundary[, 2], 2]
    spans <- (ya <= q[2] & q[2] < yb) | (yb <= q[2] & q[2] < ya)
    crossing <- xa + (q[2] - ya) / (yb - ya) * (xb - xa) > q[1]
    sum(spans & crossing) %% 2 == 1
  }
  place <- function(p0, p1, p2) {
    x0 <- p0[1]; y0 <- p0[2]; x1 <- p1[1]; y1 <- p1[2]; x2 <- p2[1]; y2 <- p2[2]
    bx <- x1 - x0; by <- y1 - y0; cx <- x2 - x0; cy <- y2 - y0
    D <- 2 * (bx * cy - by * cx)
    if (abs(D) < 1e-30) return(c((x0 + x1 + x2) / 3, (y0 + y1 + y2) / 3))
    B2 <- bx * bx + by * by
    C2 <- cx * cx + cy * cy
    ux <- (cy * B2 - by * C2) / D
    uy <- (bx * C2 - cx * B2) / D
    L12 <- (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2)
    t <- t_off
    if (B2 <= C2 && B2 <= L12) {
      qx <- bx / 2 - t * by; qy <- by / 2 + t * bx
      if (ux * ux + uy * uy > qx * qx + qy * qy) { ux <- qx; uy <- qy; note("off-center") }
    } else if (C2 <= L12) {
      qx <- cx / 2 + t * cy; qy <- cy / 2 - t * cx
      if (ux * ux + uy * uy > qx * qx + qy * qy) { ux <- qx; uy <- qy; note("off-center") }
    } else {
      ex <- x2 - x1; ey <- y2 - y1
      qx <- ex / 2 - t * ey; qy <- ey / 2 + t * ex
      if ((ux - bx) * (ux - bx) + (uy - by) * (uy - by) > qx * qx + qy * qy) {
        ux <- bx + qx; uy <- by + qy; note("off-center")
      }
    }
    c(x0 + ux, y0 + uy)
  }
  worst_bad_triangle <- function(tri) {
    p <- lapply(1:3, function(k) P[tri[, k], , drop = FALSE])
    len <- function(u, v) { dx <- v[, 1] - u[, 1]; dy <- v[, 2] - u[, 2]; sqrt(dx * dx + dy * dy) }
    e01 <- len(p[[1]], p[[2]]); e12 <- len(p[[2]], p[[3]]); e20 <- len(p[[3]], p[[1]])
    clamp <- function(x) pmin(pmax(x, -1), 1)
    c2 <- clamp((e12 * e12 + e20 * e20 - e01 * e01) / (2 * e12 * e20))
    c0 <- clamp((e20 * e20 + e01 * e01 - e12 * e12) / (2 * e01 * e20))
    c1 <- clamp((e01 * e01 + e12 * e12 - e20 * e20) / (2 * e01 * e12))
    m <- pmin(acos(c2), acos(c0), acos(c1))
    x0 <- p[[1]][, 1]; y0 <- p[[1]][, 2]
    area <- 0.5 * abs((p[[3]][, 2] - y0) * (p[[2]][, 1] - x0) -
                      (p[[3]][, 1] - x0) * (p[[2]][, 2] - y0))
    ok <- !(e01 < 1e-15 | e12 < 1e-15 | e20 < 1e-15)
    bad <- ok & ((min_angle > 0 & m < theta) | (max_area > 0 & area > max_area))
    candidates <- which(bad & m < pi)
    if (length(candidates)) candidates[which.min(m[candidates])] else 0L
  }
  build <- function() {
    .Call(korvane:::`_korvane_cpp_triangulate`, P, if (nrow(S)) S else NULL, min_dist)
  }

  pass <- function() {
    mesh <- build()
    if (mesh$n_triangles == 0) return("finished")
    key <- function(m) paste(sprintf("%a", m[, 1]), sprintf("%a", m[, 2]))
    corner <- match(key(mesh$vertices), key(P))
    if (anyNA(corner)) stop("reference: CDT added a vertex")
    tri <- matrix(corner[mesh$triangles], ncol = 3)
    if (constrained) {
      for (s in seq_len(nrow(S))) {
        others <- setdiff(seq_len(nrow(P)), S[s, ])
        if (any(encroaches(P[others, 1], P[others, 2], S[s, 1], S[s, 2])) &&
            split(s)) {
          note("segment phase split")
          return("success")
        }
      }
    }
    worst <- worst_bad_triangle(tri)
    if (worst == 0L) return("finished")
    corners <- P[tri[worst, ], , drop = FALSE]
    p <- place(corners[1, ], corners[2, ], corners[3, ])
    if (constrained) {
      hit <- which(vapply(seq_len(nrow(S)), function(s) encroaches(p[1], p[2], S[s, 1], S[s, 2]), TRUE))
      if (length(hit)) {
        changed <- FALSE
        for (s in hit) {
          if (n_steiner >= max_steiner) break
          changed <- split(s) || changed
        }
        note("quality phase split")
        return(if (changed) "success" else "rejected")
      }
      if (!inside(p)) {
        centre <- c((corners[1, 1] + corners[2, 1] + corners[3, 1]) / 3,
                    (corners[1, 2] + corners[2, 2] + corners[3, 2]) / 3)
        lo <- 0; hi <- 1
        for (i in 1:20) {
          g <- (lo + hi) / 2
          if (inside(centre + g * (p - centre))) lo <- g else hi <- g
        }
        if (!(lo > 0.01)) { note("pull-back failed"); return("rejected") }
        p <- centre + lo * (p - centre)
        note("pull-back")
      }
    }
    if (first_too_close(p) > 0L) { note("too close"); return("rejected") }
    P <<- rbind(P, p, deparse.level = 0)
    n_steiner <<- n_steiner + 1L
    note("inserted")
    "success"
  }

  if (max_steiner >= 1) {
    passes <- 0
    rejections <- 0L
    repeat {
      outcome <- pass()
      if (outcome == "finished") { note("end: no bad triangle"); break }
      passes <- passes + 1
      if (passes == 3 * max_steiner) { note("end: pass limit"); break }
      if (outcome == "success") rejections <- 0L else rejections <- rejections + 1L
      if (rejections == 201L) { note("end: rejections"); break }
      if (n_steiner >= max_steiner) { note("end: budget"); break }
    }
  }
  result <- build()
  result$n_input_points <- nrow(points)
  result$n_steiner <- n_steiner
  attr(result, "events") <- events
  result
}

test_that("refinement meets the bounds inside an L-shaped domain with a hole", {
  settings <- data.frame(min_angle = c(25, 33, 0), max_area = c(0.005, 0, 0.01))
  for (i in seq_len(nrow(settings))) {
    s <- settings[i, ]
    mesh <- refine(l_points, l_edges, s$min_angle, s$max_area, 5000L)
    m <- triangle_measures(mesh)
    expect_named(mesh, c("vertices", "triangles", "edges", "n_vertices",
                         "n_triangles", "n_edges", "n_input_points", "n_steiner"))
    expect_identical(mesh$n_input_points, 10L)
    expect_gt(mesh$n_steiner, 0L)
    expect_lt(mesh$n_steiner, 5000L)
    expect_identical(mesh$n_vertices, 10L + mesh$n_steiner)
    if (s$min_angle > 0) expect_gte(min(m$min_angle), s$min_angle - 1e-9)
    if (s$max_area > 0) expect_lte(max(m$area), s$max_area * (1 + 1e-12))
    # counter-clockwise, covering exactly the L without the hole
    expect_true(all(m$area > 0))
    expect_equal(sum(m$area), 3 - 0.16, tolerance = 1e-12)
    cx <- m$centroid[, 1]
    cy <- m$centroid[, 2]
    expect_true(all(in_polygon(cx, cy, l_outer) & !in_polygon(cx, cy, l_hole)))
  }
})

test_that("a budget below 1, or bounds already met, give the plain triangulation", {
  square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  cases <- list(
    list(points = l_points, edges = l_edges, budget = 0L, angle = 30, area = 0.01),
    list(points = l_points, edges = l_edges, budget = -4L, angle = 30, area = 0.01),
    list(points = l_points, edges = NULL, budget = NA_integer_, angle = 30, area = 0),
    list(points = l_points, edges = matrix(0L, 0, 2), budget = 0L, angle = 0, area = 0.01),
    list(points = square, edges = ring(1:4), budget = 100L, angle = 30, area = 1),
    list(points = l_points, edges = NULL, budget = 100L, angle = 0, area = 0)
  )
  for (case in cases) for (min_dist in c(0, 0.05)) {
    mesh <- refine(case$points, case$edges, case$angle, case$area, case$budget, min_dist)
    plain <- triangulate(case$points, case$edges, min_dist)
    expect_identical(mesh[names(plain)], plain)
    expect_identical(names(mesh), c(names(plain), "n_steiner"))
    expect_identical(mesh$n_steiner, 0L)
  }
})

test_that("the budget caps the Steiner points and cuts the same run short", {
  long <- refine(l_points, l_edges, 30, 0.001, 60L)
  expect_identical(long$n_steiner, 60L)
  for (budget in c(1L, 2L, 7L, 31L)) {
    short <- refine(l_points, l_edges, 30, 0.001, budget)
    expect_identical(short$n_steiner, budget)
    expect_identical(short$vertices, long$vertices[seq_len(10 + budget), ])
  }
})

test_that("a budget near the integer limit leaves the pass limit intact", {
  converged <- refine(l_points, l_edges, 25, 0.02, 100000L)
  expect_lt(converged$n_steiner, 1000L)
  # 3 * budget wraps to 2 in 32 bits for the first of these
  for (budget in c(1431655766L, .Machine$integer.max)) {
    expect_identical(refine(l_points, l_edges, 25, 0.02, budget), converged)
  }
})

test_that("results equal a plain transcription of the algorithm, bit for bit", {
  set.seed(7)
  scattered <- matrix(runif(40), ncol = 2)
  square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  near <- rbind(c(0.5, 0.05), c(0.95, 0.5), c(0.5, 0.95), c(0.05, 0.5))
  step <- rbind(c(0, 0), c(1, 0), c(1, 0.1), c(0.95, 0.1), c(0.95, 1), c(0, 1),
                c(0.97, 0.12))
  set.seed(1)
  turn <- sort(runif(12, 0, 2 * pi))
  radius <- runif(12, 0.3, 1)
  blob <- cbind(radius * cos(turn), radius * sin(turn))
  # an inner constraint edge makes the inside test call points left of it
  # outside, which exercises the pull-back
  river <- rbind(c(0, 0), c(2, 0), c(2, 1), c(0, 1), c(1, 0.4), c(1, 0.6))
  cases <- list(
    list(l_points, l_edges, 25, 0.02, 1000L, 0),
    list(l_points, l_edges, 0, 0.05, 1000L, 0),
    list(l_points, l_edges, 30, 0.005, 400L, 0.1),
    list(l_points, l_edges, 33, 0, 40L, 0),
    list(scattered, NULL, 28, 0, 60L, 0),
    list(rbind(square, near), ring(1:4), 0, 0, 1L, 0.1),
    list(step, ring(1:6), 0, 0, 20L, 0.04),
    list(blob, ring(1:12), 30, 0.01, 300L, 0.01),
    list(river, rbind(ring(1:4), c(5, 6)), 25, 0.02, 300L, 0)
  )
  seen <- character()
  for (case in cases) {
    expected <- do.call(reference_refine, case)
    seen <- union(seen, names(attr(expected, "events")))
    attr(expected, "events") <- NULL
    expect_identical(do.call(refine, case), expected)
  }
  expect_true(all(c(
    "segment phase split", "quality phase split", "split at midpoint",
    "split at existing point", "split refused", "off-center", "inserted",
    "pull-back", "pull-back failed", "too close", "end: no bad triangle",
    "end: budget", "end: pass limit", "end: rejections") %in% seen))
})

test_that("vertices that CDT adds at crossings are kept but not counted", {
  # The diagonals cross at the midpoint of both. That crossing vertex lies
  # inside both diagonals' diametral circles, and the split lands on it: with
  # min_dist = 0 as with a tiny radius, never as a duplicate point.
  square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  edges <- rbind(ring(1:4), c(1, 3), c(2, 4))
  mesh <- refine(square, edges, 30, 0.01, 1000L, 0)
  expect_identical(mesh$n_input_points, 4L)
  expect_gt(mesh$n_steiner, 0L)
  expect_identical(mesh$n_vertices, 5L + mesh$n_steiner)
  expect_identical(refine(square, edges, 30, 0.01, 1000L, 1e-9), mesh)
})

test_that("bad input gets the same errors as triangulation", {
  cases <- list(
    list(points = matrix(0, 2, 2), message = "Need at least 3 points for triangulation"),
    list(points = matrix(0, 2, 5), message = "Need at least 3 points for triangulation"),
    list(points = rbind(c(0, 0), c(1, NA), c(0, 1)),
         message = "points: row 2 has a coordinate that is NA, NaN or infinite"),
    list(points = rbind(c(0, 0), c(1, 0), c(Inf, 1)),
         message = "points: row 3 has a coordinate that is NA, NaN or infinite"),
    list(points = l_points, edges = rbind(c(1, 2), c(2, 11)),
         message = "edges: row 2 holds vertex number 11; vertex numbers must lie in 1..10"),
    list(points = l_points, edges = rbind(c(0L, 2L)),
         message = "edges: row 1 holds vertex number 0; vertex numbers must lie in 1..10"),
    list(points = l_points, edges = rbind(c(1L, 2L), c(3L, NA)),
         message = "edges: row 2 holds vertex number NA; vertex numbers must lie in 1..10")
  )
  for (case in cases) {
    expect_error(refine(case$points, case$edges, 30, 0.1, 10L), case$message,
                 fixed = TRUE)
    if (ncol(case$points) == 2) {
      expect_error(triangulate(case$points, case$edges), case$message, fixed = TRUE)
    }
  }
  # one column: the reads of column 2 warn, then the call stops
  warned <- character()
  expect_error(
    withCallingHandlers(refine(matrix(0, 3, 1), NULL, 30, 0.1, 10L),
      warning = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      }),
    "points must have 2 columns (x and y); it has 1", fixed = TRUE)
  expect_identical(
    warned, sprintf("subscript out of bounds (index %d >= vector size 3)", 3:5))
  # extra columns are not read; integer points are read as doubles
  wide <- cbind(l_points, 99)
  expect_identical(refine(wide, l_edges, 30, 0.05, 50L), refine(l_points, l_edges, 30, 0.05, 50L))
  grid <- as.matrix(expand.grid(0:3, 0:3))
  expect_identical(refine(grid, NULL, 30, 0.5, 50L),
                   refine(grid + 0, NULL, 30, 0.5, 50L))
})

test_that("a long refinement can be interrupted between passes", {
  outcome <- NULL
  capture.output(type = "message", {
    outcome <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      refine(l_points, l_edges, 30, 1e-8, 1000000L)
    }, interrupt = function(e) "interrupted", finally = setTimeLimit())
  })
  expect_identical(outcome, "interrupted")
  expect_identical(refine(l_points, l_edges, 25, 0.05, 100L)$n_steiner,
                   refine(l_points, l_edges, 25, 0.05, 100L)$n_steiner)
})
