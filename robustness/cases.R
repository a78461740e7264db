# Random and adversarial arguments for the registered routines.
#
# make_case(routine) draws one call: list(routine, args, warn2). Everything is
# drawn from R's random-number stream, so a seed fixes the whole sequence of
# cases. The generators build plausible inputs (point clouds, grid meshes,
# quadratic and surface meshes, location sets) and then spoil them: wrong types
# and shapes, NA/NaN/Inf and extreme magnitudes, degenerate geometry, bad
# vertex numbers, wrong lengths, scalar extremes.

routine_arity <- c(
  cpp_triangulate = 3L, cpp_ruppert_refine = 6L, cpp_fem_matrices = 2L,
  cpp_fem_matrices_parallel = 2L, cpp_fem_matrices_p2 = 2L,
  cpp_fem_matrices_nonstationary = 4L, cpp_projection_matrix = 3L,
  cpp_fem_matrices_3d = 2L, cpp_projection_matrix_3d = 3L,
  cpp_quality_mesh = 10L, cpp_projection_csc = 3L, cpp_mesh_sides = 2L,
  cpp_projection_surface_csc = 3L, cpp_integration_polygons = 8L,
  cpp_integration_lines = 6L, cpp_integration_sphere = 8L,
  cpp_kronecker_csc = 4L, cpp_row_kronecker_csc = 5L, cpp_projection_1d = 4L,
  cpp_delaunay_points = 1L, cpp_ring_table = 4L, cpp_ring_areas = 5L,
  cpp_selected_inverse = 2L, cpp_projected_variances = 4L,
  cpp_fem_matrices_anisotropic_csc = 5L
)

chance <- function(p) stats::runif(1) < p
pick <- function(x) x[[sample.int(length(x), 1L)]]
pick_n <- function(choices, weights = NULL) sample(choices, 1L, prob = weights)

# ---- numbers ---------------------------------------------------------------

bad_doubles <- c(NA, NaN, Inf, -Inf, 1e308, -1e308, .Machine$double.xmax,
                 5e-324, -0, 1e-300, 2^53 + 1)
bad_ints <- c(0L, -1L, NA_integer_, .Machine$integer.max, -.Machine$integer.max,
              2L^30L, -7L)

# A handful of entries of x replaced by non-finite or extreme values.
spoil_doubles <- function(x, p = 0.05) {
  if (!length(x)) return(x)
  k <- max(1L, stats::rbinom(1, length(x), p))
  x[sample.int(length(x), k, replace = TRUE)] <- sample(bad_doubles, k, replace = TRUE)
  x
}

scale_choices <- c(1, 1, 1, 1e-8, 1e-150, 1e-300, 1e8, 1e150, 1e300, 1e307)

# ---- point clouds ----------------------------------------------------------

point_count <- function() {
  pick_n(c(0, 1, 2, 3, 4, 5, 6, 8, 10, 20, 50, 100, 300, 2000),
         c(0.5, 0.5, 1, 8, 6, 4, 3, 4, 6, 6, 6, 4, 2, 0.4))
}

# n points in `dim` columns, of one of several awkward kinds.
random_points <- function(n, dim = 2L) {
  kind <- pick_n(c("uniform", "grid", "integers", "line", "circle", "duplicates",
                   "cluster", "near_duplicates", "mixed_scale", "tiny_beside_unit"),
                 c(5, 2, 2, 1, 1, 1.5, 1, 1, 1, 1))
  u <- function(k) stats::runif(k)
  p <- switch(kind,
    uniform = matrix(u(n * dim), n, dim),
    grid = {
      side <- max(1L, ceiling(sqrt(n)))
      g <- as.matrix(expand.grid(seq_len(side), seq_len(side)))[seq_len(n), , drop = FALSE]
      cbind(g, matrix(0, n, dim - 2L))
    },
    integers = matrix(sample(0:12, n * dim, replace = TRUE), n, dim) * 1.0,
    line = {
      t <- u(n)
      cbind(t, 2 * t + 1, matrix(t, n, dim - 2L))
    },
    circle = {
      a <- 2 * pi * u(n)
      cbind(cos(a), sin(a), matrix(0, n, dim - 2L))
    },
    duplicates = {
      base <- matrix(u(max(1L, n %/% 2L) * dim), ncol = dim)
      base[sample.int(nrow(base), n, replace = TRUE), , drop = FALSE]
    },
    cluster = 1e8 + matrix(u(n * dim), n, dim) * 1e-7,
    near_duplicates = {
      base <- matrix(u(max(1L, n %/% 2L) * dim), ncol = dim)
      base[sample.int(nrow(base), n, replace = TRUE), , drop = FALSE] +
        matrix(stats::rnorm(n * dim) * 1e-15, n, dim)
    },
    mixed_scale = matrix(u(n * dim) * sample(c(1e-200, 1, 1e200), n * dim, replace = TRUE), n, dim),
    # within the span that triangulation takes exactly, past the reach of
    # CDT's predicates at the caller's scale
    tiny_beside_unit = matrix(u(n * dim) * sample(c(2^-300, 1), n * dim, replace = TRUE), n, dim)
  )
  p <- matrix(as.double(p), n, dim)
  if (chance(0.15)) p <- p * pick(scale_choices)
  if (chance(0.1)) p <- spoil_doubles(p)
  p
}

