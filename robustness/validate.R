# Structural checks of the result lists: names, types, dimensions, lengths and
# index ranges. Each validator returns the problems it found (character(0)
# when the result is sound). `args` are the arguments as they were passed, so
# that counts can be compared with the inputs.

problems <- function(...) {
  p <- c(...)
  p[nzchar(p)]
}

expect <- function(ok, what) if (isTRUE(ok)) "" else what

# Integer or double matrix of the given width with only a dim attribute.
check_matrix <- function(x, name, type, ncol) {
  if (!is.matrix(x)) return(sprintf("%s is not a matrix", name))
  problems(
    expect(typeof(x) == type, sprintf("%s has type %s, not %s", name, typeof(x), type)),
    expect(ncol(x) == ncol, sprintf("%s has %d columns, not %d", name, ncol(x), ncol)),
    expect(identical(names(attributes(x)), "dim"), sprintf("%s carries attributes besides dim", name))
  )
}

check_vector <- function(x, name, type, length = NULL) {
  problems(
    expect(typeof(x) == type, sprintf("%s has type %s, not %s", name, typeof(x), type)),
    expect(is.null(attributes(x)), sprintf("%s carries attributes", name)),
    if (!is.null(length))
      expect(length(x) == length, sprintf("%s has length %d, not %d", name, length(x), length))
  )
}

check_count <- function(x, name, value) {
  problems(
    check_vector(x, name, "integer", 1L),
    expect(identical(as.integer(x), as.integer(value)),
           sprintf("%s is %s, expected %s", name, format(x), format(value)))
  )
}

check_list <- function(res, expected_names) {
  if (!is.list(res)) return("result is not a list")
  problems(
    expect(identical(names(res), expected_names),
           sprintf("names are (%s)", paste(names(res), collapse = ", "))),
    expect(identical(names(attributes(res)), "names"), "result list carries attributes besides names")
  )
}

in_range <- function(x, lo, hi) !anyNA(x) && all(x >= lo & x <= hi)

# Row count of an argument as the routine saw it (after Rcpp's conversion).
rows_of <- function(x) if (is.matrix(x)) nrow(x) else NA_integer_

# ---- mesh result list ----------------------------------------------------------

mesh_names <- c("vertices", "triangles", "edges", "n_vertices", "n_triangles",
                "n_edges", "n_input_points")

validate_mesh <- function(res, args, refined = FALSE) {
  expected <- if (refined) c(mesh_names, "n_steiner") else mesh_names
  p <- check_list(res, expected)
  if (length(p)) return(p)
  v <- res$vertices
  tr <- res$triangles
  e <- res$edges
  p <- problems(check_matrix(v, "vertices", "double", 2L),
                check_matrix(tr, "triangles", "integer", 3L),
                check_matrix(e, "edges", "integer", 2L))
  if (length(p)) return(p)
  nv <- nrow(v)
  p <- problems(
    check_count(res$n_vertices, "n_vertices", nv),
    check_count(res$n_triangles, "n_triangles", nrow(tr)),
    check_count(res$n_edges, "n_edges", nrow(e)),
    check_count(res$n_input_points, "n_input_points", rows_of(args[[1]])),
    expect(all(is.finite(v)), "vertices hold non-finite coordinates"),
    expect(in_range(tr, 1L, nv), "triangles hold numbers outside 1..n_vertices"),
    expect(in_range(e, 1L, nv), "edges hold numbers outside 1..n_vertices")
  )
  if (length(p)) return(p)
  sides <- rbind(tr[, 1:2], tr[, 2:3], tr[, c(3, 1)])
  sides <- unique(cbind(pmin(sides[, 1], sides[, 2]), pmax(sides[, 1], sides[, 2])))
  sides <- sides[order(sides[, 1], sides[, 2]), , drop = FALSE]
  p <- problems(
    expect(all(tr[, 1] != tr[, 2] & tr[, 2] != tr[, 3] & tr[, 1] != tr[, 3]),
           "a triangle repeats a vertex"),
    expect(setequal(seq_len(nv), tr), "a vertex belongs to no triangle"),
    expect(identical(unname(e), unname(sides)),
           "edges are not the sorted distinct sides of the triangles")
  )
  if (refined) {
    budget <- suppressWarnings(as.integer(args[[5]]))
    p <- problems(p, check_vector(res$n_steiner, "n_steiner", "integer", 1L))
    if (!length(p) && length(budget) == 1L && !is.na(budget))
      p <- problems(expect(res$n_steiner >= 0L && res$n_steiner <= max(0L, budget),
                           sprintf("n_steiner %d outside 0..%d", res$n_steiner, max(0L, budget))))
  }
  p
}

