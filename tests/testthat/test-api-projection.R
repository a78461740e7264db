# Projection matrices and the report of locations outside the mesh.

test_that("projection interpolates linear fields exactly inside the mesh", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes, max_area = 0.5)
  set.seed(3)
  loc <- cbind(runif(300, -1, 11), runif(300, -1, 10))
  a <- projection_matrix(m, loc)
  expect_s4_class(a, "dgCMatrix")
  expect_equal(dim(a), c(300L, nrow(m$vertices)))
  expect_equal(Matrix::rowSums(a), rep(1, 300))
  inside <- !attr(a, "outside")
  f <- 2 * m$vertices[, 1] - m$vertices[, 2]
  expect_equal(as.vector(a %*% f)[inside], (2 * loc[, 1] - loc[, 2])[inside])
  raw <- cpp_projection_matrix(loc, m$vertices, m$triangles)
  expect_equal(as.matrix(a), as.matrix(Matrix::sparseMatrix(
    i = raw$i + 1, j = raw$j + 1, x = raw$x, dims = c(raw$nrow, raw$ncol))), ignore_attr = TRUE)
})

test_that("locations outside the region or in a hole are reported", {
  d <- korvane_sample_domain()
  m <- mesh_polygon(d$boundary, d$holes)
  loc <- rbind(c(2, 2), c(5.2, 4.5), c(20, 20), d$boundary[3, ], c(1, 1))
  a <- projection_matrix(m, loc)
  expect_equal(attr(a, "outside"), c(FALSE, TRUE, TRUE, FALSE, FALSE))
})

test_that("surface projection uses the third coordinate", {
  v <- rbind(c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0))
  s <- mesh_surface(v, rbind(c(1, 2, 3), c(1, 3, 4)))
  a <- projection_matrix(s, rbind(c(0.5, 0.25, 7), c(2, 2, 0)))
  expect_equal(as.matrix(a), rbind(c(0.5, 0.25, 0.25, 0), c(0, 0, 1, 0)), ignore_attr = TRUE)
  expect_equal(attr(a, "outside"), c(FALSE, TRUE))
  expect_error(projection_matrix(s, cbind(1, 2)), "at least 3 columns")
})
