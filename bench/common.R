# Sourced by the benchmarks (run from the top of the tree): the package's
# routine functions (R/native.R), the tests' fixtures, the Python peers'
# runner, the size setting and the machine load.
suppressPackageStartupMessages(library(korvane))
for (routine in ls(asNamespace("korvane"), pattern = "^cpp_")) {
  assign(routine, get(routine, envir = asNamespace("korvane")))
}
source("tests/testthat/helper-meshes.R")

# KORVANE_BENCH_SIZE=small runs a benchmark at a size that only shows it works.
small <- Sys.getenv("KORVANE_BENCH_SIZE", "full") == "small"
at_size <- function(full, small_value) if (small) small_value else full

load_now <- function() trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))

# R's LD_LIBRARY_PATH can make python3 load the system's libpython, with
# another module path: run it without.
python <- function(args, ...) system2("env", c("-u", "LD_LIBRARY_PATH", "python3", args), ...)
python_ready <- function(modules) {
  ok <- function() python(c("-c", shQuote(paste("import", modules))),
                          stdout = FALSE, stderr = FALSE) == 0
  if (!ok()) python(c("-m", "pip", "install", "--quiet", "numpy", "scipy", "matplotlib",
                      "scikit-fem"))
  ok()
}
# A peer script's last line is "<name> <seconds>".
peer_seconds <- function(script_args) {
  res <- python(script_args, stdout = TRUE)
  as.numeric(sub("^\\S+ ", "", res[length(res)]))
}