# The Delaunay triangulation of points alone keeps every input point as the
# vertex of its row (when it triangulates anything at all).
validate_delaunay_points <- function(res, args) {
  p <- validate_mesh(res, args)
  if (length(p) || res$n_vertices == 0L) return(p)
  problems(expect(identical(unname(res$vertices), unname(matrix(as.double(args[[1]]), ncol = 2))),
                  "vertices are not the input points in input order"))
}

# The ring table: the matrices stacked, one size per matrix; or the index of
# a matrix that is not plain or does not pass.
validate_ring_table <- function(res, args) {
  n <- length(args[[1]])
  if (!identical(res$bad, 0L)) {
    return(problems(expect(is.null(res$xy) && is.null(res$size) && length(res$bad) == 1 && in_range(res$bad, 1L, n),
                           "a failed table without a valid index")))
  }
  p <- problems(check_matrix(res$xy, "xy", "double", 2L), check_vector(res$size, "size", "integer", n))
  if (length(p)) return(p)
  problems(expect(sum(res$size) == nrow(res$xy) && all(res$size >= args[[2]]) && all(is.finite(res$xy)),
                  "sizes do not add up to the table's rows, or too few rows, or values not finite"))
}

# One area per group (their number as converted to an integer), none negative.
# One value per entry of the factor.
validate_selected_inverse <- function(res, args) {
  check_vector(res, "sigma", "double", args[[1]][[1]][as.integer(args[[2]]) + 1L])
}

validate_ring_areas <- function(res, args) {
  p <- check_vector(res, "area", "double", suppressWarnings(as.integer(args[[4]])))
  if (length(p)) return(p)
  problems(expect(!any(res < 0, na.rm = TRUE), "a negative area"))
}

# ---- triplet families --------------------------------------------------------

# One family of triplets: rows, columns and values of equal length, row
# indices in 0..n-1 and column indices in 0..n_col-1.
check_family <- function(res, prefix, n, n_col = n) {
  nm <- paste0(prefix, c("i", "j", "x"))
  p <- problems(check_vector(res[[nm[1]]], nm[1], "integer"),
                check_vector(res[[nm[2]]], nm[2], "integer"),
                check_vector(res[[nm[3]]], nm[3], "double"))
  if (length(p)) return(p)
  m <- length(res[[nm[1]]])
  problems(
    expect(length(res[[nm[2]]]) == m && length(res[[nm[3]]]) == m,
           sprintf("%s arrays differ in length", prefix)),
    expect(in_range(res[[nm[1]]], 0L, n - 1L), sprintf("%s holds indices outside 0..%d", nm[1], n - 1L)),
    expect(in_range(res[[nm[2]]], 0L, n_col - 1L), sprintf("%s holds indices outside 0..%d", nm[2], n_col - 1L))
  )
}

aligned <- function(res, a, b) {
  expect(identical(res[[paste0(a, "i")]], res[[paste0(b, "i")]]) &&
           identical(res[[paste0(a, "j")]], res[[paste0(b, "j")]]),
         sprintf("%s and %s triplets are not aligned", a, b))
}

fem_names <- c("C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n")

