# Conventions every assembly routine shares: the result list, "n", the drop of
# degenerate triangles, and how bad vertex numbers are met.

test_that("the result list has seven plain vectors of the right types", {
  r <- cpp_fem_matrices(unit_vertices, unit_triangle)
  expect_identical(names(r), fem_names)
  expect_identical(unname(vapply(r, typeof, "")),
                   c("integer", "integer", "double", "integer", "integer", "double", "integer"))
  expect_true(all(vapply(r, function(x) is.null(attributes(x)), TRUE)))
})

test_that("no triangles gives empty arrays and the vertex count", {
  ten <- cbind(seq_len(10), 0)
  for (name in setdiff(names(fem_routines), "quadratic")) {
    r <- fem_routines[[name]](ten, matrix(integer(), 0, 3))
    expect_identical(lengths(r), setNames(c(0L, 0L, 0L, 0L, 0L, 0L, 1L), fem_names), label = name)
    expect_identical(r$n, 10L, label = name)
  }
  r <- cpp_fem_matrices_p2(ten, matrix(integer(), 0, 6))
  expect_identical(lengths(r), setNames(c(0L, 0L, 0L, 0L, 0L, 0L, 1L), fem_names))
  expect_identical(r$n, 10L)
})

test_that("n counts all vertex rows and indices are 0-based", {
  vertices <- rbind(unit_vertices, matrix(5, 7, 2))
  for (name in names(fem_routines)) {
    r <- fem_routines[[name]](vertices, unit_triangle)
    midpoints <- if (name == "quadratic") 3L else 0L
    expect_identical(r$n, 10L + midpoints, label = name)
    expect_identical(sort(unique(c(r$C_i, r$C_j, r$G_i, r$G_j))),
                     c(0:2, 10L + seq_len(midpoints) - 1L), label = name)
  }
})

test_that("triangles below 1e-15 in area are dropped, 1e-15 is kept", {
  cases <- list(
    list(height = 2e-15, kept = 1),     # area exactly 1e-15
    list(height = 1.98e-15, kept = 0),  # area 9.9e-16
    list(height = 0, kept = 0)          # collinear
  )
  for (name in names(fem_routines)) {
    for (case in cases) {
      vertices <- rbind(c(0, 0), c(1, 0), c(0, case$height))
      r <- fem_routines[[name]](vertices, unit_triangle)
      expect_equal(length(r$C_x), case$kept * mass_entries_per_triangle[[name]],
                       label = paste(name, case$height))
      if (case$kept == 0) expect_length(r$G_x, 0)
    }
    # A well-shaped mesh at the scale of 1e-8, and a repeated vertex.
    tiny <- square_mesh(3)
    expect_length(fem_routines[[name]](tiny$vertices * 1e-8, tiny$triangles)$C_x, 0)
    expect_length(fem_routines[[name]](unit_vertices, matrix(c(1L, 2L, 2L), 1))$C_x, 0)
  }
})

test_that("a triangle listed twice contributes twice", {
  for (name in names(fem_routines)) {
    once <- fem_routines[[name]](unit_vertices, unit_triangle)
    twice <- fem_routines[[name]](unit_vertices, rbind(unit_triangle, unit_triangle))
    expect_equal(mass_matrix(twice), 2 * mass_matrix(once), label = name)
    expect_equal(stiffness_matrix(twice), 2 * stiffness_matrix(once), label = name)
  }
})

test_that("vertex numbers below 1 or NA stop with the row named", {
  bad <- rbind(c(1L, 2L, 3L), c(1L, 2L, 3L), c(1L, 2L, 3L))
  cases <- list(list(value = 0L, shown = "0"), list(value = -4L, shown = "-4"),
                list(value = NA_integer_, shown = "NA"))
  for (name in names(fem_routines)) {
    for (case in cases) {
      triangles <- bad
      triangles[3, 2] <- case$value
      expect_error(fem_routines[[name]](unit_vertices, triangles),
                   paste0("triangles: row 3 holds vertex number ", case$shown), fixed = TRUE,
                   label = name)
    }
  }
})

