# The refinement (cpp_ruppert_refine) written out literally in R: the oracle
# of test-mesh-ruppert.R.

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
    cpp_triangulate(P, if (nrow(S)) S else NULL, min_dist)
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
