# The planar triangle locator (neighbour table, start grid, walk), seen
# through the planar projection routine, against a literal R version of the
# whole algorithm with its brute-force searches.

# random points (some outside), vertices, side midpoints, centroids
probe_locations <- function(m, n) {
  sides <- (m$v[m$t[, 1], , drop = FALSE] + m$v[m$t[, 2], , drop = FALSE]) / 2
  r <- apply(m$v, 2, range)
  spread <- r[2, ] - r[1, ]
  random <- cbind(runif(n, r[1, 1] - spread[1] / 4, r[2, 1] + spread[1] / 4),
                  runif(n, r[1, 2] - spread[2] / 4, r[2, 2] + spread[2] / 4))
  loc <- rbind(random, m$v, sides, centroids(m))
  loc[sample.int(nrow(loc)), , drop = FALSE]
}

# the centres of the start grid's cells: the triangle a cell holds takes
# its centre more often than not, so these show what the grid holds
cell_centres <- function(m) {
  g <- min(max(trunc(sqrt(nrow(m$t))), 1), 1000)
  lo <- apply(m$v, 2, min) - 1e-10
  size <- ((apply(m$v, 2, max) + 1e-10) - lo) / g
  cbind(rep((0:(g - 1) + 0.5) * size[1] + lo[1], g),
        rep((0:(g - 1) + 0.5) * size[2] + lo[2], each = g))
}

expect_same_as_reference <- function(loc, m, label) {
  expect_identical(cpp_projection_matrix(loc, m$v, m$t), reference_projection(loc, m$v, m$t),
                   label = label)
}

test_that("a point on the shared side is taken by the triangle the walk starts in", {
  # the second triangle lists its corners from (1,1), so the order of the
  # triplets tells which triangle took the point
  tris <- rbind(c(1L, 2L, 3L), c(3L, 4L, 1L))
  diagonal <- c(0.5, 0.5)
  from_first <- cpp_projection_matrix(rbind(c(0.9, 0.1), diagonal), unit_square, tris)
  from_second <- cpp_projection_matrix(rbind(c(0.1, 0.9), diagonal), unit_square, tris)
  expect_identical(from_first$j[from_first$i == 1], c(0L, 2L))
  expect_identical(from_second$j[from_second$i == 1], c(2L, 0L))
  # a location that falls back to a vertex leaves the hint where it was
  via_outside <- cpp_projection_matrix(rbind(c(0.1, 0.9), c(5, 5), diagonal), unit_square, tris)
  expect_identical(via_outside$j[via_outside$i == 2], c(2L, 0L))
})

test_that("a walk that leaves a non-convex mesh still finds the triangle holding the location", {
  verts <- rbind(c(0, 0), c(1, 0), c(0, 1), c(5, -0.2), c(-0.2, 5))
  tris <- rbind(c(1L, 2L, 4L), c(1L, 2L, 3L), c(1L, 3L, 5L))
  # (0.05, 0.9) lies in triangle 2; walks from triangle 1 leave the mesh
  res <- cpp_projection_matrix(rbind(c(0.05, 0.9)), verts, tris)
  expect_identical(res$j, c(0L, 1L, 2L))
  expect_equal(res$x, c(0.05, 0.05, 0.9))
  # outside every triangle: the nearest vertex
  expect_identical(cpp_projection_matrix(rbind(c(-1, -1)), verts, tris)$j, 0L)
})

test_that("of three triangles on one side, the first two are neighbours", {
  # triangles 2 and 3 both lie below side 1-2 and overlap; walking down from
  # triangle 1 must cross into triangle 2, its partner by row order
  verts <- rbind(c(0, 0), c(1, 0), c(0.5, 1), c(0.5, -1), c(0.5, -3))
  tris <- rbind(c(1L, 2L, 3L), c(1L, 2L, 4L), c(2L, 1L, 5L))
  loc <- rbind(c(0.5, 0.5), c(0.5, -0.5), c(0.5, -2))
  res <- cpp_projection_matrix(loc, verts, tris)
  expect_identical(res$j[res$i == 1], c(0L, 1L, 3L))
  expect_identical(res$j[res$i == 2], c(1L, 0L, 4L))
  expect_same_as_reference(loc, list(v = verts, t = tris), "three on a side")
})

