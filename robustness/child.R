# Runs one batch of cases in this (child) R process.
#   Rscript robustness/child.R <batch.rds> <log> <robustness folder>
# Before each call it appends "S <id>" to the log, after it
# "R <id> <outcome> <seconds> <detail>", and "END" after the last case, so the
# parent can name the case that was running when the process died or hung.
# Outcomes: ok, error (a clean R error), invalid (a result that fails its
# structural check), suspicious (an error that no argument check would give),
# modified (an input object changed in place), printed (output on the console),
# stub (the routine is not built yet).

args <- commandArgs(trailingOnly = TRUE)
batch <- readRDS(args[[1]])
log_file <- args[[2]]
here <- args[[3]]
source(file.path(here, "validate.R"))
suppressPackageStartupMessages(library(korvane))

log_line <- function(...) cat(paste(..., sep = "\t"), "\n", sep = "", file = log_file, append = TRUE)
one_line <- function(x) substr(gsub("[\t\r\n]+", " ", paste(x, collapse = " ")), 1, 300)

# Stand-ins for a crashing and a hanging routine, to check that the parent
# pins such events on the right case (KORVANE_ROBUST_SELFTEST=1).
selftest <- list(
  selftest_crash = function(...) tools::pskill(Sys.getpid(), 11L),
  selftest_hang = function(...) repeat Sys.sleep(1)
)

run_case <- function(case) {
  if (case$routine %in% names(selftest)) {
    selftest[[case$routine]]()
    return(c("ok", "", "0"))
  }
  fn <- get(case$routine, envir = asNamespace("korvane"))
  # Copies of the data arguments (a copied environment or closure would
  # never compare equal, and no routine accepts one anyway).
  data_arg <- vapply(case$args, function(a) is.atomic(a) || is.null(a), NA)
  snapshot <- lapply(case$args[data_arg], function(a) unserialize(serialize(a, NULL)))
  old <- options(warn = if (isTRUE(case$warn2)) 2 else 0)
  on.exit(options(old))
  started <- proc.time()[["elapsed"]]
  call <- function() do.call(fn, case$args, quote = TRUE)
  # With warn = 2 a range warning becomes an error that unwinds the routine;
  # otherwise warnings are muffled.
  quiet <- if (isTRUE(case$warn2)) call else function() {
    withCallingHandlers(call(), warning = function(w) invokeRestart("muffleWarning"))
  }
  printed <- utils::capture.output(res <- tryCatch(quiet(), error = function(e) e))
  elapsed <- proc.time()[["elapsed"]] - started
  options(old)
  outcome <- if (length(printed)) {
    c("printed", one_line(printed))
  } else if (!identical(case$args[data_arg], snapshot)) {
    c("modified", "an argument changed during the call")
  } else if (inherits(res, "error")) {
    msg <- conditionMessage(res)
    if (grepl("is not available yet", msg, fixed = TRUE)) c("stub", "")
    else if (!is.character(msg) || length(msg) != 1L || suspicious_error(msg)) c("suspicious", one_line(msg))
    else c("error", one_line(msg))
  } else {
    p <- validate_result(case$routine, res, case$args)
    if (length(p)) c("invalid", one_line(p)) else c("ok", "")
  }
  c(outcome, sprintf("%.3f", elapsed))
}

for (case in batch) {
  log_line("S", case$id)
  out <- run_case(case)
  log_line("R", case$id, out[[1]], out[[3]], out[[2]])
}
log_line("END")