# ---- vertex-number matrices --------------------------------------------------

# Replaces a few entries by numbers outside 1..n_max.
spoil_numbers <- function(m, n_max) {
  if (!length(m)) return(m)
  k <- max(1L, stats::rbinom(1, length(m), 0.05))
  pool <- c(bad_ints, n_max + 1L, n_max)
  m[sample.int(length(m), k, replace = TRUE)] <- sample(pool, k, replace = TRUE)
  m
}

# Rows of `cols` vertex numbers drawn at random from 1..n.
random_numbers <- function(rows, cols, n) {
  matrix(sample.int(max(1L, n), rows * cols, replace = TRUE), rows, cols)
}

# Edges of every kind: closed rings (ring(), from tests/testthat/helper-meshes.R),
# rings with extra chords, random pairs, open paths, repeats.

random_edges <- function(n) {
  kind <- pick_n(c("ring", "random", "ring_with_chords", "open_path", "repeated",
                   "loops", "empty", "hole"), c(4, 3, 2, 1, 1, 1, 1, 1.5))
  if (n < 2) kind <- pick(c("random", "empty", "loops"))
  e <- switch(kind,
    ring = ring(seq_len(min(n, sample(3:8, 1)))),
    random = random_numbers(sample(1:12, 1), 2L, n),
    ring_with_chords = rbind(ring(seq_len(min(n, 6L))), random_numbers(sample(1:4, 1), 2L, n)),
    open_path = cbind(seq_len(n - 1), seq_len(n - 1) + 1L)[seq_len(min(n - 1, 5L)), , drop = FALSE],
    repeated = {
      r <- ring(seq_len(min(n, 4L)))
      rbind(r, r[, 2:1, drop = FALSE], r)
    },
    loops = cbind(seq_len(min(n, 3L)), seq_len(min(n, 3L))),
    empty = matrix(integer(), 0, 2),
    hole = if (n >= 8) rbind(ring(1:4), ring(5:8)) else ring(seq_len(n))
  )
  storage.mode(e) <- "integer"
  if (chance(0.2)) e <- spoil_numbers(e, n)
  e
}

# ---- meshes ----------------------------------------------------------------

# A jittered grid of nx * ny vertices split into 2 (nx-1)(ny-1) triangles,
# triangles in either orientation.
grid_mesh <- function(nx, ny) {
  xy <- as.matrix(expand.grid(x = seq_len(nx) - 1, y = seq_len(ny) - 1))
  xy <- xy + matrix(stats::runif(length(xy), -0.2, 0.2), ncol = 2)
  id <- function(i, j) i + (j - 1L) * nx
  tris <- NULL
  if (nx > 1 && ny > 1) {
    cells <- expand.grid(i = seq_len(nx - 1), j = seq_len(ny - 1))
    a <- id(cells$i, cells$j)
    b <- id(cells$i + 1L, cells$j)
    c <- id(cells$i + 1L, cells$j + 1L)
    d <- id(cells$i, cells$j + 1L)
    tris <- rbind(cbind(a, b, c), cbind(a, c, d))
    flip <- stats::runif(nrow(tris)) < 0.3
    tris[flip, ] <- tris[flip, c(1, 3, 2)]
  }
  if (is.null(tris)) tris <- matrix(integer(), 0, 3)
  storage.mode(tris) <- "integer"
  list(vertices = unname(xy), triangles = unname(tris))
}

random_mesh <- function(spoil_numbers_too = TRUE) {
  kind <- pick_n(c("grid", "random_triangles", "degenerate", "empty", "single", "holes"),
                 c(6, 2, 1, 1, 1, 1))
  m <- switch(kind,
    grid = grid_mesh(sample(2:12, 1), sample(2:12, 1)),
    random_triangles = {
      v <- random_points(point_count())
      list(vertices = v, triangles = random_numbers(sample(0:30, 1), 3L, nrow(v)))
    },
    degenerate = {
      m <- grid_mesh(4, 4)
      bad <- rbind(c(1L, 1L, 2L), c(1L, 2L, 3L), c(5L, 5L, 5L))
      m$triangles <- rbind(m$triangles, bad)
      m
    },
    empty = list(vertices = random_points(sample(0:5, 1)), triangles = matrix(integer(), 0, 3)),
    single = list(vertices = rbind(c(0, 0), c(1, 0), c(0, 1)), triangles = matrix(1:3, 1)),
    holes = {
      m <- grid_mesh(8, 8)
      keep <- stats::runif(nrow(m$triangles)) > 0.3
      m$triangles <- m$triangles[keep, , drop = FALSE]
      m
    }
  )
  if (chance(0.15)) m$vertices <- m$vertices * pick(scale_choices)
  if (chance(0.1)) m$vertices <- spoil_doubles(m$vertices)
  if (chance(0.1) && nrow(m$triangles)) {
    dup <- sample.int(nrow(m$triangles), 1)
    m$triangles <- rbind(m$triangles, m$triangles[rep(dup, sample(1:3, 1)), , drop = FALSE])
  }
  if (spoil_numbers_too && chance(0.2)) m$triangles <- spoil_numbers(m$triangles, nrow(m$vertices))
  m
}

