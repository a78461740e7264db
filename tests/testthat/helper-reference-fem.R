# What assembled triplets mean, computed the plain way: the oracles the
# assembly routines' results are compared against.

# The n x n matrix that a family of 0-based triplets describes, duplicates
# summed one by one in triplet order.
summed_matrix <- function(i, j, x, n) {
  m <- matrix(0, n, n)
  for (k in seq_along(x)) m[i[k] + 1, j[k] + 1] <- m[i[k] + 1, j[k] + 1] + x[k]
  m
}
mass_matrix <- function(r) summed_matrix(r$C_i, r$C_j, r$C_x, r$n)
stiffness_matrix <- function(r) summed_matrix(r$G_i, r$G_j, r$G_x, r$n)

# The same sum as Matrix builds it (a dgCMatrix): compressed columns must
# equal it bit for bit.
sparse_sum <- function(i, j, x, n) {
  Matrix::sparseMatrix(i = i + 1L, j = j + 1L, x = x, dims = c(n, n), repr = "C")
}

# Triplets as a data frame sorted by (i, j, x): equal frames mean equal multisets.
sorted_triplets <- function(i, j, x) {
  d <- data.frame(i = i, j = j, x = x)
  d <- d[order(d$i, d$j, d$x), ]
  rownames(d) <- NULL
  d
}