# kind: "linear" (serial and parallel), "quadratic" or "surface".
validate_fem <- function(res, args, kind) {
  p <- check_list(res, fem_names)
  if (length(p)) return(p)
  n <- rows_of(args[[1]])
  nt <- rows_of(args[[2]])
  p <- problems(check_count(res$n, "n", n), check_family(res, "C_", n), check_family(res, "G_", n))
  if (length(p)) return(p)
  mC <- length(res$C_i)
  mG <- length(res$G_i)
  switch(kind,
    linear = problems(
      expect(mC %% 9 == 0 && mC / 9 <= nt, sprintf("%d mass triplets for %d triangles", mC, nt)),
      aligned(res, "C_", "G_")),
    surface = problems(
      expect(mC %% 9 == 0 && mC / 9 <= nt, sprintf("%d mass triplets for %d triangles", mC, nt)),
      expect(mG %% 9 == 0 && mG <= mC, sprintf("%d stiffness triplets for %d mass triplets", mG, mC))),
    quadratic = problems(
      expect(mC %% 24 == 0 && mC / 24 <= nt, sprintf("%d mass triplets for %d triangles", mC, nt)),
      expect(mG <= 36 * mC / 24, sprintf("%d stiffness triplets for %d kept triangles", mG, mC / 24)))
  )
}

weighted_names <- c("Ck_i", "Ck_j", "Ck_x", "Gk_i", "Gk_j", "Gk_x", "Ct_i", "Ct_j", "Ct_x", "n")

validate_weighted <- function(res, args) {
  p <- check_list(res, weighted_names)
  if (length(p)) return(p)
  n <- rows_of(args[[1]])
  nt <- rows_of(args[[2]])
  p <- problems(check_count(res$n, "n", n), check_family(res, "Ck_", n),
                check_family(res, "Gk_", n), check_family(res, "Ct_", n))
  if (length(p)) return(p)
  m <- length(res$Ck_i)
  problems(
    expect(m %% 9 == 0 && m / 9 <= nt, sprintf("%d triplets for %d triangles", m, nt)),
    aligned(res, "Ck_", "Gk_"), aligned(res, "Ck_", "Ct_"))
}

# ---- projection result list ------------------------------------------------------

projection_names <- c("i", "j", "x", "nrow", "ncol")

validate_projection <- function(res, args) {
  p <- check_list(res, projection_names)
  if (length(p)) return(p)
  nloc <- rows_of(args[[1]])
  nv <- rows_of(args[[2]])
  p <- problems(check_count(res$nrow, "nrow", nloc), check_count(res$ncol, "ncol", nv),
                check_family(res, "", nloc, nv))
  if (length(p)) return(p)
  i <- res$i
  if (nv == 0L) return(character())
  per_row <- tabulate(i + 1L, nloc)
  sums <- vapply(split(res$x, factor(i, levels = seq_len(nloc) - 1L)), sum, 0)
  problems(
    expect(!is.unsorted(i), "triplets are not ordered by location"),
    expect(all(per_row >= 1L & per_row <= 3L), "a location has no triplet or more than three"),
    expect(!anyDuplicated(paste(i, res$j)), "a column repeats within a row"),
    expect(all(is.finite(res$x) & res$x > 0), "a weight is not a positive number"),
    expect(all(abs(sums - 1) < 1e-6), "the weights of a location do not sum to 1")
  )
}