# Adds a z column: flat, a bumpy surface, or random.
lift_to_space <- function(v) {
  z <- switch(pick(c("flat", "bump", "random", "vertical")),
    flat = rep(0, nrow(v)),
    bump = sin(v[, 1]) * cos(v[, 2]),
    random = stats::runif(nrow(v)),
    vertical = v[, 1]
  )
  out <- cbind(v, z)
  if (chance(0.3) && nrow(out)) {
    # rotate so that no coordinate plane is special
    q <- qr.Q(qr(matrix(stats::rnorm(9), 3)))
    out <- out %*% q
  }
  unname(out)
}

in_range_numbers <- function(t, n) !anyNA(t) && all(t >= 1L & t <= n)

# Six-node triangles: corners of `m` plus one node per distinct edge, numbered
# after the corners (rows appended to the vertex matrix at the edge midpoint).
quadratic_mesh <- function(m) {
  t <- m$triangles
  v <- m$vertices
  if (!nrow(t) || !in_range_numbers(t, nrow(v)))
    return(list(vertices = v, triangles = cbind(t, t)))
  ends <- rbind(t[, 1:2], t[, 2:3], t[, c(3, 1)])
  key <- paste(pmin(ends[, 1], ends[, 2]), pmax(ends[, 1], ends[, 2]))
  uk <- unique(key)
  first <- ends[match(uk, key), , drop = FALSE]
  mid <- (v[first[, 1], , drop = FALSE] + v[first[, 2], , drop = FALSE]) / 2
  node <- nrow(v) + match(key, uk)
  nt <- nrow(t)
  tri6 <- cbind(t, node[seq_len(nt)], node[nt + seq_len(nt)], node[2 * nt + seq_len(nt)])
  storage.mode(tri6) <- "integer"
  list(vertices = rbind(v, mid), triangles = unname(tri6))
}

random_locations <- function(v, dim) {
  n <- pick_n(c(0, 1, 5, 50, 400), c(1, 2, 3, 4, 1))
  finite <- if (nrow(v)) v[is.finite(rowSums(v)), , drop = FALSE] else v
  lo <- if (nrow(finite)) apply(finite, 2, min) else rep(0, dim)
  hi <- if (nrow(finite)) apply(finite, 2, max) else rep(1, dim)
  lo <- c(lo, rep(0, dim))[seq_len(dim)]
  hi <- c(hi, rep(1, dim))[seq_len(dim)]
  span <- pmax(hi - lo, 1)
  kind <- pick(c("inside", "around", "on_vertices", "far"))
  loc <- switch(kind,
    inside = sweep(sweep(matrix(stats::runif(n * dim), n), 2, hi - lo, `*`), 2, lo, `+`),
    around = sweep(sweep(matrix(stats::runif(n * dim, -0.5, 1.5), n), 2, span, `*`), 2, lo, `+`),
    on_vertices = if (nrow(finite)) finite[sample.int(nrow(finite), n, replace = TRUE), seq_len(min(dim, ncol(finite))), drop = FALSE] else matrix(0, n, dim),
    far = matrix(stats::rnorm(n * dim) * 1e6, n)
  )
  loc <- matrix(as.double(loc), n)
  if (ncol(loc) < dim) loc <- cbind(loc, matrix(0, n, dim - ncol(loc)))
  if (chance(0.15)) loc <- spoil_doubles(loc, 0.1)
  if (chance(0.05)) loc <- loc * pick(scale_choices)
  unname(loc)
}

# ---- wrong types and shapes --------------------------------------------------

# Replaces a matrix argument by something of the wrong type or shape.
wrong_matrix <- function(m) {
  n <- if (is.matrix(m)) nrow(m) else 3L
  pick(list(
    NULL, "a", letters[1:6], matrix(letters[1:6], 3), list(1, 2, 3),
    as.vector(m), c(1.5, 2.5), 1:6, numeric(), matrix(numeric(), 0, 0),
    matrix(TRUE, n, 2), matrix(as.raw(1:6), 3), matrix(complex(real = 1:6, imaginary = 1), 3),
    data.frame(x = 1:3, y = 1:3), array(1:24, c(2, 3, 4)), factor(1:6),
    function(x) x, new.env(), quote(x), matrix(list(1, 2, 3, 4), 2),
    if (length(m)) t(m) else matrix(1:6, 2),
    if (length(m)) m[, 1, drop = FALSE] else matrix(1, 3, 1),
    if (length(m)) cbind(m, m) else matrix(1, 3, 7),
    matrix(1, 0, 5), matrix(1, 5, 0), structure(1:6, dim = c(3L, 2L), class = "foo")
  ))
}

# Replaces a scalar argument by something that is not one number.
wrong_scalar <- function() {
  pick(list(NULL, numeric(), c(1, 2), "1", list(1), NA, NA_integer_, TRUE,
            as.raw(1), 1i, matrix(1, 1, 1), factor("a"), function() 1))
}

