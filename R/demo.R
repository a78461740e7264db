#' Run the korvane demo
#'
#' An end-to-end session on the sample domain with a lake (see
#' [korvane_sample_domain()]): build and refine the mesh, assemble the
#' finite-element matrices, build an SPDE precision matrix, draw a sample of
#' the Gaussian field with a sparse Cholesky factorisation, project it to a
#' regular grid and write a PNG image of the mesh and the field. Prints each
#' step's time and where the image is.
#'
#' @param file Where to write the PNG image.
#' @param max_area Largest triangle area of the refined mesh.
#' @param range Correlation range of the sampled field.
#' @param grid_size Number of grid cells along each axis of the image.
#' @param seed Random seed for the sample.
#' @return A list with the mesh, the matrices, the sample and the file name,
#'   invisibly.
#' @examples
#' out <- korvane_demo(file = tempfile(fileext = ".png"), max_area = 0.5,
#'                     grid_size = 60)
#' @export
korvane_demo <- function(file = tempfile("korvane-demo-", fileext = ".png"),
                         max_area = 0.04, range = 3, grid_size = 300, seed = 1) {
  timings <- list()
  step <- function(name, expr) {
    t0 <- proc.time()[["elapsed"]]
    value <- force(expr)
    timings[[name]] <<- proc.time()[["elapsed"]] - t0
    cat(sprintf("  %-38s %7.3f s\n", name, timings[[name]]))
    value
  }
  cat("korvane demo: a Gaussian random field on a region with a lake\n")
  d <- korvane_sample_domain()
  mesh <- step("build and refine the mesh", mesh_polygon(
    d$boundary, d$holes, min_angle = 25, max_area = max_area, max_steiner = 200000L))
  cat("\n")
  print(summary(mesh))
  cat("\n")
  fem <- step("assemble mass and stiffness matrices", fem_matrices(mesh, parallel = TRUE))
  kappa <- sqrt(8) / range
  q <- step("build the precision matrix", spde_precision(fem, kappa = kappa, tau = 1))
  set.seed(seed)
  x <- step("sample the field (sparse Cholesky)", {
    chol <- Matrix::Cholesky(methods::as(q, "symmetricMatrix"), LDL = FALSE, perm = TRUE)
    z <- stats::rnorm(nrow(q))
    as.vector(Matrix::solve(chol, Matrix::solve(chol, z, system = "Lt"), system = "Pt"))
  })
  bb <- apply(mesh$vertices, 2, range)
  gx <- seq(bb[1, 1], bb[2, 1], length.out = grid_size)
  gy <- seq(bb[1, 2], bb[2, 2], length.out = grid_size)
  grid <- as.matrix(expand.grid(x = gx, y = gy))
  field <- step("project to the grid", {
    a <- projection_of(mesh, grid)
    values <- as.vector(a %*% x)
    values[attr(a, "outside")] <- NA
    matrix(values, grid_size, grid_size)
  })
  step("write the image", {
    grDevices::png(file, width = 1400, height = 700, res = 110)
    on.exit(grDevices::dev.off(), add = TRUE)
    old <- graphics::par(mfrow = c(1, 2), mar = c(3, 3, 3, 1))
    on.exit(graphics::par(old), add = TRUE, after = FALSE)
    plot(mesh, main = sprintf("Mesh: %d triangles", nrow(mesh$triangles)))
    graphics::image(gx, gy, field, col = grDevices::hcl.colors(64, "viridis"), asp = 1,
                    xlab = "x", ylab = "y", main = sprintf("Sampled field (range %g)", range))
    graphics::polygon(d$boundary, border = "black")
    for (h in d$holes) graphics::polygon(h, border = "black")
    NULL
  })
  cat(sprintf("\nimage written to %s\n", normalizePath(file)))
  invisible(list(mesh = mesh, fem = fem, precision = q, sample = x, file = file,
                 timings = unlist(timings)))
}
