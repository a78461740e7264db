# Input checks in R, before any native call.

test_that("bad inputs are refused with messages naming the argument", {
  sq <- unit_square
  m <- mesh_points(sq)
  cases <- list(
    list(quote(mesh_points(1:6)), "`points` must be a matrix"),
    list(quote(mesh_points(matrix(letters[1:6], 3))), "`points` must be numeric"),
    list(quote(mesh_points(cbind(sq, 0))), "`points` must have 2 columns; it has 3"),
    list(quote(mesh_points(sq[1:2, ])), "`points` must have at least 3 rows"),
    list(quote(mesh_points(rbind(sq, c(NA, 1)))), "`points` has a missing or non-finite value in row 5"),
    list(quote(mesh_points(rbind(sq, c(1, 1)))), "`points` rows 3 and 5 are the same point"),
    list(quote(mesh_points(sq, cbind(1:3, c(2, 3, 9)))), "`edges` row 3 holds a vertex number outside 1..4"),
    list(quote(mesh_points(sq, cbind(1, 2, 3))), "`edges` must have 2 columns; it has 3"),
    list(quote(mesh_points(sq, min_angle = -1)), "`min_angle` must be a single finite number of at least 0"),
    list(quote(mesh_points(sq, max_area = c(1, 2))), "`max_area` must be a single"),
    list(quote(mesh_points(sq, max_area = 1, max_steiner = 1.5)), "`max_steiner` must be a whole number"),
    list(quote(mesh_points(sq, min_dist = NA)), "`min_dist` must be a single"),
    list(quote(mesh_points(sq, min_dist = Inf)), "`min_dist` must be a single finite number"),
    list(quote(mesh_points(sq, min_angle = Inf)), "`min_angle` must be a single finite number"),
    list(quote(mesh_points(sq, max_area = Inf)), "`max_area` must be a single finite number"),
    list(quote(mesh_points(sq, max_area = 1, max_steiner = Inf)), "`max_steiner` must be a single whole number"),
    list(quote(mesh_polygon(sq, holes = 3)), "`holes` must be a list"),
    list(quote(mesh_polygon(sq[1:2, ])), "`boundary` must have at least 3 distinct vertices"),
    list(quote(mesh_polygon(sq, list(sq / 2, sq[, 1]))), "`holes[[2]]` must be a matrix"),
    list(quote(mesh_surface(sq, rbind(1:3))), "`vertices` must have 3 columns; it has 2"),
    list(quote(mesh_surface(cbind(sq, 0), rbind(c(1, 2, 5)))), "`triangles` row 1 holds a vertex number outside 1..4"),
    list(quote(fem_matrices(list())), "`mesh` must be a korvane mesh"),
    list(quote(fem_matrices(m, parallel = NA)), "`parallel` must be TRUE or FALSE"),
    list(quote(fem_matrices_weighted(m, kappa = 1:3, tau = 1)), "`kappa` must have one value per mesh vertex (4)"),
    list(quote(fem_matrices_weighted(m, kappa = 1, tau = c(1, NaN, 1, 1))), "`tau` has a missing or non-finite value at position 2"),
    list(quote(fem_matrices_weighted(m, kappa = "a", tau = 1)), "`kappa` must be a numeric vector"),
    list(quote(projection_matrix(m, cbind(1))), "`locations` must have at least 2 columns; it has 1"),
    list(quote(projection_matrix(m, matrix(c(0, Inf), 1))), "`locations` has a missing or non-finite value in row 1"),
    list(quote(projection_matrix(m, "a")), "`locations` must be a matrix"),
    list(quote(spde_precision(list(), 1)), "`fem` must be the result of fem_matrices"),
    list(quote(spde_precision(fem_matrices(m), Inf)), "`kappa` must be a single finite number"),
    list(quote(spde_precision(fem_matrices(m), 1, tau = Inf)), "`tau` must be a single finite number")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("data frames and integer coordinates are accepted", {
  df <- data.frame(x = c(0L, 2L, 2L, 0L), y = c(0L, 0L, 2L, 2L))
  expect_equal(mesh_points(df)$vertices, unit_square * 2)
})

test_that("a mesh with bad vertex numbers is refused alike by every function", {
  # Serial assembly used to warn and skip the triangle where parallel assembly stopped.
  m <- mesh_points(unit_square)
  broken <- m
  broken$triangles[2, 3] <- 9L
  msg <- "`mesh$triangles` row 2 holds a vertex number outside 1..4"
  calls <- list(
    quote(fem_matrices(broken)),
    quote(fem_matrices(broken, parallel = TRUE)),
    quote(fem_matrices_weighted(broken, kappa = 1, tau = 1)),
    quote(fem_matrices_p2(broken)),
    quote(projection_matrix(broken, unit_square / 2))
  )
  for (call in calls) expect_error(eval(call), msg, fixed = TRUE)
  broken$triangles[2, 3] <- 1.5
  expect_error(fem_matrices(broken), "`mesh$triangles` row 2", fixed = TRUE)
  broken$vertices <- NULL
  expect_error(fem_matrices(broken), "`mesh$vertices` must be a numeric matrix", fixed = TRUE)
})
