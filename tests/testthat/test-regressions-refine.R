# Faults found by the robustness suite in the refinement routine.

refine <- function(points, edges = NULL, min_angle = 0, max_area = 0,
                   max_steiner = 0L, min_dist = 0) {
  .Call(korvane:::`_korvane_cpp_ruppert_refine`, points, edges, min_angle, max_area,
        max_steiner, min_dist)
}

test_that("a negative or NaN min_dist is refused instead of looping in CDT", {
  sq <- rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1))
  for (d in c(-1e-12, -Inf, NaN)) {
    expect_error(refine(sq, cbind(1:4, c(2:4, 1L)), 20, 0.1, 10L, d),
                 "min_dist must be a number >= 0", fixed = TRUE)
    # It is the refinement's own proximity radius, edges or not.
    expect_error(refine(sq, NULL, 20, 0.1, 10L, d), "min_dist must be a number >= 0", fixed = TRUE)
  }
})

test_that("refinement whose points drift far out ends instead of hanging", {
  # Without constraint edges circumcenters outside the hull are inserted, so
  # the points spread out by orders of magnitude per pass; once they spanned
  # 1e90 around the unit circle CDT's walk looped for ever. Now CDT works at
  # a scale where its predicates stay exact and the budget ends the run.
  a <- 2 * pi * (1:50) / 50
  circle <- cbind(cos(a), sin(a))
  m <- refine(circle, NULL, NaN, 1e-6, 350L)
  expect_identical(m$n_steiner, 350L)
  expect_identical(m$vertices[1:50, ], circle)
  expect_gt(max(abs(m$vertices)), 1e40)
})