# Switches the storage type of an otherwise fine matrix (Rcpp coerces).
retype <- function(m) {
  if (!is.matrix(m) || !length(m)) return(m)
  pick(list(
    { storage.mode(m) <- "double"; m },
    { storage.mode(m) <- "integer"; m },
    { storage.mode(m) <- "logical"; m },
    m + 0.5, m * 1e10,
    # an ALTREP wrapper around a compact sequence, with the same dimensions
    { x <- if (is.integer(m)) seq_len(length(m)) else as.double(seq_len(length(m)))
      x <- .Internal(wrap_meta(x, 0L, 0L))
      dim(x) <- dim(m); x }
  ))
}

# ---- one call per routine ------------------------------------------------------

# Puts the first four points on one line and adds constraint edges that
# overlap along it, or cross it, to whatever edges there are.
with_overlaps <- function(p, edges) {
  if (nrow(p) < 4 || ncol(p) < 2 || !chance(0.1)) return(list(p, edges))
  p[1:4, 1:2] <- cbind(0:3, 0) * stats::runif(1, 0.1, 2)
  extra <- rbind(c(1L, 3L), c(2L, 4L), c(1L, 4L), c(3L, 2L), c(2L, 3L))
  if (is.matrix(edges) && ncol(edges) == 2) extra <- rbind(edges, extra)
  list(p, extra)
}

min_dist_value <- function() {
  if (chance(0.08)) return(pick(c(-1, -1e300, -Inf, NaN, NA)))
  pick(c(0, 0, 0, 0, 0, 0, 1e-12, 1e-3, 0.1, 0.5, 1e300, Inf))
}

args_triangulate <- function() {
  p <- random_points(point_count())
  if (chance(0.03)) p <- cbind(p, 1)
  edges <- if (chance(0.4)) NULL else random_edges(nrow(p))
  c(with_overlaps(p, edges), min_dist_value())
}

# A convex polygon with its sides as constraint edges and points inside:
# input for which Ruppert's algorithm terminates with an angle bound up to 20
# degrees, so that an unlimited budget still ends.
convex_domain <- function() {
  k <- sample(3:8, 1)
  a <- 2 * pi * (seq_len(k) / k + stats::runif(1))
  ring_points <- cbind(cos(a), sin(a))
  inner <- matrix(stats::runif(2 * sample(0:20, 1), -0.5, 0.5), ncol = 2)
  list(points = rbind(ring_points, inner) * pick(c(1, 1, 1e-30, 1e40)),
       edges = ring(seq_len(k)))
}

args_refine <- function() {
  if (chance(0.1)) {
    # Budget at the integer limit, with criteria the algorithm can meet.
    d <- convex_domain()
    span <- diff(range(d$points))
    return(list(d$points, d$edges, pick(c(0, -5, 5, 15, 20, NaN)),
                pick(c(0, -1, span^2 / 50, NaN, Inf)), .Machine$integer.max,
                pick(c(0, 0, 1e-3 * span))))
  }
  pe <- with_overlaps(random_points(point_count()), NULL)
  p <- pe[[1]]
  edges <- if (chance(0.4)) pe[[2]] else with_overlaps(p, random_edges(nrow(p)))[[2]]
  # Without an unbreakable boundary (no edges, or edges meeting at small
  # angles) refinement only ends by its budget, so the budget stays bounded.
  budgets <- c(-.Machine$integer.max, -1L, 0L, 1L, 2L, 5L, 20L, 100L, 400L, NA_integer_)
  if (nrow(p) > 300) budgets <- budgets[budgets <= 100L | is.na(budgets)]
  list(p, edges,
       pick(c(-10, 0, 10, 20, 25, 30, 33, 40, 60, 90, 180, 1e10, NaN, NA, Inf, -Inf)),
       pick(c(-1, 0, 0, 1e-300, 1e-6, 1e-2, 1, 1e300, NaN, Inf, -Inf)),
       pick(budgets), min_dist_value())
}

