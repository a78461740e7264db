# Does korvane give the same results, bit for bit, on this machine as on the
# machines where this is checked for every release? Runs the battery of
# seeded meshes and matrices (battery.R, this folder) with the installed
# korvane and compares a digest of each object with the stored ones
# (digests.tsv, written by the default build: GCC on x86-64 Linux). Takes
# about half a minute.
#   in R:    source(system.file("same-results", "check.R", package = "korvane"))
#   shell:   Rscript "$(Rscript -e 'cat(system.file("same-results", "check.R", package = "korvane"))')"
#            (exit status 1 when an object differs)
#   Rscript check.R --write FILE   writes this build's digests to FILE instead
# Objects marked "sf" in digests.tsv are made from sf's North Carolina map,
# projected by PROJ: a different PROJ may change them, so they are shown but
# do not count as differences; nor do those marked "BLAS" (variances and draws
# of a Gaussian field, from a sparse Cholesky factor computed with the BLAS R
# uses, which another BLAS may round differently). The random number generator's state is
# restored afterwards.
local({
  suppressPackageStartupMessages(library(korvane))
  dir <- system.file("same-results", package = "korvane")
  source(file.path(dir, "battery.R"), local = TRUE)

  # The object's numbers, integers, strings and names, without class or
  # other attributes (a sparse matrix as its slots), in R's XDR serialization
  # after its header (which names the R version that wrote it).
  canonical <- function(x) {
    if (isS4(x)) {
      slots <- intersect(c("Dim", "i", "p", "j", "x", "uplo", "diag"), methods::slotNames(x))
      return(lapply(stats::setNames(nm = slots), function(s) methods::slot(x, s)))
    }
    if (is.list(x)) return(stats::setNames(lapply(unclass(x), canonical), names(x)))
    if (is.atomic(x)) {
      y <- as.vector(x)
      if (!is.null(dim(x))) dim(y) <- dim(x)
      names(y) <- names(x)
      return(y)
    }
    NULL
  }
  digest <- function(x) {
    bytes <- serialize(canonical(x), NULL, xdr = TRUE, version = 2)
    file <- tempfile()
    on.exit(unlink(file))
    writeBin(bytes[-(1:14)], file)
    unname(tools::md5sum(file))
  }

  args <- commandArgs(trailingOnly = TRUE)
  write_to <- if (length(args) == 2 && args[1] == "--write") args[2] else NULL
  if (exists(".Random.seed", envir = globalenv())) {
    seed <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", seed, envir = globalenv()))
  } else {
    on.exit(rm(list = ".Random.seed", envir = globalenv()))
  }
  cat("korvane", format(utils::packageVersion("korvane")), "on", R.version$platform, "\n")
  results <- battery(verbose = FALSE)
  mine <- data.frame(object = names(results), md5 = vapply(results, digest, ""),
                     depends = ifelse(grepl("NC", names(results)), "sf",
                                      ifelse(grepl("^gmrf", names(results)), "BLAS", "")),
                     stringsAsFactors = FALSE)
  if (!is.null(write_to)) {
    utils::write.table(mine, write_to, sep = "\t", quote = FALSE, row.names = FALSE)
    cat("wrote", nrow(mine), "digests to", write_to, "\n")
    return(invisible(mine))
  }
  stored <- utils::read.delim(file.path(dir, "digests.tsv"), stringsAsFactors = FALSE,
                              colClasses = "character")
  both <- merge(stored, mine[c("object", "md5")], by = "object", all = TRUE,
                suffixes = c(".stored", ".here"), sort = FALSE)
  both$depends[is.na(both$depends)] <- ""
  both$result <- ifelse(is.na(both$md5.here), "not made here",
                 ifelse(is.na(both$md5.stored), "not stored",
                 ifelse(both$md5.here == both$md5.stored, "same",
                 ifelse(both$depends == "sf", "differs (sf/PROJ input)",
                 ifelse(both$depends == "BLAS", "differs (BLAS)", "DIFFERS")))))
  print(both[c("object", "result")], row.names = FALSE, right = FALSE)
  bad <- sum(both$result %in% c("DIFFERS", "not made here"))
  cat(sprintf("\n%d objects: %s\n", nrow(both),
              if (bad) paste(bad, "differ from the stored results") else "the same results as stored"))
  run_by_rscript <- any(grepl("^--file=.*check\\.R$", commandArgs()))
  if (bad && run_by_rscript) quit(status = 1)
  invisible(both)
})
