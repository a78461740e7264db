# Robustness suite: calls every registered routine with random and adversarial
# arguments in child R processes and checks that each call ends with a clean R
# error or a structurally valid result, never a crash, a hang or a changed input.
#
#   Rscript robustness/run.R            (korvane installed in R_LIBS)
#
# Settings (environment variables):
#   KORVANE_ROBUST_SEED      seed of the case sequence (1)
#   KORVANE_ROBUST_SECONDS   time budget in seconds (120)
#   KORVANE_ROBUST_CALLS     budget in calls, whichever ends first (unlimited)
#   KORVANE_ROBUST_TIMEOUT   seconds one call may take before it counts as a hang (30)
#   KORVANE_ROBUST_BATCH     calls per child process (200)
#   KORVANE_ROBUST_ROUTINES  comma-separated routines, e.g. cpp_triangulate (all)
#   KORVANE_ROBUST_OUT       output folder (robustness/out)
#   KORVANE_ROBUST_VERBOSE   1 lists the distinct error messages per routine
#   KORVANE_ROBUST_SELFTEST  1 makes cases 3 and 7 crash and hang (checks the harness)
#   KORVANE_ROBUST_VALGRIND  a valgrind command line (with --error-exitcode) to
#                            run each child under; a report fails the batch,
#                            whose cases are then re-run one per process
#
# Every failing case is saved as <out>/<routine>-<case>-<outcome>.rds, and so
# is every call slower than a quarter of the time limit (outcome "slow", not a
# failure); replay one with `Rscript robustness/replay.R <file>`. A per-routine summary goes to
# <out>/summary.tsv (routine, status, counts). Exit status 1 on any failure.

here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
# ring() and group_segments(), shared with the tests
source(file.path(here, "..", "tests", "testthat", "helper-meshes.R"))
source(file.path(here, "cases.R"))
source(file.path(here, "log.R"))

setting <- function(name, default) {
  v <- Sys.getenv(paste0("KORVANE_ROBUST_", name), "")
  if (nzchar(v)) v else default
}
seed <- as.integer(setting("SEED", 1))
budget_seconds <- as.numeric(setting("SECONDS", 120))
budget_calls <- as.numeric(setting("CALLS", Inf))
call_timeout <- as.numeric(setting("TIMEOUT", 30))
batch_size <- as.integer(setting("BATCH", 200))
routines <- strsplit(setting("ROUTINES", paste(names(routine_arity), collapse = ",")), ",")[[1]]
out_dir <- setting("OUT", file.path(here, "out"))
verbose <- setting("VERBOSE", "0") == "1"
valgrind <- setting("VALGRIND", "")
stopifnot(all(routines %in% names(routine_arity)))

work_dir <- file.path(out_dir, "work")
dir.create(work_dir, recursive = TRUE, showWarnings = FALSE)
rscript <- file.path(R.home("bin"), "Rscript")
startup_timeout <- max(120, call_timeout)

# ---- one child process -------------------------------------------------------

# Runs `cases` in one child. Returns the per-case results that completed and,
# if the child did not finish, what happened ("crash" or "hang") to which case.
run_child <- function(cases) {
  tag <- sprintf("%s-%d", format(Sys.time(), "%H%M%OS3"), cases[[1]]$id)
  batch_file <- file.path(work_dir, paste0(tag, ".rds"))
  log_file <- file.path(work_dir, paste0(tag, ".log"))
  err_file <- file.path(work_dir, paste0(tag, ".err"))
  saveRDS(cases, batch_file)
  file.create(log_file)
  script <- c(file.path(here, "child.R"), batch_file, log_file, here)
  child <- if (nzchar(valgrind)) {
    processx::process$new(
      file.path(R.home("bin"), "R"),
      c("-d", valgrind, "--vanilla", "--no-echo", "-f", script[[1]], "--args", script[-1]),
      stdout = err_file, stderr = "2>&1", cleanup = TRUE)
  } else {
    processx::process$new(rscript, c("--vanilla", script),
                          stdout = err_file, stderr = "2>&1", cleanup = TRUE)
  }
  current <- NA_integer_
  since <- Sys.time()
  hung <- FALSE
  repeat {
    child$wait(100)
    log <- parse_log(read_log(log_file))
    if (!child$is_alive()) break
    running <- setdiff(log$started, log$results$id)
    running <- if (length(running)) running[[1]] else NA_integer_
    if (!identical(running, current)) {
      current <- running
      since <- Sys.time()
    }
    limit <- if (is.na(current)) startup_timeout else call_timeout
    if (as.numeric(difftime(Sys.time(), since, units = "secs")) > limit) {
      hung <- TRUE
      child$kill()
      break
    }
  }
  log <- parse_log(read_log(log_file))
  status <- child$get_exit_status()
  output <- if (file.exists(err_file)) readLines(err_file, warn = FALSE) else character()
  unlink(c(batch_file, log_file, err_file))
  culprit <- setdiff(log$started, log$results$id)
  if (log$ended && !hung && identical(status, 0L))
    return(list(results = log$results))
  if (!length(log$started) && !hung)
    stop("the child process failed before its first call:\n", paste(tail(output, 30), collapse = "\n"))
  list(results = log$results,
       event = if (hung) "hang" else "crash",
       culprit = if (length(culprit)) culprit[[1]] else NA_integer_,
       status = status,
       output = tail(output, 60))
}