# Rings (outer, holes, extension), lines and points for the quality mesher:
# star-shaped and random (often self-crossing) rings at awkward scales, with
# bounds that either end by themselves or come with a bounded budget.
args_quality_mesh <- function() {
  if (chance(0.35)) return(args_near_coincident())
  star <- function(k, r = 1) {
    a <- sort(stats::runif(k, 0, 2 * pi))
    cbind(cos(a), sin(a)) * stats::runif(k, 0.2, 1) * r
  }
  # Bounds that end by themselves need geometry with few small features:
  # rings that do not cross themselves and short lines.
  ends_by_itself <- chance(0.5)
  n_rings <- sample(1:4, 1)
  kinds <- c(pick(list(1L, 1L, 4L)), sample(1:6, n_rings - 1, replace = TRUE))
  rings <- lapply(seq_len(n_rings), function(g) {
    k <- pick_n(c(3, 4, 8, 30, 200), c(2, 2, 3, 2, 1))
    if (ends_by_itself && kinds[g] == 3L) k <- min(k, 4)
    if (!ends_by_itself && chance(0.15)) random_points(k) else
      star(k, if (g == 1) 1 else 0.3) + if (g > 1) stats::runif(2, -0.5, 0.5) else 0
  })
  input <- group_segments(rings, kinds)
  pts <- input$points
  segs <- input$segments
  group <- input$group
  if (chance(0.4)) pts <- rbind(pts, matrix(stats::runif(2 * sample(1:50, 1), -1, 1), ncol = 2))
  if (!ends_by_itself && chance(0.1)) pts <- spoil_doubles(pts, 0.02)
  pts <- pts * pick(scale_choices)
  if (chance(0.05)) segs <- spoil_numbers(segs, nrow(pts))
  storage.mode(segs) <- "integer"
  span <- diff(range(pts[is.finite(pts)], 0))
  angle <- pick(if (ends_by_itself) c(0, 10, 20, 25, 30) else c(0, 20, 25, 30, 33, 33))
  area <- pick(if (ends_by_itself) c(Inf, span^2 / 200, span^2 / 2000) else
    c(Inf, Inf, span^2 / 1e6, 1e-300))
  edge <- pick(list(c(Inf, Inf), c(Inf, Inf), c(span / 10, span / 3)))
  budget <- if (ends_by_itself) 1e8 else pick(c(0, 1, 10, 1000, 1e4, 1e4))
  cutoff <- pick(c(0, 0, 0, 0, 1e-3 * span, span))
  args <- list(pts, segs, group, as.integer(kinds), paste0("ring", seq_along(kinds)),
               angle, c(area, area), edge, budget, cutoff)
  if (chance(0.2)) {
    # One argument out of its domain.
    bad <- pick(list(
      list(3L, group[-1]), list(6L, pick(c(-1, 34, 60, NaN, Inf))),
      list(7L, pick(list(c(0, 1), c(-1, 1), c(NaN, 1), 1))),
      list(8L, pick(list(c(0, 0), c(NaN, 1), 1))), list(9L, pick(c(-1, NaN))),
      list(10L, pick(c(-1, NaN, Inf))), list(4L, c(as.integer(kinds), 9L))))
    args[bad[[1]]] <- list(bad[[2]])
  }
  args
}

# Regions whose input nearly coincides, meshed with bounds that can be met:
# a ring vertex a hair (1e-14 to 1e-9 of the extent) from another vertex or
# from another ring's side, a point that close to a side, a nearly collinear
# ring, vertices on a slanted side as rounded, a hole touching the outer
# ring; at scales from 1e-9 to 1e12, with or without a UTM-like offset. The
# points matrix carries the attribute "region" (what validate.R checks
# geometrically: rings to be covered by mesh edges, and a power of two to
# rescale by).
args_near_coincident <- function() {
  hair <- 10^stats::runif(1, -14, -9)
  square <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  nudge <- function(p, towards) {
    d <- towards - p
    a <- atan2(d[2], d[1]) + stats::runif(1, -0.6, 0.6)
    p + hair * c(cos(a), sin(a))
  }
  kind <- pick(c("near_duplicate", "near_side", "point_near_side", "collinear", "touching_hole",
                 "on_slanted_side"))
  rings <- list(square)
  kinds <- 1L
  points <- matrix(numeric(), 0, 2)
  switch(kind,
    near_duplicate = {
      j <- sample.int(4, 1)
      rings[[1]] <- rbind(square[seq_len(j), , drop = FALSE], nudge(square[j, ], c(0.5, 0.5)),
                          square[-seq_len(j), , drop = FALSE])
    },
    near_side = {
      t <- stats::runif(1, 0.1, 0.9)
      rings[[2]] <- rbind(c(t, hair), c(t + 0.05, 0.3), c(t - 0.05, 0.3))
      kinds <- c(1L, 2L)
    },
    point_near_side = {
      points <- rbind(c(stats::runif(1, 0.05, 0.95), hair * pick(c(-1, 1))))
    },
    collinear = {
      k <- sample(2:12, 1)
      x <- sort(stats::runif(k, 0.05, 0.95))
      rings[[1]] <- rbind(c(0, 0), cbind(x, hair * stats::runif(k, -1, 1)), c(1, 0), c(1, 1), c(0, 1))
    },
    on_slanted_side = {
      # vertices on a slanted side as rounded: within rounding of the chord
      t <- sort(stats::runif(sample(1:4, 1), 0.1, 0.9))
      a <- c(1, 0)
      b <- c(stats::runif(1, 0.2, 0.8), 1)
      rings[[1]] <- rbind(c(0, 0), a, t(vapply(t, function(s) a + s * (b - a), numeric(2))), b, c(0, 1))
    },
    touching_hole = {
      t <- stats::runif(1, 0.2, 0.8)
      rings[[2]] <- rbind(c(t, 0), c(t + 0.1, 0.25), c(t - 0.1, 0.25))
      kinds <- c(1L, 2L)
    }
  )
  if (chance(0.3)) {
    rings[[length(rings) + 1]] <- rbind(c(-0.5, -0.5), c(1.5, -0.5), c(1.5, 1.5), c(-0.5, 1.5))
    kinds <- c(kinds, 4L)
  }
  scale <- pick(c(1e-9, 1e-3, 1, 1, 1e3, 1e6, 1e12))
  offset <- if (chance(0.3)) c(5e5, 6e6) else c(0, 0)
  input <- group_segments(lapply(rings, function(r) sweep(r * scale, 2, offset, "+")), kinds)
  pts <- rbind(input$points, sweep(points * scale, 2, offset, "+"))
  segs <- input$segments
  storage.mode(segs) <- "integer"
  attr(pts, "region") <- list(power = sample(c(-30:-1, 1:30), 1))
  angle <- pick(c(0, 20, 25, 30))
  edge <- pick(c(0.1, 0.2, 0.3)) * scale
  list(pts, segs, input$group, as.integer(kinds), paste0("ring", seq_along(kinds)),
       angle, c(Inf, Inf), c(edge, 3 * edge), 1e8, 0)
}

