#' korvane: triangle meshes and finite-element matrices for spatial statistics
#'
#' Builds constrained Delaunay triangulations with optional quality
#' refinement, assembles finite-element mass and stiffness matrices and
#' builds projection matrices, all returned as sparse matrices from the
#' 'Matrix' package.
#'
#' @keywords internal
#' @useDynLib korvane, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom RcppParallel RcppParallelLibs
#' @importClassesFrom Matrix dgCMatrix
#' @importFrom Matrix sparseMatrix
"_PACKAGE"

# ggplot2's pronoun for the columns of a layer's data (R/ggplot.R)
utils::globalVariables(".data")
