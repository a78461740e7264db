# The native Kronecker products of compressed columns: the full product and
# the row-wise product, against Matrix, and their argument checks.

csc_slots <- function(m) {
  m <- methods::as(m, "CsparseMatrix")
  list(p = m@p, i = m@i, x = m@x)
}

random_sparse <- function(nrow, ncol, density, seed) {
  set.seed(seed)
  Matrix::rsparsematrix(nrow, ncol, density)
}

test_that("the Kronecker product matches Matrix's, rectangular and empty ones included", {
  cases <- list(
    list(a = random_sparse(3, 4, 0.5, 1), b = random_sparse(5, 2, 0.4, 2)),
    list(a = random_sparse(4, 4, 0.3, 3), b = random_sparse(6, 6, 0.3, 4)),
    list(a = random_sparse(2, 3, 0.5, 5), b = Matrix::Matrix(0, 3, 2, sparse = TRUE)),
    list(a = random_sparse(1, 1, 1, 6), b = random_sparse(0, 3, 0.5, 7))
  )
  for (case in cases) {
    res <- cpp_kronecker_csc(csc_slots(case$a), csc_slots(case$b), dim(case$a), dim(case$b))
    ref <- methods::as(Matrix::kronecker(case$a, case$b), "CsparseMatrix")
    expect_identical(res$p, ref@p)
    expect_identical(res$i, ref@i)
    expect_identical(res$x, ref@x)
  }
})

test_that("the row-wise product holds A[r, ] (x) B[r, ] in each row, rows ascending", {
  # A is given row by row (its transpose's columns); narrow rows (at most four
  # entries) and wide ones take different paths
  set.seed(10)
  narrow <- Matrix::sparseMatrix(i = rep(1:30, 2), j = c(sample(1:3, 30, TRUE), sample(4:6, 30, TRUE)),
                                 x = rnorm(60), dims = c(30, 6))
  for (a in list(narrow, random_sparse(30, 6, 0.9, 8))) {
    b <- random_sparse(30, 7, 0.3, 9)
    res <- cpp_row_kronecker_csc(csc_slots(Matrix::t(a)), csc_slots(b), 30L, 6L, 7L)
    got <- Matrix::sparseMatrix(p = res$p, i = res$i, x = res$x, index1 = FALSE, dims = c(30, 42))
    for (r in 1:30) {
      expect_equal(as.vector(got[r, ]), as.vector(kronecker(as.matrix(a[r, , drop = FALSE]),
                                                            as.matrix(b[r, , drop = FALSE]))))
    }
    for (c in seq_len(42)) {
      rows <- res$i[seq(res$p[c] + 1, length.out = res$p[c + 1] - res$p[c])]
      expect_false(is.unsorted(rows, strictly = TRUE))
    }
    expect_equal(length(res$x), sum(Matrix::rowSums(a != 0) * Matrix::rowSums(b != 0)))
  }
  # many more rows than entries
  a <- Matrix::sparseMatrix(i = c(3, 900000), j = c(1, 2), x = c(2, 3), dims = c(1e6, 2))
  b <- Matrix::sparseMatrix(i = c(3, 5, 900000), j = c(1, 1, 2), x = c(5, 7, 11), dims = c(1e6, 2))
  res <- cpp_row_kronecker_csc(csc_slots(Matrix::t(a)), csc_slots(b), 1000000L, 2L, 2L)
  expect_equal(res, list(p = c(0L, 1L, 1L, 1L, 2L), i = c(2L, 899999L), x = c(10, 33)))
})

test_that("bad slots and sizes stop before anything is read or allocated", {
  ok <- list(p = c(0L, 1L, 2L), i = c(0L, 1L), x = c(1, 1)) # the 2 x 2 identity
  cases <- list(
    list(quote(cpp_kronecker_csc(list(ok$p, ok$i), ok, c(2L, 2L), c(2L, 2L))),
         "a must be a list of p, i and x"),
    list(quote(cpp_kronecker_csc(ok, list(ok$p, ok$i, 1:2), c(2L, 2L), c(2L, 2L))),
         "b must hold integer p and i and double x"),
    list(quote(cpp_kronecker_csc(ok, ok, c(2L, 3L), c(2L, 2L))), "a$p must hold 4 column starts from 0"),
    list(quote(cpp_kronecker_csc(ok, ok, c(1L, 2L), c(2L, 2L))), "a$i[2] holds row 1; rows must lie in 0..0"),
    list(quote(cpp_kronecker_csc(ok, ok, 2L, c(2L, 2L))), "a_dim and b_dim must each hold a row and a column count"),
    list(quote(cpp_kronecker_csc(ok, ok, c(NA, 2L), c(2L, 2L))), "a_dim[1] must be a count"),
    list(quote(cpp_kronecker_csc(list(p = integer(50001), i = integer(), x = double()),
                                 list(p = integer(50001), i = integer(), x = double()),
                                 c(1L, 50000L), c(1L, 50000L))),
         "the product would have more than 2147483647 columns, more than a sparse matrix can hold"),
    list(quote(cpp_row_kronecker_csc(ok, ok, 1L, 2L, 2L)), "a$p must hold 2 column starts from 0"),
    list(quote(cpp_row_kronecker_csc(ok, ok, 2L, 1L, 2L)), "a$i[2] holds row 1; rows must lie in 0..0"),
    list(quote(cpp_row_kronecker_csc(ok, ok, 2L, -1L, 2L)), "a_ncol must be a count"),
    list(quote(cpp_row_kronecker_csc(ok, list(p = c(0L, 1L, 3L), i = c(0L, 1L), x = c(1, 1)), 2L, 2L, 2L)),
         "b$p counts 3 entries, more than $i or $x holds")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