args_fem <- function(kind = c("plane", "quadratic", "space")) {
  kind <- match.arg(kind)
  m <- random_mesh(spoil_numbers_too = kind != "quadratic")
  if (kind == "space") m$vertices <- lift_to_space(m$vertices)
  if (kind == "quadratic") {
    m <- if (chance(0.8)) quadratic_mesh(m) else list(
      vertices = m$vertices, triangles = cbind(m$triangles, m$triangles, m$triangles)[, seq_len(sample(3:7, 1)), drop = FALSE])
    if (chance(0.2)) m$triangles <- spoil_numbers(m$triangles, nrow(m$vertices))
  }
  list(m$vertices, m$triangles)
}

weight_vector <- function(n) {
  len <- pick(c(n, n, n, 0, 1, max(0, n - 1), n + 3, 2 * n))
  w <- stats::rnorm(len)
  if (chance(0.2)) w <- spoil_doubles(w, 0.2)
  if (chance(0.1)) w <- rep(0, len)
  w
}

# A mesh, a unit exponent, the thread switch and H (columns h11, h12, h22) once
# or per triangle, sometimes of the wrong shape, not positive definite or non-finite.
args_anisotropic <- function() {
  m <- random_mesh()
  nt <- if (is.matrix(m$triangles)) nrow(m$triangles) else 1L
  h <- matrix(c(2, 0.5, 1) * stats::runif(3, 0.1, 10), pick(c(1L, nt, nt, nt, nt + 1L, 0L, 2L)), 3,
              byrow = TRUE)
  if (chance(0.1)) h <- h[, -1, drop = FALSE]
  if (chance(0.1)) h[, 2] <- -10
  if (chance(0.2)) h <- spoil_doubles(h, 0.2)
  list(m$vertices, m$triangles, pick(c(0L, 0L, 0L, 3L, -40L, 1022L)), chance(0.5), h)
}

args_nonstationary <- function() {
  m <- random_mesh()
  n <- nrow(m$vertices)
  list(m$vertices, m$triangles, weight_vector(n), weight_vector(n))
}

args_projection <- function(dim) {
  m <- random_mesh()
  if (dim == 3L) m$vertices <- lift_to_space(m$vertices)
  if (chance(0.05)) m$vertices <- m$vertices[0, , drop = FALSE]
  list(random_locations(m$vertices, dim), m$vertices, m$triangles)
}

args_mesh_sides <- function() {
  m <- random_mesh()
  n <- if (chance(0.1)) pick(bad_ints) else nrow(m$vertices)
  list(m$triangles, n)
}

# Rings or lines around a mesh: concatenated vertices, piece starts, the
# region of each piece, hole flags and names; sometimes degenerate (repeated
# or collinear vertices, spikes), sometimes with bad starts or regions.
args_integration <- function(kind) {
  m <- random_mesh()
  if (kind == "sphere") m$vertices <- lift_to_space(m$vertices)
  finite <- m$vertices[is.finite(rowSums(m$vertices)), , drop = FALSE]
  lo <- if (nrow(finite)) apply(finite, 2, min) else rep(0, ncol(m$vertices))
  hi <- if (nrow(finite)) apply(finite, 2, max) else rep(1, ncol(m$vertices))
  n_pieces <- sample(0:5, 1)
  min_size <- if (kind == "lines") 2L else 3L
  sizes <- sample(min_size:12, n_pieces, replace = TRUE)
  dim <- if (kind == "sphere") 3L else 2L
  xy <- matrix(stats::runif(sum(sizes) * dim, -0.2, 1.2), ncol = dim)
  xy <- sweep(sweep(xy, 2, pmax(hi - lo, 1)[seq_len(dim)], `*`), 2, lo[seq_len(dim)], `+`)
  if (nrow(xy) && chance(0.2)) xy[sample.int(nrow(xy), 1), ] <- xy[1, ] # repeated vertex
  if (nrow(xy) && chance(0.1)) xy[, 2] <- xy[, 1] # all on one line
  if (chance(0.1)) xy <- spoil_doubles(xy, 0.1)
  start <- as.integer(cumsum(c(0L, sizes)))
  n_regions <- sample(1:3, 1)
  region <- sample.int(n_regions, n_pieces, replace = TRUE)
  if (chance(0.1) && n_pieces) region[1] <- pick(c(0L, NA_integer_, n_regions + 1L))
  if (chance(0.1) && n_pieces) start[2] <- pick(c(NA_integer_, -5L, .Machine$integer.max))
  region_name <- paste0("r", seq_len(n_regions))
  if (kind == "lines") return(list(m$vertices, m$triangles, xy, start, region, region_name))
  hole <- sample(c(TRUE, FALSE, NA), n_pieces, replace = TRUE, prob = c(3, 6, 1))
  list(m$vertices, m$triangles, xy, start, region, hole, paste0("ring", seq_len(n_pieces)), region_name)
}