test_that("a vertex number past the vertex count skips its triangle", {
  # Vertex 5 of 3: the reads of its row sit at linear positions 4, 7 (and 10
  # for z). Only a position past the end of the matrix warns, with that
  # position and the matrix's length; the triangle is skipped either way, and
  # one where no read warned gets a warning naming its row instead.
  own <- function(number, rows) {
    sprintf("triangles: row 1 holds vertex number %d but vertices has %d rows; the triangle is skipped",
            number, rows)
  }
  unit3 <- cbind(unit_vertices, 0)
  p2 <- with_midpoints(unit_vertices, unit_triangle)
  w <- c(1, 1, 1)
  cases <- list(
    list(call = cpp_fem_matrices, v = unit_vertices, warns = oob(7, 6)),
    list(call = function(v, t) cpp_fem_matrices_nonstationary(v, t, w, w), v = unit_vertices, warns = oob(7, 6)),
    list(call = cpp_fem_matrices_3d, v = unit3, warns = oob(10, 9)),
    list(call = cpp_fem_matrices, v = cbind(unit_vertices, 0, 0, 0), warns = own(5, 3)),
    list(call = function(v, t) cpp_fem_matrices_nonstationary(v, t, w, w), v = cbind(unit_vertices, 0, 0), warns = own(5, 3)),
    list(call = cpp_fem_matrices_3d, v = cbind(unit3, 0), warns = own(5, 3))
  )
  for (case in cases) {
    good <- case$call(case$v, unit_triangle)
    out <- collect_warnings(case$call(case$v, rbind(c(1L, 5L, 3L), unit_triangle)))
    expect_identical(out$warnings, case$warns)
    expect_identical(out$value, good)
  }

  # Quadratic elements: a corner past the last of 6 rows (positions 7 and 13
  # of 12), and a midpoint node past it, whose row is never read.
  good <- cpp_fem_matrices_p2(p2$vertices, p2$triangles)
  out <- collect_warnings(cpp_fem_matrices_p2(p2$vertices, rbind(c(1L, 8L, 3L, 4:6), p2$triangles)))
  expect_identical(out$warnings, oob(13, 12))
  expect_identical(out$value, good)
  out <- collect_warnings(cpp_fem_matrices_p2(p2$vertices, rbind(c(1:5, 9L), p2$triangles)))
  expect_identical(out$warnings, own(9, 6))
  expect_identical(out$value, good)
})

test_that("a vertex matrix with a third column is read as planar", {
  flat <- cpp_fem_matrices(unit_vertices, unit_triangle)
  expect_identical(cpp_fem_matrices(cbind(unit_vertices, c(7, -3, 2)), unit_triangle), flat)
  expect_identical(cpp_fem_matrices_parallel(cbind(unit_vertices, c(7, -3, 2)), unit_triangle), flat)
})

test_that("checked reads give the same values as the unchecked fast path", {
  mesh <- square_mesh(4)
  n <- nrow(mesh$vertices)
  # One vertex number past the end sends every row through checked reads;
  # that row is skipped with warnings and the others must not change at all.
  spoiled <- rbind(mesh$triangles[1:10, ], c(1L, 2L, n + 1000L), mesh$triangles[-(1:10), ])
  for (name in setdiff(names(fem_routines), "parallel")) {
    fast <- fem_routines[[name]](mesh$vertices, mesh$triangles)
    out <- collect_warnings(fem_routines[[name]](mesh$vertices, spoiled))
    expect_true(all(grepl("subscript out of bounds", out$warnings)), label = name)
    expect_gt(length(out$warnings), 0)
    checked <- out$value
    if (name == "quadratic") {
      # The spoiled row brings midpoint nodes of its own.
      checked$n <- fast$n
      expect_identical(checked[c("C_x", "G_x")], fast[c("C_x", "G_x")], label = name)
    } else {
      expect_identical(checked, fast, label = name)
    }
  }
})
