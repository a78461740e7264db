# Triplets (0-based, duplicates to be summed) to a dgCMatrix.
triplets_to_sparse <- function(i, j, x, nrow, ncol) {
  Matrix::sparseMatrix(i = i + 1L, j = j + 1L, x = x, dims = c(nrow, ncol), repr = "C")
}
