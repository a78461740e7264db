# Longitude and latitude to unit-sphere points with the native sine and
# cosine of degrees, which give the same bits on every machine.

lonlat_points <- function(deg, lat = 0) cpp_lonlat_directions(cbind(deg, lat))

# R's sin and cos of the angle reduced exactly to [-45, 45] degrees, turned
# back to the angle's quarter: a reference without the rounding of a large
# angle in radians.
reference_sin_cos <- function(deg) {
  a <- deg - 360 * trunc(deg / 360) # exact for |deg| < 2^44
  k <- round(a / 90)
  r <- (a - 90 * k) * pi / 180
  q <- k %% 4
  s <- sin(r)
  c <- cos(r)
  list(sin = ifelse(q == 0, s, ifelse(q == 1, c, ifelse(q == 2, -s, -c))),
       cos = ifelse(q == 0, c, ifelse(q == 1, -s, ifelse(q == 2, -c, s))))
}

ulps <- function(x, ref) abs(x - ref) / 2^(floor(log2(pmax(abs(ref), 2^-1022))) - 52)

test_that("sine and cosine of degrees are within 2 units in the last place of R's", {
  deg <- c(seq(-1000, 1000, by = 0.0137), seq(-1, 1, by = 1e-5), (-40:40) * 22.5,
           seq(0, 33, by = 1e-3), 1e-300, -1e-12, 123456.789, -98765.4321)
  p <- lonlat_points(deg)
  ref <- reference_sin_cos(deg)
  expect_lte(max(ulps(p[, 2], ref$sin)), 2)
  expect_lte(max(ulps(p[, 1], ref$cos)), 2)
  # the latitude's cosine scales x and y, its sine is z
  lat <- seq(-90, 90, by = 0.37)
  q <- lonlat_points(30, lat)
  expect_lte(max(ulps(q[, 3], reference_sin_cos(lat)$sin)), 2)
  expect_lte(max(abs(q[, 1]^2 + q[, 2]^2 + q[, 3]^2 - 1)), 4 * .Machine$double.eps)
})

test_that("multiples of 90 degrees are exact and whole turns change no bit", {
  p <- lonlat_points((-8:8) * 90)
  expect_identical(p[, 1], rep(c(1, 0, -1, 0), length.out = 17))
  expect_identical(p[, 2], rep(c(0, 1, 0, -1), length.out = 17))
  expect_identical(lonlat_points(c(0, 0), c(90, -90))[, 3], c(1, -1))
  deg <- c(0.125, 23.375, -77.75, 359.984375) # sums with whole turns stay exact
  for (turns in c(1, -3, 1000, 2^30)) {
    expect_identical(lonlat_points(deg + 360 * turns), lonlat_points(deg))
  }
})

test_that("missing and infinite angles give NA or NaN, and the shape is checked", {
  p <- lonlat_points(c(NA, NaN, Inf, -Inf, 10), c(0, 0, 0, 0, NA))
  expect_true(all(is.na(p[1:4, 1:2])))
  expect_true(is.na(p[1, 1]) && !is.nan(p[1, 1]))
  expect_true(all(is.na(p[5, ])))
  expect_error(cpp_lonlat_directions(matrix(0, 2, 3)), "`lonlat` must have two columns", fixed = TRUE)
  expect_identical(dim(cpp_lonlat_directions(matrix(0, 0, 2))), c(0L, 3L))
})