# ---- failures --------------------------------------------------------------

failures <- list()
slow_calls <- list()

save_failure <- function(case, outcome, detail, output = character()) {
  file <- file.path(out_dir, sprintf("%s-%d-%s.rds", case$routine, case$id, outcome))
  saveRDS(list(case = case, outcome = outcome, detail = detail, seed = seed,
               output = output), file)
  failures[[length(failures) + 1L]] <<- data.frame(
    routine = case$routine, id = case$id, outcome = outcome,
    detail = substr(detail, 1, 200), file = file, stringsAsFactors = FALSE)
}

failing_outcomes <- c("invalid", "suspicious", "modified", "printed")

# Runs a batch to the end, restarting a child after each crash or hang. A
# crash is re-run alone; if it does not recur, the cases before it are re-run
# one per process to find the one that left the damage behind.
run_batch <- function(cases) {
  by_id <- setNames(cases, vapply(cases, function(c) as.character(c$id), ""))
  results <- list()
  pending <- cases
  while (length(pending)) {
    r <- run_child(pending)
    results[[length(results) + 1L]] <- r$results
    if (is.null(r$event)) break
    ids <- vapply(pending, `[[`, 0L, "id")
    k <- if (is.na(r$culprit)) length(pending) else match(r$culprit, ids)
    blamed <- if (r$event == "hang") pending[[k]] else find_crasher(pending[seq_len(k)])
    detail <- if (r$event == "hang") sprintf("no result within %g s", call_timeout)
              else sprintf("child died (exit status %s)", format(r$status))
    report <- grep("ERROR: AddressSanitizer|runtime error|caught segfault|terminate called|Abort|Invalid (read|write)|uninitialised|definitely lost in",
                   r$output, value = TRUE)
    if (length(report)) detail <- paste0(detail, ": ", trimws(report[[1]]))
    if (is.null(blamed)) {
      blamed <- pending[[k]]
      detail <- paste(detail, "only after the cases before it in its batch;",
                      "the batch is saved as", save_sequence(pending[seq_len(k)]))
    }
    save_failure(blamed, r$event, detail, r$output)
    results[[length(results) + 1L]] <- data.frame(
      id = blamed$id, outcome = r$event, seconds = NA_real_, detail = detail,
      stringsAsFactors = FALSE)
    rest <- pending[-seq_len(k)]
    # cases before the culprit that the crashed child never reported
    done_ids <- unlist(lapply(results, `[[`, "id"))
    redo <- Filter(function(c) !c$id %in% done_ids, pending[seq_len(k)])
    pending <- c(redo, rest)
  }
  res <- do.call(rbind, results)
  res <- res[!duplicated(res$id, fromLast = TRUE), , drop = FALSE]
  for (i in which(res$outcome %in% failing_outcomes))
    save_failure(by_id[[as.character(res$id[i])]], res$outcome[i], res$detail[i])
  # Slow calls are not failures, but worth a look; keep them for replay.
  for (i in which(!is.na(res$seconds) & res$seconds > call_timeout / 4)) {
    case <- by_id[[as.character(res$id[i])]]
    file <- file.path(out_dir, sprintf("%s-%d-slow.rds", case$routine, case$id))
    saveRDS(list(case = case, outcome = "slow", detail = sprintf("%.1f s", res$seconds[i]),
                 seed = seed), file)
    slow_calls[[length(slow_calls) + 1L]] <<- sprintf("  %s case %d took %.1f s: %s",
                                                      case$routine, case$id, res$seconds[i], file)
  }
  res$routine <- vapply(res$id, function(id) by_id[[as.character(id)]]$routine, "")
  res
}

