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
             "budget_exhausted", "input_vertex", "n_outside_points")
  if (!is.list(res) || !identical(names(res), c(mesh_names, extra)))
    return(sprintf("names are (%s)", paste(names(res), collapse = ", ")))
  core <- res[mesh_names]
  p <- validate_mesh(core, args)
  if (length(p)) return(p)
  nv <- nrow(res$vertices)
  nt <- nrow(res$triangles)
  problems(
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
    cpp_projection_surface_csc = validate_projection_csc(res, args)
  )
}

# Error messages that a clean argument check would never produce: C++ library
# exceptions that escaped (range checks, allocation failures of absurd sizes)
# and exceptions of unknown type.
suspicious_error <- function(msg) {
  grepl("unknown reason|bad_alloc|_M_|length_error|out_of_range|bad_array_new_length|std::|basic_string",
        msg)
}
