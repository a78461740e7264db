# Runs the battery of seeded calls (tools/crossbuild-battery.R) against
# several installed libraries of korvane and compares the results with
# identical(): one row per object, one column per build, the first build the
# reference. Exits with status 1 when any object differs from the reference.
#   Rscript tools/crossbuild.R [--out DIR] [--env VAR=value] LABEL=LIBRARY ...
# --env sets an environment variable for the next build's run only (e.g.
# GLIBC_TUNABLES to make the C library pick other routines). The saved
# results go to DIR/LABEL.rds (default: a temporary folder). Works for any
# two installs: other compiler settings (make crossbuild) or two commits.
args <- commandArgs(trailingOnly = TRUE)
out <- tempfile("crossbuild")
builds <- list()
env <- character()
i <- 1
while (i <= length(args)) {
  a <- args[i]
  if (a %in% c("--out", "--env")) {
    if (i == length(args)) stop(a, " needs a value", call. = FALSE)
    if (a == "--out") out <- args[i + 1] else env <- c(env, args[i + 1])
    i <- i + 2
    next
  }
  if (!grepl("^[A-Za-z0-9._-]+=", a)) stop("not LABEL=LIBRARY: ", a, call. = FALSE)
  builds[[length(builds) + 1]] <- list(label = sub("=.*", "", a), lib = sub("^[^=]*=", "", a), env = env)
  env <- character()
  i <- i + 1
}
if (length(builds) < 2) {
  stop("usage: Rscript tools/crossbuild.R [--out DIR] [--env VAR=value] LABEL=LIBRARY LABEL=LIBRARY ...",
       call. = FALSE)
}
suppressPackageStartupMessages(library(Matrix))
dir.create(out, showWarnings = FALSE, recursive = TRUE)
battery <- file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                     "crossbuild-battery.R")

results <- lapply(builds, function(b) {
  file <- file.path(out, paste0(b$label, ".rds"))
  cat(sprintf("== %s: %s%s\n", b$label, b$lib,
              if (length(b$env)) paste0(" (", paste(b$env, collapse = " "), ")") else ""))
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(battery), shQuote(b$lib),
                                                           shQuote(file)), env = b$env)
  if (status != 0) stop("the battery failed for ", b$label, call. = FALSE)
  readRDS(file)
})
names(results) <- vapply(builds, `[[`, "", "label")

# What an object is (the reference column) and how another differs from it.
is_mesh <- function(x) inherits(x, "korvane_mesh")
describe <- function(x) {
  if (inherits(x, "battery_error")) return(paste("error:", substr(x, 1, 30)))
  if (is_mesh(x)) return(sprintf("%d v, %d t", nrow(x$vertices), nrow(x$triangles)))
  if (is(x, "sparseMatrix")) return(sprintf("%d x %d, %d nz", nrow(x), ncol(x), length(x@x)))
  if (is.list(x)) return(sprintf("list of %d", length(x)))
  class(x)[1]
}
numbers <- function(x) {
  if (is(x, "sparseMatrix")) return(list(dim = c(dim(x), length(x@x)), x = x@x))
  if (is.numeric(x)) return(list(dim = length(x), x = as.vector(x)))
  NULL
}
difference <- function(ref, x) {
  if (identical(ref, x)) return("same")
  if (inherits(x, "battery_error") || inherits(ref, "battery_error")) return(describe(x))
  if (is_mesh(ref) && is_mesh(x)) {
    if (nrow(ref$vertices) != nrow(x$vertices) || nrow(ref$triangles) != nrow(x$triangles)) {
      return(describe(x))
    }
    if (!identical(ref$vertices, x$vertices)) {
      return(sprintf("max|dv| %.1e", max(abs(ref$vertices - x$vertices))))
    }
  }
  if (is.list(ref) && is.list(x) && identical(names(ref), names(x))) {
    for (n in names(ref)) {
      if (!identical(ref[[n]], x[[n]])) {
        a <- numbers(ref[[n]])
        b <- numbers(x[[n]])
        if (!is.null(a) && !is.null(b) && identical(a$dim, b$dim)) {
          return(sprintf("%s %.1e", n, max(abs(a$x - b$x) / pmax(abs(a$x), 1e-300))))
        }
        return(paste(n, "differs"))
      }
    }
  }
  a <- numbers(ref)
  b <- numbers(x)
  if (!is.null(a) && !is.null(b) && identical(a$dim, b$dim)) {
    return(sprintf("max rel %.1e", max(abs(a$x - b$x) / pmax(abs(a$x), 1e-300))))
  }
  "differs"
}


objects <- names(results[[1]])
for (r in results[-1]) objects <- union(objects, names(r))
table <- sapply(seq_along(results), function(k) {
  vapply(objects, function(o) {
    ref <- results[[1]][[o]]
    x <- results[[k]][[o]]
    if (is.null(x)) return("missing")
    if (k == 1) describe(x) else if (is.null(ref)) "missing in ref" else difference(ref, x)
  }, "")
})
table <- matrix(table, nrow = length(objects), dimnames = list(objects, names(results)))
cat("\n")
print(noquote(table), right = FALSE)
differs <- sum(table[, -1, drop = FALSE] != "same")
cat(sprintf("\n%d objects x %d builds compared with %s: %s\n", length(objects), length(results),
            names(results)[1], if (differs) paste(differs, "differ") else "all identical"))
if (differs) quit(status = 1)
