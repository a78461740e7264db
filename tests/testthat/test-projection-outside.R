# The surface routine's compressed columns and "outside" flags: the same
# matrix as the triplet routine, and flags that follow the rule "no triangle
# takes the location".

# Fixtures ----------------------------------------------------------------

tetra <- rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1))
tetra_faces <- rbind(c(1L, 3L, 2L), c(1L, 2L, 4L), c(1L, 4L, 3L), c(2L, 3L, 4L))

# Two squares meeting at a ridge (a roof), open on every other side.
roof <- rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0.5), c(1, 1, 0.5), c(0, 2, 0), c(1, 2, 0))
roof_faces <- rbind(c(1L, 2L, 4L), c(1L, 4L, 3L), c(3L, 4L, 6L), c(3L, 6L, 5L))

sphere <- mesh_sphere(resolution = 3)

edge_midpoints <- function(v, t) (v[t[, 1], , drop = FALSE] + v[t[, 2], , drop = FALSE]) / 2

surface_cases <- function() {
  set.seed(11)
  dirs <- matrix(rnorm(600), ncol = 3)
  dirs <- dirs / sqrt(rowSums(dirs^2))
  sv <- sphere$vertices
  st <- sphere$triangles
  list(
    tetrahedron = list(
      v = tetra, t = tetra_faces,
      loc = rbind(tetra, edge_midpoints(tetra, tetra_faces), centroids(list(v = tetra, t = tetra_faces)),
                  centroids(list(v = tetra, t = tetra_faces)) + 0.3, c(0.2, 0.2, 0.2),
                  # beyond corners, where no face's projection reaches
                  c(-1, -1, -1), c(2, -0.5, -0.5), c(1e3, -1e3, 0), c(1e200, 1, 1))),
    roof = list(
      v = roof, t = roof_faces,
      loc = rbind(roof, edge_midpoints(roof, roof_faces), centroids(list(v = roof, t = roof_faces)) + c(0, 0, 0.4),
                  c(0.5, 1, 2), c(0.5, -0.5, 0), c(1.5, 1, 0.5), c(0.5, 2.5, -1), c(-40, 7, 3))),
    sphere = list(
      v = sv, t = st,
      loc = rbind(sv, edge_midpoints(sv, st), 2 * sv[1:20, ], 0.5 * sv[1:20, ],
                  dirs * seq(0.5, 1.5, length.out = nrow(dirs)), 1e6 * dirs[1:10, ])),
    with_degenerate_and_nan = list(
      v = rbind(tetra, c(2, 0, 0)), t = rbind(tetra_faces, c(1L, 2L, 5L), c(2L, 2L, 3L)),
      loc = rbind(c(1.5, 0, 0.1), c(NaN, 0, 0), c(0, Inf, 0), c(0.2, 0.3, 0), c(1, 0, 0)))
  )
}

# Tests -------------------------------------------------------------------

test_that("the columns hold the triplet routine's matrix and the flags follow the rule", {
  for (name in names(surface_cases())) {
    case <- surface_cases()[[name]]
    res <- cpp_projection_surface_csc(case$loc, case$v, case$t)
    tri <- cpp_projection_matrix_3d(case$loc, case$v, case$t)
    ref <- korvane:::triplets_to_sparse(tri$i, tri$j, tri$x, tri$nrow, tri$ncol)
    expect_identical(res$p, ref@p, label = name)
    expect_identical(res$i, ref@i, label = name)
    expect_identical(res$x, ref@x, label = name)
    outside <- outside_rule(case$loc, case$v, case$t)
    expect_true(any(outside) && !all(outside), label = paste(name, "has both kinds"))
    expect_identical(res$outside, outside, label = name)
    # an outside location has weight 1 on its nearest vertex, nothing else
    rows <- which(outside)
    expect_identical(tri$x[tri$i %in% (rows - 1L)], rep(1, length(rows)), label = name)
    expect_identical(tri$j[match(rows - 1L, tri$i)],
                     vapply(rows, function(r) nearest_vertex_reference(case$loc[r, ], case$v), 0L),
                     label = name)
  }
})

test_that("a location on a vertex is inside, one beyond a convex corner is outside", {
  # both get a single weight of 1 on vertex 2; only the flags tell them apart
  loc <- rbind(tetra[2, ], c(2, -0.5, -0.5))
  res <- cpp_projection_surface_csc(loc, tetra, tetra_faces)
  expect_identical(res$outside, c(FALSE, TRUE))
  expect_identical(res$p, c(0L, 0L, 2L, 2L, 2L))
  expect_identical(res$x, c(1, 1))
})

test_that("the column routine stops with the triplet routine's first error", {
  loc <- rbind(c(0.2, 0.2, 0))
  cases <- list(
    list(loc[, 1:2, drop = FALSE], tetra[0, ], tetra_faces,
         "locations must have 3 columns (x, y and z); it has 2"),
    list(loc, tetra[0, ], tetra_faces[, 1:2], "vertices must have at least one row"),
    list(loc, tetra[, 1:2], rbind(tetra_faces, c(1L, 9L, 2L)),
         "vertices must have 3 columns (x, y and z); it has 2"),
    list(loc, tetra, rbind(tetra_faces, c(1L, 9L, 2L))[, 1:2],
         "triangles must have 3 columns (vertex numbers); it has 2"),
    list(loc, tetra, rbind(tetra_faces, c(1L, NA, 2L), c(0L, 1L, 2L)),
         "triangles: row 5 holds vertex number NA; vertex numbers must lie in 1..4")
  )
  for (case in cases) {
    expect_error(cpp_projection_surface_csc(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
    expect_error(cpp_projection_matrix_3d(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
  }
  empty <- cpp_projection_surface_csc(matrix(numeric(), 0, 3), tetra, tetra_faces)
  expect_identical(empty, list(p = integer(5), i = integer(), x = numeric(), outside = logical()))
})

test_that("projection_matrix on a surface reports the routine's flags, in any units", {
  case <- surface_cases()$roof
  outside <- outside_rule(case$loc, case$v, case$t)
  for (scale in c(1, 2^-30, 1e7)) {
    m <- mesh_surface(case$v * scale, case$t)
    expect_identical(outside_locations(suppressWarnings(projection_matrix(m, case$loc * scale))), outside,
                     label = paste("scale", scale))
  }
})
