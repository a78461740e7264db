# Triplets (0-based, duplicates to be summed) to a dgCMatrix. The sorting and
# summing run in C++ (cpp_triplets_csc), in triplet order, so each entry is
# bit-identical to Matrix::sparseMatrix()'s sum of the same triplets. `x` may
# be a list of value vectors sharing i and j: then a list of matrices.
triplets_to_sparse <- function(i, j, x, nrow, ncol) {
  several <- is.list(x)
  values <- if (several) x else list(x)
  values <- lapply(values, as.double)
  res <- cpp_triplets_csc(as.integer(i), as.integer(j), values,
               as.integer(nrow), as.integer(ncol))
  out <- lapply(res$x, function(v) csc_matrix(res$p, res$i, v, nrow, ncol))
  if (several) out else out[[1]]
}

# A dgCMatrix from its slots, which the C++ side built valid: column starts
# p, rows i ascending within columns, values x. It starts from the class's
# prototype and sets the slots as the attributes they are: new() and `@<-`
# dispatch on methods that the first call of a session would compile.
csc_matrix <- function(p, i, x, nrow, ncol) {
  m <- methods::getClassDef("dgCMatrix", package = "Matrix")@prototype
  attr(m, "class") <- structure("dgCMatrix", package = "Matrix")
  attr(m, "Dim") <- c(as.integer(nrow), as.integer(ncol))
  attr(m, "p") <- p
  attr(m, "i") <- i
  attr(m, "x") <- x
  m
}

csc_from_slots <- function(slots, nrow, ncol = nrow) {
  csc_matrix(slots$p, slots$i, slots$x, nrow, ncol)
}
