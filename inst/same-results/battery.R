# The battery of seeded calls whose results must be the same, bit for bit,
# in every build of korvane on every platform: meshes, finite-element matrices
# and projection matrices. battery() runs it against the attached korvane and
# returns a named list, one element per object (a call that fails leaves its
# error message). Used by check.R (this folder) and, in the package's
# repository, by the cross-build comparison (tools/crossbuild.R).
battery <- function(verbose = TRUE) {
  results <- list()
  have_sf <- requireNamespace("sf", quietly = TRUE)

  record <- function(name, expr) {
    t0 <- proc.time()[["elapsed"]]
    value <- tryCatch(withCallingHandlers(expr, warning = function(w) invokeRestart("muffleWarning")),
                      error = function(e) structure(conditionMessage(e), class = "battery_error"))
    results[[name]] <<- value
    if (verbose) cat(sprintf("  %-26s %6.1f s\n", name, proc.time()[["elapsed"]] - t0))
    invisible(value)
  }

  # The inputs are made with arithmetic and sqrt only (correctly rounded
  # everywhere), never with the C library's sin, cos, exp or log, whose results
  # can change in the last bit with the processor.
  # A star-shaped polygon: random directions in the order of their angle (told
  # apart by quadrant and slope), random radii.
  star <- function(seed, n) {
    set.seed(seed)
    xy <- matrix(runif(2 * n, -1, 1), ncol = 2)
    xy <- xy / sqrt(rowSums(xy^2))
    pseudo_angle <- ifelse(xy[, 2] >= 0, 1 - xy[, 1], 3 + xy[, 1])
    xy[order(pseudo_angle), ] * runif(n, 0.3, 1)
  }

  d <- korvane_sample_domain()
  record("polygon domain 25 deg", mesh_polygon(d$boundary, d$holes, max_edge = 0.1, min_angle = 25))
  # an angle bound whose cosine the C library rounds differently by processor
  record("polygon domain 23.3703 deg", mesh_polygon(d$boundary, d$holes, max_edge = 0.1, min_angle = 23.3703))
  m33 <- record("polygon domain 33 deg", mesh_polygon(d$boundary, d$holes, max_edge = 0.1, min_angle = 33))
  m_ext <- record("polygon domain extension", {
    river <- cbind(c(1, 3, 3.5), c(7, 6, 2))
    mesh_polygon(d$boundary, d$holes, lines = river, points = rbind(c(8, 2), c(2, 2)),
                 max_edge = c(0.2, 0.8), offset = 3, min_angle = 30)
  })
  if (have_sf) {
    # projected by PROJ (which calls the C library's trigonometry): kept as an
    # object of its own, so that a change of the input shows as such
    state <- record("input NC (sf, EPSG:32119)", {
      nc <- sf::st_read(system.file("shape/nc.shp", package = "sf"), quiet = TRUE)
      sf::st_union(sf::st_transform(nc, 32119))
    })
    record("polygon NC 5 km", mesh_polygon(state, max_edge = 5000))
  }
  for (seed in 1:6) {
    record(sprintf("polygon star %d", seed),
           mesh_polygon(star(seed, 30 + 10 * seed), max_edge = 0.02, min_angle = 30))
  }
  record("polygon ruppert", mesh_polygon(d$boundary, d$holes, max_area = 0.2, min_angle = 25,
                                         method = "ruppert"))
  set.seed(11)
  pts <- matrix(runif(4000), ncol = 2)
  record("points delaunay", mesh_points(pts))
  record("points refined", mesh_points(pts[1:200, ], min_angle = 30, max_edge = 0.02))
  record("points ruppert", mesh_points(pts[1:100, ], min_angle = 25, max_area = 1e-3, method = "ruppert"))
  record("points ruppert 23.3703 deg", mesh_points(pts[1:100, ], min_angle = 23.3703, max_area = 1e-3,
                                                   method = "ruppert"))
  s40 <- record("sphere resolution 40", mesh_sphere(radius = 6371, resolution = 40))
  record("sphere max_edge 500", mesh_sphere(radius = 6371, max_edge = 500))

  # the projection class's matrix and its outside flags, as plain objects
  plain <- function(A) list(A = as(A, "dgCMatrix"), outside = outside_locations(A))

  # Matrices on a quality mesh (what a user gets, from the mesh on) and on a
  # Delaunay mesh of random points (made with exact predicates alone, so that
  # its matrices show the assembly and the projection alone).
  record("fem linear domain 33", fem_matrices(m33))
  record("fem p2 extension", fem_matrices_p2(m_ext))
  set.seed(13)
  md <- mesh_points(matrix(runif(40000, 0, 10), ncol = 2))
  vd <- md$vertices
  record("fem linear delaunay", fem_matrices(md))
  record("fem parallel delaunay", fem_matrices(md, parallel = TRUE))
  record("fem weighted delaunay", fem_matrices_weighted(md, kappa = 1 + vd[, 1] / 7,
                                                        tau = 2 - vd[, 2] / (1 + vd[, 2]^2)))
  record("fem p2 delaunay", fem_matrices_p2(mesh_points(vd[1:4000, ])))
  record("fem surface sphere", fem_matrices(s40))
  # one H per triangle (angles from the centroids; anisotropy_matrix's sine and
  # cosine come from exact_trig.h), serial and parallel
  cd <- (vd[md$triangles[, 1], ] + vd[md$triangles[, 2], ] + vd[md$triangles[, 3], ]) / 3
  h_field <- anisotropy_matrix(cd[, 1] * 17.3, 1 + cd[, 2] / 4)
  record("fem anisotropic delaunay", fem_matrices(md, anisotropy = h_field))
  record("fem anisotropic parallel", fem_matrices(md, parallel = TRUE, anisotropy = anisotropy_matrix(23.3703, 3)))
  # barrier groups 0..3 on the quality mesh, each with its own range
  c33 <- (m33$vertices[m33$triangles[, 1], ] + m33$vertices[m33$triangles[, 2], ] +
            m33$vertices[m33$triangles[, 3], ]) / 3
  groups <- as.integer(c33[, 1] > 3) + as.integer(c33[, 1] > 5) + as.integer(c33[, 2] > 6)
  record("barrier groups domain 33", barrier_precision(m33, barrier = groups, range = 2, sigma = 1.5,
                                                       range_fraction = c(0.1, 0.35, 0.8)))
  set.seed(12)
  xy <- cbind(runif(20000, -1, 11), runif(20000, -1, 10.5))
  record("projection domain 33", plain(projection_matrix(m33, xy)))
  record("projection delaunay", plain(projection_matrix(md, xy)))
  lonlat <- cbind(runif(20000, -180, 180), runif(20000, -90, 90))
  record("projection sphere", plain(projection_matrix(s40, lonlat)))
  record("integration sphere", integration_weights(s40, cbind(c(-10.3, 20.7, 15.1, -12.9), c(-5.2, -8.6, 30.3, 25.4))))
  # exact variances (selected inversion) and draws of the SPDE field on the Delaunay mesh
  q_md <- spde_precision(fem_matrices(md), range = 2, sigma = 1)
  record("gmrf variances delaunay", list(vertices = gmrf_variances(q_md),
                                         projected = gmrf_variances(q_md, projection_matrix(md, xy[1:2000, ]))))
  set.seed(14)
  record("gmrf sample delaunay", gmrf_sample(q_md, n = 3))
  # the triplet routines that the package's functions no longer call
  ns <- asNamespace("korvane")
  record("routine fem triplets", ns$cpp_fem_matrices(vd, md$triangles))
  record("routine fem parallel", ns$cpp_fem_matrices_parallel(vd, md$triangles))
  record("routine fem 3d", ns$cpp_fem_matrices_3d(s40$vertices, s40$triangles))
  record("routine projection", ns$cpp_projection_matrix(xy[1:5000, ], vd, md$triangles))
  record("routine projection 3d", ns$cpp_projection_matrix_3d(s40$vertices[1:5000, ] * 1.01,
                                                               s40$vertices, s40$triangles))
  results
}
