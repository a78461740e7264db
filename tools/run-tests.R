# Runs the test suite against the package installed in R_LIBS and ends with
# "N passed, N failed, N skipped"; exits non-zero when anything failed.
suppressPackageStartupMessages(library(testthat))
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args)) args[[1]] else NULL
results <- testthat::test_dir(
  "tests/testthat", package = "korvane", load_package = "installed",
  filter = filter, reporter = testthat::ProgressReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
df <- as.data.frame(results)
failed <- df$failed > 0 | df$error
skipped <- !failed & df$skipped
passed <- !failed & !skipped
cat(sprintf("%d passed, %d failed, %d skipped\n", sum(passed), sum(failed), sum(skipped)))
quit(status = if (any(failed)) 1L else 0L)
