test_that("the demo runs end to end and writes a PNG image", {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  expect_output(out <- korvane_demo(file = file, max_area = 0.5, grid_size = 40),
                "image written to")
  expect_true(file.exists(file))
  expect_identical(readBin(file, "raw", 8), as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)))
  expect_equal(length(out$sample), nrow(out$mesh$vertices))
  expect_named(out$timings, c("build and refine the mesh", "assemble mass and stiffness matrices",
                              "build the precision matrix", "sample the field (sparse Cholesky)",
                              "project to the grid", "write the image"))
})