test_that("the walk leaves each triangle by the side its rule picks", {
  cases <- list(
    # the walk starts in the flat triangle 1, which holds the point; it must
    # leave by its slot 1 (side 1-3) into triangle 2: degenerate triangles
    # are walked through and never returned
    list(name = "flat start",
         verts = rbind(c(0, 0), c(1, 0), c(2, 0), c(1, 1)),
         tris = rbind(c(2L, 1L, 3L), c(1L, 3L, 4L)),
         loc = c(0.5, 0), j = c(0L, 2L), x = c(0.75, 0.25), expect_x = expect_equal),
    # from triangle 1 the point (0.5, 2) has lA = lB = -0.5; leaving by side
    # B-C (opposite A) leads round the right to triangle 4, which lists C
    # before F, while side C-A would lead to triangle 5, which lists F first
    list(name = "A and B equally negative",
         verts = rbind(c(0, 0), c(1, 0), c(0.5, 1), c(1.5, 1), c(-0.5, 1), c(0.5, 3)),
         tris = rbind(c(1L, 2L, 3L), c(2L, 4L, 3L), c(1L, 3L, 5L), c(3L, 4L, 6L), c(6L, 3L, 5L)),
         loc = c(0.5, 2), j = c(2L, 5L), x = c(0.5, 0.5), expect_x = expect_identical)
  )
  for (case in cases) {
    res <- cpp_projection_matrix(rbind(case$loc), case$verts, case$tris)
    expect_identical(res$j, case$j, label = case$name)
    case$expect_x(res$x, case$x, label = case$name)
  }
})

# Reference comparisons --------------------------------------------------

test_that("the locator agrees with the literal reference on varied meshes", {
  set.seed(42)
  delaunay <- delaunay_mesh(150)
  holes <- delaunay
  holes$t <- holes$t[sample.int(nrow(holes$t), round(0.6 * nrow(holes$t))), ]
  lattice <- lattice_mesh(6, 4)
  # duplicated rows with rotated corners, a flat triangle and a repeated vertex
  stacked <- lattice
  stacked$t <- rbind(stacked$t, stacked$t[c(3, 8, 8), c(2, 3, 1)],
                     c(1L, 2L, 3L), c(9L, 9L, 10L))
  # most triangles crowded into one corner: the grid is nearly all empty cells
  crowded <- delaunay_mesh(80)
  crowded$v <- crowded$v^4
  cases <- list(
    delaunay = delaunay, holes = holes, lattice = lattice, stacked = stacked,
    crowded = crowded, shattered = shattered_mesh(9, 6), sparse = sparse_mesh(200),
    soup3 = soup_mesh(3, 0.3), soup4 = soup_mesh(4, 0.3),
    soup99 = soup_mesh(99), soup100 = soup_mesh(100),
    # overlapping triangles: a cell's centre mostly lies in the triangle the
    # cell holds, and which one that is shows in the triplets
    overlap = soup_mesh(400, 0.08)
  )
  for (name in names(cases)) {
    m <- cases[[name]]
    loc <- rbind(probe_locations(m, 150), cell_centres(m))
    expect_same_as_reference(loc[sample.int(nrow(loc)), ], m, name)
  }
})

test_that("ties go to the lowest index in the grid and the vertex fallback", {
  set.seed(7)
  # 35 small isolated triangles with dyadic corners, each listed three times
  # with rotated corners at random rows: equal centroids for the grid's
  # search, and the order of the triplets shows which row a cell held.
  # Every vertex appears twice, at random rows, for the vertex fallback.
  centre <- as.matrix(expand.grid((1:7) / 8, (1:5) / 8))
  corner <- rbind(c(-3, -3), c(3, -3), c(0, 3)) / 64
  v <- centre[rep(1:35, each = 3), ] + corner[rep(1:3, 35), ]
  tris <- matrix(1:105, ncol = 3, byrow = TRUE)
  tris <- rbind(tris, tris[, c(2, 3, 1)], tris[, c(3, 1, 2)])[sample.int(105), ]
  copies <- sample.int(210)
  verts <- rbind(v, v)[order(copies), ]
  tris[] <- pmin(copies[tris], copies[tris + 105L])
  m <- list(v = unname(verts), t = tris)
  inside <- centroids(m)[rep(1:105, 4), ] + runif(840, -1.5, 1.5) / 64
  # midpoints between corners of neighbouring triangles: equal distances to
  # different vertices
  between <- (v[1:102, ] + v[4:105, ]) / 2
  loc <- rbind(inside, between, cbind(runif(200, 0, 1), runif(200, 0, 0.8)))
  expect_same_as_reference(loc[sample.int(nrow(loc)), ], m, "ties")
  # a lattice with its vertices at random rows; points outside it, each
  # equally near two distinct vertices (or four, at the corners' diagonals)
  lattice <- lattice_mesh(8, 5)
  perm <- sample.int(nrow(lattice$v))
  lattice$v[perm, ] <- lattice$v
  lattice$t[] <- perm[lattice$t]
  edge <- seq(-0.5, 8.5, by = 0.5)
  outside <- rbind(cbind(edge, -1.5), cbind(edge, 6.5), cbind(-2, seq(-0.5, 5.5, 0.5)),
                   cbind(9.5, seq(-0.5, 5.5, 0.5)), c(-1, -1), c(9, 6))
  expect_same_as_reference(outside[sample.int(nrow(outside)), ], lattice, "lattice ties")
})