validate_quality_mesh <- function(res, args) {
  extra <- c("n_steiner", "segments", "segment_group", "region", "sharp", "barrier", "unmet",
             "budget_exhausted", "input_vertex", "n_outside_points", "n_put_on_segment", "vanished_groups")
  if (!is.list(res) || !identical(names(res), c(mesh_names, extra)))
    return(sprintf("names are (%s)", paste(names(res), collapse = ", ")))
  core <- res[mesh_names]
  p <- validate_mesh(core, args)
  if (length(p)) return(p)
  nv <- nrow(res$vertices)
  nt <- nrow(res$triangles)
  p <- problems(
    check_matrix(res$segments, "segments", "integer", 2L),
    expect(in_range(res$segments, 1L, nv), "segments hold numbers outside 1..n_vertices"),
    check_vector(res$region, "region", "integer", nt),
    expect(in_range(res$region, 1L, 2L), "region holds values other than 1 and 2"),
    check_vector(res$sharp, "sharp", "logical", nt),
    check_vector(res$barrier, "barrier", "logical", nt),
    check_vector(res$input_vertex, "input_vertex", "integer", rows_of(args[[1]])),
    expect(all(is.na(res$input_vertex) | (res$input_vertex >= 1L & res$input_vertex <= nv)),
           "input_vertex holds numbers outside 1..n_vertices")
  )
  if (length(p) || !nt) return(p)
  p <- validate_quality_geometry(res, args[[6]])
  region <- attr(args[[1]], "region")
  if (length(p) || is.null(region)) return(p)
  problems(validate_rings_covered(res, args), validate_boundary_on_rings(res, args),
           validate_extension_kept(res, args), validate_power_of_two(res, args, region$power))
}

# What every quality mesh holds: counter-clockwise triangles of positive
# area; every side on the mesh's boundary is one of its segments; unless the
# budget ran out, no triangle with a degenerate angle that is not flagged sharp
# (with an angle bound: without one, sizes alone are refined).
validate_quality_geometry <- function(res, min_angle) {
  v <- unit_frame(res$vertices)
  t <- res$triangles
  a <- v[t[, 2], , drop = FALSE] - v[t[, 1], , drop = FALSE]
  b <- v[t[, 3], , drop = FALSE] - v[t[, 1], , drop = FALSE]
  cross <- a[, 1] * b[, 2] - a[, 2] * b[, 1]
  len2 <- cbind(rowSums(a^2), rowSums(b^2), rowSums((v[t[, 3], , drop = FALSE] - v[t[, 2], , drop = FALSE])^2))
  longest2 <- apply(len2, 1, function(l) prod(sort(l)[2:3]))
  sine <- abs(cross) / sqrt(longest2)
  sides <- rbind(t[, 1:2], t[, 2:3], t[, c(3, 1)])
  key <- paste(pmin(sides[, 1], sides[, 2]), pmax(sides[, 1], sides[, 2]))
  boundary <- names(which(table(key) == 1L))
  seg_key <- paste(pmin(res$segments[, 1], res$segments[, 2]), pmax(res$segments[, 1], res$segments[, 2]))
  problems(
    expect(all(cross > 0), sprintf("%d triangles are not counter-clockwise with positive area", sum(!(cross > 0)))),
    expect(all(boundary %in% seg_key),
           sprintf("%d boundary sides are not segments", sum(!boundary %in% seg_key))),
    expect(isTRUE(res$budget_exhausted) || !isTRUE(min_angle > 0) || !any(sine < 1e-8 & !res$sharp),
           sprintf("%d degenerate triangles are not flagged sharp", sum(sine < 1e-8 & !res$sharp)))
  )
}

# Coordinates divided by the power of two nearest below their extent (exact),
# so that the checks neither overflow nor underflow at any scale.
unit_frame <- function(xy, ref = xy) {
  extent <- max(apply(ref, 2, function(x) diff(range(x))))
  if (!is.finite(extent) || extent <= 0) return(xy)
  xy * 2^-floor(log2(extent))
}

# Distances from the rows of p to the side a-b.
distance_to_side <- function(p, a, b) {
  ab <- b - a
  len2 <- sum(ab^2)
  s <- if (len2 > 0) pmin(1, pmax(0, ((p[, 1] - a[1]) * ab[1] + (p[, 2] - a[2]) * ab[2]) / len2)) else 0
  sqrt((p[, 1] - a[1] - s * ab[1])^2 + (p[, 2] - a[2] - s * ab[2])^2)
}

