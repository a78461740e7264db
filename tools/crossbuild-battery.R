# Runs the battery of seeded calls (inst/same-results/battery.R) against one
# installed library of korvane and saves its results (a named list, one
# element per object).
#   Rscript tools/crossbuild-battery.R LIBRARY OUT.rds
# tools/crossbuild.R runs it for several libraries and compares the results.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript tools/crossbuild-battery.R LIBRARY OUT.rds", call. = FALSE)
lib <- normalizePath(args[1], mustWork = TRUE)
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(korvane, lib.loc = lib))
if (!startsWith(normalizePath(find.package("korvane")), lib)) stop("korvane was not loaded from ", lib)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "..", "inst", "same-results", "battery.R"))
saveRDS(battery(), args[2])
