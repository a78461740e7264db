# Triangle sides, as the R layer asks for them (cpp_mesh_sides).

test_that("sides are those the triangulation lists, with the triangles that share them", {
  set.seed(3)
  p <- matrix(runif(80), ncol = 2)
  m <- cpp_triangulate(p)
  s <- cpp_mesh_sides(m$triangles, m$n_vertices)
  expect_identical(s$edges, m$edges)
  # Euler: each inner side has two triangles, each hull side one.
  expect_true(all(s$n_triangles %in% 1:2))
  expect_equal(sum(s$n_triangles), 3 * m$n_triangles)
  hull <- grDevices::chull(m$vertices)
  expect_equal(sum(s$n_triangles == 1), length(hull))
})

test_that("a side shared by three triangles and a lone triangle are counted as they are", {
  t <- rbind(c(1L, 2L, 3L), c(2L, 1L, 4L), c(1L, 2L, 5L), c(6L, 7L, 8L))
  s <- cpp_mesh_sides(t, 8L)
  expect_identical(s$edges[1, ], c(1L, 2L))
  expect_identical(s$n_triangles[1], 3L)
  expect_identical(sum(s$n_triangles == 1), 9L)
  empty <- cpp_mesh_sides(matrix(integer(), 0, 3), 0L)
  expect_identical(dim(empty$edges), c(0L, 2L))
  expect_length(empty$n_triangles, 0)
})

test_that("bad triangles stop with the argument and the row", {
  cases <- list(
    list(rbind(c(1L, 2L, 9L)), 3L, "triangles: row 1 holds vertex number 9; vertex numbers must lie in 1..3"),
    list(rbind(c(1L, 2L, 3L), c(1L, NA, 3L)), 3L, "triangles: row 2 holds vertex number NA"),
    list(rbind(c(0L, 2L, 3L)), 3L, "triangles: row 1 holds vertex number 0"),
    list(rbind(c(1L, 2L)), 3L, "triangles must have 3 columns (vertex numbers); it has 2"),
    list(rbind(c(1L, 2L, 3L)), NA_integer_, "n_vertices must be a count of vertices, not NA"),
    list(rbind(c(1L, 2L, 3L)), -1L, "n_vertices must be a count of vertices, not -1")
  )
  for (cs in cases) expect_error(cpp_mesh_sides(cs[[1]], cs[[2]]), cs[[3]], fixed = TRUE)
})