# How far a mesh vertex may lie from the ring side it is on: a vertex put on a
# side is rounded to the coordinates' own resolution, which far offsets
# (UTM-like) make coarser than the region's extent.
ring_tolerance <- function(pts) {
  max(1e-9 * max(apply(pts, 2, function(x) diff(range(x)))), 8 * .Machine$double.eps * max(abs(pts)))
}

# Each side of an outer ring or hole is a chain of mesh segments: the mesh
# segments lying on it (ends within the tolerance) add up to its length.
# Sides shorter than that are features below the mesher's size floor.
validate_rings_covered <- function(res, args) {
  pts <- unit_frame(args[[1]])
  segs <- args[[2]]
  kinds <- args[[4]][args[[3]]]
  v <- unit_frame(res$vertices, args[[1]])
  tol <- ring_tolerance(pts)
  s1 <- v[res$segments[, 1], , drop = FALSE]
  s2 <- v[res$segments[, 2], , drop = FALSE]
  uncovered <- 0L
  for (k in which(kinds %in% c(1L, 2L))) {
    a <- pts[segs[k, 1], ]
    b <- pts[segs[k, 2], ]
    len <- sqrt(sum((b - a)^2))
    if (!(len > tol)) next
    on <- distance_to_side(s1, a, b) <= tol & distance_to_side(s2, a, b) <= tol
    covered <- sum(sqrt(rowSums((s1[on, , drop = FALSE] - s2[on, , drop = FALSE])^2)))
    if (abs(covered - len) > 1e-6 * len) uncovered <- uncovered + 1L
  }
  expect(uncovered == 0L, sprintf("%d ring sides are not covered by mesh segments", uncovered))
}

# Each side on the mesh's boundary lies on a side of an outer ring, a hole or
# the extension ring (both ends within the tolerance): no sliver beyond a
# ring is meshed, and no part of the region is cut off by a shortcut.
validate_boundary_on_rings <- function(res, args) {
  pts <- unit_frame(args[[1]])
  segs <- args[[2]][args[[4]][args[[3]]] %in% c(1L, 2L, 4L), , drop = FALSE]
  v <- unit_frame(res$vertices, args[[1]])
  tol <- ring_tolerance(pts)
  t <- res$triangles
  sides <- rbind(t[, 1:2], t[, 2:3], t[, c(3, 1)])
  key <- paste(pmin(sides[, 1], sides[, 2]), pmax(sides[, 1], sides[, 2]))
  boundary <- sides[!key %in% key[duplicated(key)], , drop = FALSE]
  p1 <- v[boundary[, 1], , drop = FALSE]
  p2 <- v[boundary[, 2], , drop = FALSE]
  on_ring <- rep(FALSE, nrow(boundary))
  for (k in seq_len(nrow(segs))) {
    open <- which(!on_ring)
    if (!length(open)) break
    a <- pts[segs[k, 1], ]
    b <- pts[segs[k, 2], ]
    on_ring[open] <- distance_to_side(p1[open, , drop = FALSE], a, b) <= tol &
      distance_to_side(p2[open, , drop = FALSE], a, b) <= tol
  }
  expect(all(on_ring), sprintf("%d boundary sides lie on no ring", sum(!on_ring)))
}

# The vertices of the extension ring are mesh vertices.
validate_extension_kept <- function(res, args) {
  kinds <- args[[4]][args[[3]]]
  ring <- unique(as.vector(args[[2]][kinds == 4L, , drop = FALSE]))
  expect(!anyNA(res$input_vertex[ring]),
         sprintf("%d vertices of the extension ring are not in the mesh", sum(is.na(res$input_vertex[ring]))))
}