# Compressed columns list(p, i, x) of a random n_row x n_col matrix, at times
# spoiled: a decreasing start, a row out of range, a short vector, NA or
# extreme values.
random_csc <- function(n_row, n_col) {
  cols <- lapply(seq_len(n_col), function(j) sort(sample.int(max(n_row, 1L), stats::rbinom(1, n_row, 0.5))) - 1L)
  p <- c(0L, cumsum(lengths(cols)))
  i <- as.integer(unlist(cols))
  x <- stats::rnorm(length(i))
  if (chance(0.1)) x <- spoil_doubles(x, 0.3)
  if (chance(0.05) && length(i)) i[sample.int(length(i), 1L)] <- pick(c(bad_ints, n_row))
  if (chance(0.05) && n_col > 0) p[sample.int(n_col, 1L) + 1L] <- pick(bad_ints)
  if (chance(0.05)) i <- i[-1]
  if (chance(0.05)) x <- x[-1]
  if (chance(0.03)) p <- p[-1]
  out <- list(p = p, i = i, x = x)
  if (chance(0.05)) out <- out[sample.int(3L, sample.int(3L, 1L))]
  out
}

random_size <- function() if (chance(0.05)) pick(bad_ints) else sample(0:6, 1L)
fitting <- function(n) if (is.na(n) || n < 0 || n > 50) 3L else n

args_kronecker <- function() {
  da <- c(random_size(), random_size())
  db <- c(random_size(), random_size())
  args <- list(random_csc(fitting(da[1]), fitting(da[2])), random_csc(fitting(db[1]), fitting(db[2])),
               as.integer(da), as.integer(db))
  if (chance(0.03)) args[[3]] <- args[[3]][1]
  args
}

args_row_kronecker <- function() {
  n <- random_size()
  na <- random_size()
  nb <- random_size()
  # a huge column count of A is a valid request for a huge result, whose
  # column starts alone fill the memory: asked only with B empty of columns
  if (!is.na(na) && na > 50) nb <- 0L
  rows <- fitting(if (chance(0.05)) random_size() else n)
  # A as the compressed columns of its transpose
  list(random_csc(fitting(na), rows), random_csc(fitting(n), fitting(nb)), n, na, nb)
}

# Values on a 1-D mesh: increasing knots (at times unsorted, repeated or not
# finite), values within and beyond them, a degree and a boundary rule.
args_projection_1d <- function() {
  k <- pick_n(c(0, 1, 2, 3, 5, 20), c(0.5, 0.5, 3, 3, 3, 2))
  scale <- pick(scale_choices)
  knots <- sort(unique(stats::runif(k, -1, 1))) * scale
  if (chance(0.05) && length(knots) > 1) knots <- rev(knots)
  if (chance(0.05) && length(knots) > 1) knots[2] <- knots[1]
  if (chance(0.05)) knots <- spoil_doubles(knots, 0.3)
  values <- stats::runif(point_count(), -1.5, 1.5) * scale
  if (chance(0.1)) values <- c(values, knots)
  if (chance(0.1)) values <- spoil_doubles(values)
  degree <- if (chance(0.05)) pick(bad_ints) else sample(0:2, 1L)
  boundary <- if (chance(0.05)) pick(c("", "periodic", NA_character_)) else
    sample(c("free", "dirichlet", "cyclic"), 1L)
  list(values, knots, degree, boundary)
}

# Rings and lines as a list of coordinate matrices: mostly two-column
# doubles, closed or not, some wider, integer, spoiled or not matrices at all.
args_ring_table <- function() {
  xs <- lapply(seq_len(pick_n(c(0, 1, 2, 5, 30), c(1, 4, 3, 2, 1))), function(k) {
    p <- random_points(pick_n(c(0, 1, 2, 3, 4, 8, 50), c(1, 1, 2, 3, 3, 3, 1)), pick_n(2:4, c(8, 1, 1)))
    if (chance(0.3) && nrow(p)) p <- rbind(p, p[1, ])
    if (chance(0.05)) p <- spoil_doubles(p, 0.2)
    if (chance(0.05)) p <- pick(list(as.vector(p), as.data.frame(p), NULL, "a", p[, 1, drop = FALSE],
                                      array(p, c(dim(p), 1))))
    p
  })
  list(xs, pick_n(c(2L, 3L, 1L, 0L, NA_integer_), c(5, 5, 0.3, 0.3, 0.3)), chance(0.5), chance(0.5))
}

# The quality mesher's points, segments and their groups, for the areas.
args_ring_areas <- function() {
  p <- random_points(point_count())
  edges <- random_edges(nrow(p))
  n_groups <- sample(0:4, 1L)
  group <- if (is.matrix(edges)) sample.int(max(1L, n_groups), nrow(edges), replace = TRUE) else integer()
  if (chance(0.05)) group <- c(group, 1L)
  if (chance(0.05) && length(group)) group[1] <- pick(bad_ints)
  list(p, edges, group, n_groups, pick(c(1, 1, 0.5, 2^-40, 2^40)))
}

