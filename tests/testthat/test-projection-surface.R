# The projection matrix on surfaces in space, against the exhaustive search
# over every triangle written out in R.

expect_same_as_reference_3d <- function(loc, m, label) {
  expect_identical(cpp_projection_matrix_3d(loc, m$v, m$t), reference_projection_3d(loc, m$v, m$t),
                   label = label)
}

# Fixtures ---------------------------------------------------------------

square3 <- cbind(unit_square, 0)
stacked <- rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1), c(1, 0, 1), c(0, 1, 1))

test_that("the unit square and two stacked triangles give the expected triplets", {
  cases <- list(
    list(square3, square_halves, c(0.5, 0.25, 0), 0:2, c(0.5, 0.25, 0.25)),
    list(square3, square_halves, c(0.5, 0.25, 7), 0:2, c(0.5, 0.25, 0.25)),
    list(square3, square_halves, c(0.5, 0.5, 0), c(0, 2), c(0.5, 0.5)),
    list(square3, square_halves, c(2, 2, 0), 2, 1),
    list(square3, square_halves, c(NaN, 0, 0), 0, 1),
    list(square3, matrix(integer(), 0, 3), c(0.9, 0.2, 5), 1, 1),
    list(stacked, rbind(1:3, 4:6), c(0.25, 0.25, 0.9), 3:5, c(0.5, 0.25, 0.25)),
    list(stacked, rbind(1:3, 4:6), c(0.25, 0.25, 0.5), 0:2, c(0.5, 0.25, 0.25))
  )
  for (case in cases) {
    expect_identical(
      cpp_projection_matrix_3d(rbind(case[[3]]), case[[1]], case[[2]]),
      list(i = integer(length(case[[4]])), j = as.integer(case[[4]]), x = case[[5]],
           nrow = 1L, ncol = nrow(case[[1]])),
      label = paste(case[[3]], collapse = ", "))
  }
})

test_that("a projection just outside a triangle is clamped onto it", {
  res <- cpp_projection_matrix_3d(rbind(c(0.5, -5e-7, 3)), square3, square_halves)
  expect_identical(res$j, 0:1)
  expect_equal(res$x, c(0.5, 0.5 + 5e-7) / (1 + 5e-7), tolerance = 1e-14)
  # beyond the tolerance nothing takes it
  expect_identical(cpp_projection_matrix_3d(rbind(c(0.5, -2e-6, 3)), square3, square_halves)$j, 0L)
})

test_that("degenerate triangles never take a point", {
  flat <- rbind(c(0, 0, 0), c(1, 0, 0), c(2, 0, 0), c(0.9, 0.2, 0))
  res <- cpp_projection_matrix_3d(rbind(c(1, 0, 0.1), c(1.6, 0.01, 0)), flat, rbind(1:3, c(1L, 1L, 2L)))
  expect_identical(res$j, c(1L, 2L))
})