# The same input times a power of two gives the same mesh times that power.
validate_power_of_two <- function(res, args, power) {
  scaled <- args
  scaled[[1]] <- args[[1]] * 2^power
  scaled[[7]] <- args[[7]] * 4^power
  scaled[[8]] <- args[[8]] * 2^power
  scaled[[10]] <- args[[10]] * 2^power
  again <- do.call(get("cpp_quality_mesh", envir = asNamespace("korvane")), scaled)
  expect(identical(again$triangles, res$triangles) && identical(again$vertices, res$vertices * 2^power),
         sprintf("the input times 2^%d gives another mesh", power))
}

# Compressed columns of a projection matrix and the "outside" flags: the same
# matrix checks as the triplets, read column by column.
validate_projection_csc <- function(res, args) {
  p <- check_list(res, c("p", "i", "x", "outside"))
  if (length(p)) return(p)
  nloc <- rows_of(args[[1]])
  nv <- rows_of(args[[2]])
  p <- problems(check_vector(res$p, "p", "integer", nv + 1L),
                check_vector(res$i, "i", "integer"),
                check_vector(res$x, "x", "double", length(res$i)),
                check_vector(res$outside, "outside", "logical", nloc))
  if (length(p)) return(p)
  p <- problems(
    expect(res$p[1] == 0L && !is.unsorted(res$p) && res$p[nv + 1L] == length(res$i),
           "column pointers do not run from 0 to the entry count"),
    expect(in_range(res$i, 0L, nloc - 1L), "row indices outside 0..nrow-1"),
    expect(!anyNA(res$outside), "outside holds NA")
  )
  if (length(p) || nv == 0L) return(p)
  j <- rep(seq_len(nv) - 1L, diff(res$p))
  o <- order(res$i, j)
  validate_projection(list(i = res$i[o], j = j[o], x = res$x[o], nrow = nloc, ncol = nv), args)
}

# c0, c1, g1, g2 as compressed columns of an n x n matrix, and one "kept"
# flag per triangle row.
validate_anisotropic_csc <- function(res, args) {
  p <- check_list(res, c("c0", "c1", "g1", "g2", "kept"))
  if (length(p)) return(p)
  n <- rows_of(args[[1]])
  nt <- rows_of(args[[2]])
  columns <- function(m, name) {
    p <- check_list(m, c("p", "i", "x"))
    if (length(p)) return(paste(name, p))
    p <- problems(check_vector(m$p, paste0(name, "$p"), "integer", n + 1L),
                  check_vector(m$i, paste0(name, "$i"), "integer"),
                  check_vector(m$x, paste0(name, "$x"), "double", length(m$i)))
    if (length(p)) return(p)
    problems(expect(m$p[1] == 0L && !is.unsorted(m$p) && m$p[n + 1L] == length(m$i),
                    paste(name, "column pointers do not run from 0 to the entry count")),
             expect(in_range(m$i, 0L, n - 1L), paste(name, "row indices outside 0..n-1")))
  }
  problems(columns(res$c0, "c0"), columns(res$c1, "c1"), columns(res$g1, "g1"), columns(res$g2, "g2"),
           check_vector(res$kept, "kept", "logical", nt))
}

validate_mesh_sides <- function(res, args) {
  p <- check_list(res, c("edges", "n_triangles"))
  if (length(p)) return(p)
  p <- problems(check_matrix(res$edges, "edges", "integer", 2L),
                check_vector(res$n_triangles, "n_triangles", "integer", nrow(res$edges)))
  if (length(p)) return(p)
  problems(
    expect(in_range(res$edges, 1L, as.numeric(args[[2]][[1]])), "edges hold numbers outside 1..n_vertices"),
    expect(all(res$edges[, 1] < res$edges[, 2] | res$edges[, 1] == res$edges[, 2]),
           "an edge has its larger end first"),
    expect(sum(res$n_triangles) == 3 * rows_of(args[[1]]), "sides do not count every triangle three times")
  )
}

