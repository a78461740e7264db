# The robustness runner reads a child's log while the child writes it.

log_code <- test_path("..", "..", "robustness", "log.R")

test_that("a log cut off mid-line gives the complete records only", {
  skip_if_not(file.exists(log_code), "the robustness suite is not in this tree")
  source(log_code, local = TRUE)
  cut <- test_path("fixtures", "child-log-cut.log")
  log <- parse_log(read_log(cut))
  expect_identical(log$started, 1:3)
  expect_identical(log$results$id, 1:2)
  expect_identical(log$results$outcome, c("ok", "error"))
  expect_identical(log$results$seconds, c(0.002, 0.01))
  expect_identical(log$results$detail, c("", "points must be an N x 2 matrix"))
  expect_false(log$ended)
  # Given every line, the cut and the empty one included, it still reads the same.
  expect_identical(parse_log(readLines(cut, warn = FALSE)), log)

  # The child finishes the line and the batch.
  file <- tempfile()
  empty <- tempfile()
  on.exit(unlink(c(file, empty)))
  file.copy(cut, file)
  cat("k\t0.005\t\nEND\n", file = file, append = TRUE)
  log <- parse_log(read_log(file))
  expect_identical(log$results$id, 1:3)
  expect_true(log$ended)

  file.create(empty)
  log <- parse_log(read_log(empty))
  expect_identical(log$started, integer())
  expect_identical(nrow(log$results), 0L)
  expect_false(log$ended)
})
