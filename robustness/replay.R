# Replays a case saved by the robustness suite in this process, so that a
# crash can be examined under a debugger or a sanitizer:
#   R_LIBS=.lib Rscript robustness/replay.R robustness/out/<file>.rds
#   R_LIBS=.lib R -d gdb -f robustness/replay.R --args robustness/out/<file>.rds
# A saved sequence (sequence-*.rds) is replayed case by case.
args <- commandArgs(trailingOnly = TRUE)
saved <- readRDS(args[[1]])
cases <- if (!is.null(saved$case)) list(saved$case) else saved
if (!is.null(saved$outcome)) cat("recorded outcome:", saved$outcome, "-", saved$detail, "\n")
suppressPackageStartupMessages(library(korvane))
for (case in cases) {
  cat(sprintf("case %d: %s\n", case$id, case$routine))
  str(case$args, vec.len = 3, give.attr = FALSE)
  fn <- get(case$routine, envir = asNamespace("korvane"))
  if (isTRUE(case$warn2)) options(warn = 2)
  res <- tryCatch(do.call(fn, case$args, quote = TRUE), error = function(e) e)
  options(warn = 0)
  if (inherits(res, "error")) cat("error:", conditionMessage(res), "\n") else str(res, vec.len = 3)
}