# Weights: triplets with regions and vertices in range, finite and never
# negative.
# Region routines (not lines) also return, for one region, its weights summed
# per vertex ("weights", after "inside").
validate_integration <- function(res, args, totals, summed = FALSE) {
  n_regions <- length(args[[length(args)]])
  if (summed && n_regions == 1) totals <- append(totals, "weights", after = match("inside", totals))
  p <- check_list(res, c("i", "j", "x", totals))
  if (length(p)) return(p)
  n_vertices <- rows_of(args[[1]])
  p <- problems(check_vector(res$i, "i", "integer"), check_vector(res$j, "j", "integer", length(res$i)),
                check_vector(res$x, "x", "double", length(res$i)),
                if (!is.null(res$weights)) check_vector(res$weights, "weights", "double", n_vertices))
  if (length(p)) return(p)
  problems(
    expect(in_range(res$i, 0L, n_regions - 1L), "regions outside 0..n_regions - 1"),
    expect(in_range(res$j, 0L, n_vertices - 1L), "vertices outside the mesh"),
    expect(all(is.finite(res$x) & res$x >= 0), "a weight is negative or not finite"),
    if (!is.null(res$weights)) {
      sums <- numeric(n_vertices)
      if (length(res$j)) sums[sort(unique(res$j)) + 1L] <- as.vector(rowsum(res$x, res$j))
      expect(isTRUE(all.equal(res$weights, sums, tolerance = 1e-12)), "weights are not the triplets' sums")
    }
  )
}

# A Kronecker product's columns against the products of the arguments' entries
# (valid, since the routine accepted them), as sorted triplets.
validate_kronecker <- function(res, args, row_wise) {
  p <- check_list(res, c("p", "i", "x"))
  if (length(p)) return(p)
  # p, i and x by position, as the routine reads them
  entries <- function(s) {
    p <- s[[1]]
    n <- p[length(p)]
    data.frame(i = s[[2]][seq_len(n)], j = rep(seq_along(p[-1]) - 1L, diff(p)), x = s[[3]][seq_len(n)])
  }
  a <- entries(args[[1]])
  b <- entries(args[[2]])
  if (row_wise) {
    a <- data.frame(i = a$j, j = a$i, x = a$x) # given as its transpose
    # as the routine read them (a factor, say, as its codes)
    n_row <- as.integer(args[[3]])
    b_ncol <- as.integer(args[[5]])
    pairs <- merge(a, b, by = "i")
    want <- data.frame(i = pairs$i, j = pairs$j.x * b_ncol + pairs$j.y, x = pairs$x.x * pairs$x.y)
    n_col <- as.integer(args[[4]]) * b_ncol
  } else {
    n_row <- args[[3]][1] * args[[4]][1]
    pairs <- merge(a, b, by = NULL)
    want <- data.frame(i = pairs$i.x * args[[4]][1] + pairs$i.y,
                       j = pairs$j.x * args[[4]][2] + pairs$j.y, x = pairs$x.x * pairs$x.y)
    n_col <- args[[3]][2] * args[[4]][2]
  }
  p <- problems(check_vector(res$p, "p", "integer", n_col + 1),
                check_vector(res$i, "i", "integer"), check_vector(res$x, "x", "double"))
  if (length(p)) return(p)
  p <- problems(expect(res$p[1] == 0 && !is.unsorted(res$p) && res$p[n_col + 1] == length(res$i) &&
                         length(res$i) == length(res$x) && in_range(res$i, 0, n_row - 1),
                       "columns are not valid compressed columns"))
  if (length(p)) return(p)
  got <- entries(res)
  sorted <- function(t) lapply(unname(as.list(t[order(t$j, t$i, t$x), ])), as.double)
  problems(expect(identical(sorted(got), sorted(want)), "entries differ from the products of the arguments'"))
}