find_crasher <- function(cases) {
  crashes <- function(case) {
    r <- run_child(list(case))
    !is.null(r$event) && r$event == "crash"
  }
  last <- cases[[length(cases)]]
  if (crashes(last)) return(last)
  for (case in cases[-length(cases)]) if (crashes(case)) return(case)
  NULL
}

save_sequence <- function(cases) {
  file <- file.path(out_dir, sprintf("sequence-%d-%d.rds", cases[[1]]$id, cases[[length(cases)]]$id))
  saveRDS(cases, file)
  file
}

# ---- main ------------------------------------------------------------------

set.seed(seed)
started <- Sys.time()
elapsed <- function() as.numeric(difftime(Sys.time(), started, units = "secs"))
all_results <- list()
next_id <- 1L
while (elapsed() < budget_seconds && next_id <= budget_calls) {
  n <- as.integer(min(batch_size, budget_calls - next_id + 1))
  cases <- suppressWarnings(lapply(seq_len(n), function(k) {
    id <- next_id + k - 1L
    case <- make_case(routines[[(id - 1L) %% length(routines) + 1L]])
    case$id <- id
    case
  }))
  if (next_id == 1L && setting("SELFTEST", "0") == "1") {
    cases[[3]]$routine <- "selftest_crash"
    cases[[7]]$routine <- "selftest_hang"
  }
  next_id <- next_id + n
  all_results[[length(all_results) + 1L]] <- run_batch(cases)
}
results <- do.call(rbind, all_results)
unlink(work_dir, recursive = TRUE)

failed_outcomes <- c(failing_outcomes, "crash", "hang")
summary <- do.call(rbind, lapply(routines, function(r) {
  x <- results[results$routine == r, , drop = FALSE]
  n_fail <- sum(x$outcome %in% failed_outcomes)
  n_stub <- sum(x$outcome == "stub")
  data.frame(
    routine = r,
    status = if (n_fail) "failed" else if (n_stub > 0 || !nrow(x)) "skipped" else "passed",
    calls = nrow(x), ok = sum(x$outcome == "ok"), error = sum(x$outcome == "error"),
    failed = n_fail, stub = n_stub,
    slowest = if (nrow(x)) max(c(0, x$seconds), na.rm = TRUE) else 0,
    stringsAsFactors = FALSE)
}))
utils::write.table(summary, file.path(out_dir, "summary.tsv"), sep = "\t",
                   quote = FALSE, row.names = FALSE)

cat(sprintf("robustness: seed %d, %d calls in %.0f s\n", seed, nrow(results), elapsed()))
print(summary, row.names = FALSE)
if (verbose) {
  errs <- results[results$outcome == "error", , drop = FALSE]
  for (r in unique(errs$routine)) {
    tab <- sort(table(gsub("-?[0-9]+(\\.[0-9]+)?(e[+-]?[0-9]+)?", "#", errs$detail[errs$routine == r])), decreasing = TRUE)
    cat("\n", r, ": distinct error messages\n", sep = "")
    cat(sprintf("  %5d  %s\n", as.integer(tab), names(tab)), sep = "")
  }
}
if (length(slow_calls)) {
  cat(sprintf("\nCalls slower than %g s (a quarter of the time limit):\n", call_timeout / 4))
  cat(unlist(slow_calls), sep = "\n")
}
if (length(failures)) {
  f <- do.call(rbind, failures)
  cat("\nFailures:\n")
  cat(sprintf("  %s case %d: %s: %s\n    saved as %s\n", f$routine, f$id, f$outcome,
              f$detail, f$file), sep = "")
  quit(status = 1L)
}