# A lower-triangular factor as list(p, i, x): mostly the Cholesky factor of a
# small sparse positive definite matrix (at times with an entry dropped, so
# that its pattern is no longer closed, or spoiled values), else random columns.
random_factor <- function(n) {
  if (n == 0 || chance(0.3)) return(random_csc(n, n))
  a <- Matrix::rsparsematrix(n, n, 0.3)
  q <- Matrix::forceSymmetric(Matrix::crossprod(a) + Matrix::Diagonal(n))
  l <- methods::as(Matrix::Cholesky(q, perm = TRUE, LDL = FALSE, super = NA), "CsparseMatrix")
  out <- list(p = l@p, i = l@i, x = l@x)
  if (chance(0.1)) out$x <- spoil_doubles(out$x, 0.3)
  below <- setdiff(seq_along(out$i), out$p[-length(out$p)] + 1L)
  if (chance(0.1) && length(below)) {
    drop <- below[sample.int(length(below), 1L)]
    out$p[-1] <- out$p[-1] - (out$p[-1] >= drop)
    out$i <- out$i[-drop]
    out$x <- out$x[-drop]
  }
  out
}

args_selected_inverse <- function() {
  n <- random_size()
  list(random_factor(fitting(n)), n)
}

# A covariance on a factor's pattern, where each vertex sits in it (a
# permutation, at times spoiled) and the rows of A as columns.
args_projected_variances <- function() {
  n <- fitting(random_size())
  rows <- random_size()
  f <- random_factor(n)
  sigma <- list(f$p, f$i, stats::rnorm(length(f$x)))
  position <- sample.int(max(n, 1L), n) - 1L
  if (chance(0.05) && n > 0) position[sample.int(n, 1L)] <- pick(c(bad_ints, n))
  list(sigma, position, random_csc(n, fitting(rows)), rows)
}

# Arguments for one call of `routine`, before type and shape spoiling.
base_args <- function(routine) {
  switch(routine,
    cpp_triangulate = args_triangulate(),
    cpp_ruppert_refine = args_refine(),
    cpp_fem_matrices = args_fem("plane"),
    cpp_fem_matrices_parallel = args_fem("plane"),
    cpp_fem_matrices_p2 = args_fem("quadratic"),
    cpp_fem_matrices_3d = args_fem("space"),
    cpp_fem_matrices_nonstationary = args_nonstationary(),
    cpp_projection_matrix = args_projection(2L),
    cpp_projection_matrix_3d = args_projection(3L),
    cpp_quality_mesh = args_quality_mesh(),
    cpp_projection_csc = args_projection(2L),
    cpp_mesh_sides = args_mesh_sides(),
    cpp_projection_surface_csc = args_projection(3L),
    cpp_integration_polygons = args_integration("planar"),
    cpp_integration_lines = args_integration("lines"),
    cpp_integration_sphere = args_integration("sphere"),
    cpp_kronecker_csc = args_kronecker(),
    cpp_row_kronecker_csc = args_row_kronecker(),
    cpp_projection_1d = args_projection_1d(),
    cpp_delaunay_points = args_triangulate()[1],
    cpp_ring_table = args_ring_table(),
    cpp_ring_areas = args_ring_areas(),
    cpp_selected_inverse = args_selected_inverse(),
    cpp_projected_variances = args_projected_variances(),
    cpp_fem_matrices_anisotropic_csc = args_anisotropic()
  )
}

scalar_positions <- list(cpp_triangulate = 3L, cpp_ruppert_refine = 3:6,
                         cpp_quality_mesh = c(6L, 9L, 10L), cpp_mesh_sides = 2L,
                         cpp_row_kronecker_csc = 3:5, cpp_projection_1d = 3:4,
                         cpp_ring_table = 2:4, cpp_ring_areas = 4:5,
                         cpp_selected_inverse = 2L, cpp_projected_variances = 4L,
                         cpp_fem_matrices_anisotropic_csc = 3:4)

make_case <- function(routine) {
  args <- base_args(routine)
  # Near-coincident regions are checked geometrically: keep them sound.
  if (!is.null(attr(args[[1]], "region"))) return(list(routine = routine, args = args, warn2 = chance(0.05)))
  scalars <- scalar_positions[[routine]]
  # An unlimited budget comes with criteria that can be met; keep them.
  unlimited <- (routine == "cpp_ruppert_refine" && identical(args[[5]], .Machine$integer.max)) ||
    (routine == "cpp_quality_mesh" && identical(args[[9]], 1e8))
  for (k in seq_along(args)) {
    if (k %in% scalars) {
      if (!unlimited && chance(0.03)) args[k] <- list(wrong_scalar())
    } else if (is.matrix(args[[k]]) || is.null(args[[k]])) {
      if (chance(0.04)) args[k] <- list(wrong_matrix(args[[k]]))
      else if (chance(0.08)) args[k] <- list(retype(args[[k]]))
    } else if (chance(0.05)) {
      args[k] <- list(pick(list(NULL, "a", list(1), 1:3, TRUE, matrix(1, 2, 2))))
    }
  }
  list(routine = routine, args = args, warn2 = chance(0.05))
}