# A 1-D projection's transpose: one column per value, columns (basis
# functions) ascending within it, at most degree + 1 of them, and a flag per
# value, never set on a cyclic mesh. The weights are the B-splines'
# arithmetic, which overflows on subnormal knot spacing (and on a cyclic mesh
# far beyond the ends): their values are not checked.
validate_projection_1d <- function(res, args) {
  p <- check_list(res, c("p", "i", "x", "outside"))
  if (length(p)) return(p)
  n <- length(args[[1]])
  p <- problems(check_vector(res$p, "p", "integer", n + 1), check_vector(res$i, "i", "integer"),
                check_vector(res$x, "x", "double", length(res$i)),
                check_vector(res$outside, "outside", "logical", n))
  if (length(p)) return(p)
  k <- length(args[[2]])
  # as the routine read them (a factor, say, as its codes)
  degree <- suppressWarnings(as.integer(args[[3]]))
  cyclic <- identical(suppressWarnings(as.character(args[[4]])), "cyclic")
  width <- diff(res$p)
  column <- rep(seq_len(n), width)
  problems(
    expect(res$p[1] == 0 && res$p[n + 1] == length(res$i) && all(width >= 0 & width <= degree + 1),
           "columns are not valid compressed columns of at most degree + 1 entries"),
    expect(in_range(res$i, 0L, k + degree - 2L), "basis functions outside the mesh's"),
    expect(!any(diff(res$i) <= 0 & diff(column) == 0), "basis functions not ascending within a value"),
    expect(!anyNA(res$outside) && !(cyclic && any(res$outside)),
           "outside flags missing, or set on a cyclic mesh")
  )
}

validate_result <- function(routine, res, args) {
  switch(routine,
    cpp_triangulate = validate_mesh(res, args),
    cpp_ruppert_refine = validate_mesh(res, args, refined = TRUE),
    cpp_fem_matrices = validate_fem(res, args, "linear"),
    cpp_fem_matrices_parallel = validate_fem(res, args, "linear"),
    cpp_fem_matrices_p2 = validate_fem(res, args, "quadratic"),
    cpp_fem_matrices_3d = validate_fem(res, args, "surface"),
    cpp_fem_matrices_nonstationary = validate_weighted(res, args),
    cpp_projection_matrix = validate_projection(res, args),
    cpp_projection_matrix_3d = validate_projection(res, args),
    cpp_quality_mesh = validate_quality_mesh(res, args),
    cpp_projection_csc = validate_projection_csc(res, args),
    cpp_mesh_sides = validate_mesh_sides(res, args),
    cpp_projection_surface_csc = validate_projection_csc(res, args),
    cpp_integration_polygons = validate_integration(res, args, c("covered", "triangle_area", "inside", "region_area"), summed = TRUE),
    cpp_integration_lines = validate_integration(res, args, c("region_length", "inside")),
    cpp_integration_sphere = validate_integration(res, args, c("covered", "triangle_area", "inside"), summed = TRUE),
    cpp_kronecker_csc = validate_kronecker(res, args, row_wise = FALSE),
    cpp_row_kronecker_csc = validate_kronecker(res, args, row_wise = TRUE),
    cpp_projection_1d = validate_projection_1d(res, args),
    cpp_delaunay_points = validate_delaunay_points(res, args),
    cpp_ring_table = validate_ring_table(res, args),
    cpp_ring_areas = validate_ring_areas(res, args),
    cpp_selected_inverse = validate_selected_inverse(res, args),
    cpp_projected_variances = check_vector(res, "variances", "double", suppressWarnings(as.integer(args[[4]]))),
    cpp_fem_matrices_anisotropic_csc = validate_anisotropic_csc(res, args)
  )
}

# Error messages that a clean argument check would never produce: C++ library
# exceptions that escaped (range checks, allocation failures of absurd sizes)
# and exceptions of unknown type.
suspicious_error <- function(msg) {
  grepl("unknown reason|bad_alloc|_M_|length_error|out_of_range|bad_array_new_length|std::|basic_string",
        msg)
}