test_that("the result list and the argument checks match the planar routine's", {
  res <- cpp_projection_matrix_3d(matrix(numeric(), 0, 3), square3, square_halves)
  expect_identical(res, list(i = integer(), j = integer(), x = numeric(),
                             nrow = 0L, ncol = 4L))
  loc <- rbind(c(0.5, 0.5, 0))
  cases <- list(
    list(loc, square3, rbind(square_halves, c(1L, 2L, 9L)),
         "triangles: row 3 holds vertex number 9; vertex numbers must lie in 1..4"),
    list(loc, square3, rbind(square_halves, c(NA, 2L, 3L)),
         "triangles: row 3 holds vertex number NA; vertex numbers must lie in 1..4"),
    list(loc, square3, square_halves[, 1:2],
         "triangles must have 3 columns (vertex numbers); it has 2"),
    list(loc, square3[, 1:2], square_halves,
         "vertices must have 3 columns (x, y and z); it has 2"),
    list(loc, square3[0, ], matrix(integer(), 0, 3), "vertices must have at least one row"),
    list(loc[, 1:2, drop = FALSE], square3, square_halves,
         "locations must have 3 columns (x, y and z); it has 2")
  )
  for (case in cases) {
    expect_error(cpp_projection_matrix_3d(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
  }
})

# Reference comparisons --------------------------------------------------

test_that("the indexed search agrees with the exhaustive one on a closed surface", {
  set.seed(11)
  m <- cube_sphere(5)
  sides <- (m$v[m$t[, 1], ] + m$v[m$t[, 2], ]) / 2
  loc <- rbind(
    random_directions(120) * runif(120, 0.5, 1.5), # inside and outside
    random_directions(60),                       # on the sphere, just off the facets
    m$v, sides, m$v * 3,                         # vertices, sides, far out
    c(0, 0, 0), c(0.01, -0.02, 0.03)             # near the centre: nearly all tie
  )
  expect_same_as_reference_3d(loc[sample.int(nrow(loc)), ], m, "sphere")
})

test_that("points barely taken by a triangle, far along its normal, are still found", {
  # just outside a side (coordinate -0.9e-6, within the tolerance), lifted
  # off the surface along the normal by up to 1e6: the pruning by normal
  # directions must keep these
  set.seed(14)
  m <- cube_sphere(6)
  pick <- sample.int(nrow(m$t), 60)
  A <- m$v[m$t[pick, 1], ]
  e1 <- m$v[m$t[pick, 2], ] - A
  e2 <- m$v[m$t[pick, 3], ] - A
  normal <- cbind(e1[, 2] * e2[, 3] - e1[, 3] * e2[, 2], e1[, 3] * e2[, 1] - e1[, 1] * e2[, 3],
                  e1[, 1] * e2[, 2] - e1[, 2] * e2[, 1])
  normal <- normal / sqrt(rowSums(normal^2))
  s <- runif(60)
  height <- 10^runif(60, -3, 6) * sample(c(-1, 1), 60, replace = TRUE)
  loc <- A + (s + 0.45e-6) * e1 + (1 - s + 0.45e-6) * e2 + height * normal
  expect_same_as_reference_3d(loc, m, "lifted")
  # the same on thin slivers: a fan of long, narrow triangles
  angle <- seq(0, 0.02, length.out = 41)
  fan <- list(v = rbind(c(0, 0, 0), cbind(10 * cos(angle), 10 * sin(angle), 0.01 * angle^2)),
              t = cbind(1L, 2:41, 3:42))
  loc <- cbind(runif(200, -1, 11), runif(200, -0.05, 0.25), runif(200, -1, 1) * 10^runif(200, -4, 3))
  expect_same_as_reference_3d(loc, fan, "slivers")
})

test_that("ties, folds, stacks and degenerate triangles follow the exhaustive search", {
  set.seed(12)
  # stacks: the same patch twice over on duplicated vertices, and once more
  # with rotated corners, so that equal distances must go to the lower row
  patch <- cube_sphere(2)
  nv <- nrow(patch$v)
  stack <- list(v = rbind(patch$v, patch$v),
                t = rbind(patch$t, patch$t + nv, patch$t[, c(2, 3, 1)] + nv))
  # a folded sheet: two flaps hinged on the x axis, 10 degrees apart
  fold <- list(v = rbind(c(0, 0, 0), c(1, 0, 0), c(0.5, 1, 0), c(0.5, cos(0.17), sin(0.17))),
               t = rbind(c(1L, 2L, 3L), c(2L, 1L, 4L)))
  # a sphere with flat, collapsed and repeated-vertex triangles mixed in
  ball <- cube_sphere(3)
  ball$t <- rbind(ball$t, c(1L, 1L, 2L), c(3L, 3L, 3L))
  ball$v <- rbind(ball$v, c(0, 0, 2), c(0, 0, 3), c(0, 0, 4))
  n <- nrow(ball$v)
  ball$t <- rbind(ball$t, c(n - 2L, n - 1L, n))
  # an open square patch: far to the side, no triangle takes a point
  sheet <- list(v = square3, t = square_halves)
  cases <- list(stack = stack, fold = fold, ball = ball, sheet = sheet)
  for (name in names(cases)) {
    m <- cases[[name]]
    r <- apply(m$v, 2, range)
    loc <- cbind(runif(150, r[1, 1] - 1, r[2, 1] + 1), runif(150, r[1, 2] - 1, r[2, 2] + 1),
                 runif(150, r[1, 3] - 1, r[2, 3] + 1))
    loc <- rbind(loc, m$v, (m$v[m$t[, 1], ] + m$v[m$t[, 2], ]) / 2,
                 c(NaN, 0, 0), c(0, NA, 0), c(Inf, 0, 0), c(-Inf, Inf, 0), c(1e200, 0, 0))
    expect_same_as_reference_3d(loc[sample.int(nrow(loc)), ], m, name)
  }
})

test_that("non-finite vertex coordinates behave as in the exhaustive search", {
  set.seed(13)
  m <- cube_sphere(2)
  m$v[1, 2] <- NaN
  m$v[5, 1] <- Inf
  m$v[9, ] <- c(1e200, -1e200, 1e200)
  loc <- rbind(random_directions(80) * runif(80, 0.5, 1.5), m$v, c(NaN, 1, 1))
  expect_same_as_reference_3d(loc, m, "non-finite vertices")
})
