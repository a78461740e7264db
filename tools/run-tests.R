# Runs the test suite against the package installed in R_LIBS and ends with
# "N passed, N failed, N skipped"; exits non-zero when anything failed.
# Without a filter it then runs the robustness suite (robustness/run.R) for
# KORVANE_ROBUST_SECONDS (0 skips it); each routine counts as one more test.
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
counts <- c(passed = sum(passed), failed = sum(failed), skipped = sum(skipped))
if (nrow(df)) {
  per_file <- sort(tapply(df$real, df$file, sum), decreasing = TRUE)
  cat(sprintf("\ntest time %.0f s; longest files: %s\n", sum(per_file),
              paste(sprintf("%s %.1f s", names(per_file), per_file)[seq_len(min(5, length(per_file)))],
                    collapse = ", ")))
}

robustness <- function() {
  summary_file <- file.path("robustness", "out", "summary.tsv")
  unlink(summary_file)
  cat("\n")
  status <- system2(file.path(R.home("bin"), "Rscript"), file.path("robustness", "run.R"))
  if (!file.exists(summary_file)) return(c(passed = 0, failed = 1, skipped = 0))
  s <- utils::read.delim(summary_file, stringsAsFactors = FALSE)
  n <- vapply(c("passed", "failed", "skipped"), function(k) sum(s$status == k), 0)
  if (status != 0 && n[["failed"]] == 0) n[["failed"]] <- 1
  n
}
if (is.null(filter) && Sys.getenv("KORVANE_ROBUST_SECONDS", "120") != "0" &&
    file.exists(file.path("robustness", "run.R"))) {
  counts <- counts + robustness()
}
cat(sprintf("%d passed, %d failed, %d skipped\n", counts[["passed"]], counts[["failed"]], counts[["skipped"]]))
quit(status = if (counts[["failed"]] > 0) 1L else 0L)