test_that("each grid cell holds the triangle whose centroid is nearest its centre", {
  # Large isolated triangles, each taking every point within 0.07 of its
  # centroid, and a lone triangle S off to the side. Every probe at a cell
  # centre follows a point in S, so its first walk (from S) fails and the
  # second starts from the triangle its cell holds: the triplets name it.
  probe_grid <- function(centre) {
    n <- nrow(centre)
    shape <- rbind(c(-0.13, -0.075), c(0.13, -0.075), c(0, 0.15))
    v <- centre[rep(seq_len(n), each = 3), ] + shape[rep(1:3, n), ]
    m <- list(v = rbind(v, c(1.2, 1.2), c(1.3, 1.2), c(1.2, 1.3)),
              t = matrix(seq_len(3 * n + 3), ncol = 3, byrow = TRUE))
    probes <- cell_centres(m)
    probes <- probes[probes[, 1] < 1 & probes[, 2] < 1, ]
    loc <- matrix(c(1.22, 1.22), 2 * nrow(probes), 2, byrow = TRUE)
    loc[2 * seq_len(nrow(probes)), ] <- probes
    res <- cpp_projection_matrix(loc, m$v, m$t)
    found <- tabulate(res$i + 1, nrow(loc)) == 3
    expect_gt(mean(found[2 * seq_len(nrow(probes))]), 0.9)
    expect_same_as_reference(loc, m, "grid probes")
  }
  set.seed(21)
  probe_grid(matrix(runif(2 * 2500), ncol = 2))
  # centroids on a coarse dyadic lattice, each used by three triangles at
  # random rows: exact ties, both equal and mirrored
  lattice <- as.matrix(expand.grid(0:15, 0:15)) / 16
  probe_grid(lattice[sample(rep(seq_len(nrow(lattice)), 3)), ])
})

test_that("NaN and infinite coordinates follow the comparisons, without a crash", {
  set.seed(3)
  m <- delaunay_mesh(60)
  loc <- rbind(probe_locations(m, 40),
               c(NaN, 0.5), c(0.5, NA), c(Inf, 0.5), c(-Inf, -Inf), c(1e300, -1e300))
  expect_same_as_reference(loc[sample.int(nrow(loc)), ], m, "odd locations")
  first_nan <- m
  first_nan$v[1, ] <- NaN
  later_nan <- m
  later_nan$v[nrow(m$v), 2] <- NaN
  for (mesh in list(first_nan, later_nan)) {
    expect_same_as_reference(loc, mesh, "NaN vertex")
  }
})

test_that("a triangle whose coordinates are NaN at a location never takes it", {
  # huge coordinates make some barycentric coordinates NaN; the exact search
  # must test all three, as the walk does, or the location gets no weight
  v <- cbind(c(2.62745016021654e+199, 6.27759111579508e+199, 5.48011312028393e+199),
             c(0.253456559032202, 4.0573779749684e-201, 1e+308))
  tris <- rbind(c(1L, 2L, 3L), c(2L, 3L, 1L), c(3L, 1L, 2L), c(1L, 3L, 2L), c(1L, 1L, 2L))
  loc <- rbind(v[1, ], c(2.62745016021654e+199, 0.253456559032202), c(6e199, 1))
  res <- cpp_projection_matrix(loc, v, tris)
  expect_identical(tabulate(res$i + 1L, 3L) >= 1L, rep(TRUE, 3))
  expect_equal(as.vector(tapply(res$x, res$i, sum)), rep(1, 3))
  expect_same_as_reference(loc, list(v = v, t = tris), "NaN coordinates")
})
