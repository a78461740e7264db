# What the mesher refuses or warns about before refining, what merging close
# points may do to rings and data, and the mesh's own account of it.

square <- function(x0, y0, side, ny = side) cbind(x0 + c(0, side, side, 0), y0 + c(0, 0, ny, ny))

test_that("bounds that cannot fit in memory stop before refining, naming what to change", {
  sq <- square(0, 0, 1e5)
  lonlat <- square(5, 60, 1)
  cases <- list(
    list(quote(mesh_polygon(sq, max_edge = 1)), "raise `max_edge` (or `max_area`)"),
    list(quote(mesh_polygon(sq, max_area = 0.5)), "raise `max_edge` (or `max_area`)"),
    list(quote(mesh_points(sq, max_edge = 1)), "raise `max_edge` (or `max_area`)"),
    list(quote(mesh_polygon(sq, max_edge = 1000, max_vertices = 5000)), "more than `max_vertices` = 5,000"),
    # a units slip: an extension of 1e5 degrees around a one-degree square
    list(quote(suppressWarnings(mesh_polygon(lonlat, max_edge = 0.1, offset = 1e5))),
         "most of them in the outer extension: raise its `max_edge` (second value) or lower `offset`")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = conditionMessage)
    expect_match(err, case[[2]], fixed = TRUE, label = deparse(case[[1]]))
    expect_match(err, "about [0-9,]+ vertices, needing about [0-9,.]+ [GM]B of memory")
    expect_match(err, "raise `max_vertices`", fixed = TRUE)
  }
  # the same bounds pass with the limit raised explicitly (the estimate is
  # checked, nothing is built for a bound that passes it)
  m <- mesh_polygon(sq, max_edge = 1000, max_vertices = 1e5)
  expect_gt(nrow(m$vertices), 5000)
  expect_lt(nrow(m$vertices), 1e5)
  # the default budget is the vertex limit less the input points
  expect_identical(m$bounds$max_steiner, 1e5 - 4)
  expect_identical(mesh_polygon(sq)$bounds$max_steiner, 1e6 - 4)
})

test_that("an estimate beyond the machine's memory stops up front, whatever max_vertices allows", {
  sq <- square(0, 0, 6e5, 4e5)
  err <- tryCatch(mesh_polygon(sq, max_edge = 1, max_vertices = 1e12), error = conditionMessage)
  expect_match(err, "about 720,000,000,000 vertices, needing about [0-9,]+ GB of memory, more than this machine's [0-9,.]+ [GM]B, whatever `max_vertices` allows")
  expect_gt(korvane:::machine_memory(), 2^20)
})

test_that("native messages keep a leading name's case, and name the user's ring for a coordinate's magnitude", {
  sq <- square(0, 0, 10, 4)
  cases <- list(
    list(quote(mesh_polygon(square(0, 0, 1), min_angle = 40)), "^`min_angle` must lie between 0 and 33 degrees"),
    list(quote(mesh_polygon(sq, barrier = square(0.2, 0.2, 0.4) * 1e300, max_edge = 1)),
         "^`boundary` row 3 has a coordinate of magnitude 4, too small beside the magnitude 6e\\+299 in `barrier` row 2")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
  expect_identical(korvane:::as_sentence("std::bad_alloc"),
                   "The mesher ran out of memory (std::bad_alloc): relax the bounds or lower `max_vertices`.")
  expect_identical(korvane:::as_sentence("max_edge is odd"), "`max_edge` is odd.")
  expect_identical(korvane:::as_sentence("a ring is odd"), "A ring is odd.")
})

test_that("the size guard's areas: holes come off the region, lines and orientation do not count", {
  # areas come in squares of a power-of-two unit
  in_square_units <- function(a) c(a) * attr(a, "unit")^2
  clockwise <- function(xy) xy[nrow(xy):1, ]
  pieces <- list(piece("b", "boundary", square(0, 0, 10)), piece("island", "boundary", clockwise(square(20, 0, 2))),
                 piece("h", "hole", clockwise(square(4, 4, 2))), piece("l", "line", cbind(c(1, 9, 9), c(1, 1, 9))),
                 piece("offset", "extension", square(-5, -5, 30, 20)))
  expect_identical(in_square_units(region_areas(mesher_input(bind_tables(pieces), NULL))),
                   c(region = 100, extension = 496))
  # the same rings through mesh_points' input (rings drawn through given points)
  pts <- square(0, 0, 10)
  rings <- list(c(piece("hull", "boundary", pts), list(rows = 1:4)), piece("offset", "extension", square(-5, -5, 20)))
  expect_identical(in_square_units(region_areas(points_input(pts, rings, cbind(1, 3)))),
                   c(region = 100, extension = 300))
})

test_that("the size estimate is close to the meshes the bounds give", {
  cases <- list(
    list(square(0, 0, 1), max_edge = 0.02, offset = NULL),
    list(square(0, 0, 1, 0.1), max_edge = 0.01, offset = NULL),
    list(square(0, 0, 1), max_edge = c(0.05, 0.2), offset = 1)
  )
  for (case in cases) {
    m <- mesh_polygon(case[[1]], max_edge = case$max_edge, offset = case$offset)
    ring <- if (!is.null(case$offset))
      extension_pieces(piece("b", "boundary", case[[1]]), case$offset, "hull", m$bounds$max_edge[2])
    area <- region_areas(mesher_input(bind_tables(list(piece("b", "boundary", case[[1]]), ring)), NULL))
    estimate <- estimate_vertices(area, m$bounds)
    expect_gt(estimate / nrow(m$vertices), 0.6)
    expect_lt(estimate / nrow(m$vertices), 1.6)
  }
})

test_that("sizes far beyond 360 on coordinates in degree ranges get a warning", {
  lonlat <- square(5, 60, 1)
  cases <- list(
    list(quote(mesh_polygon(lonlat, max_edge = 5000)), "`max_edge` = 5000 is far larger than 360"),
    list(quote(mesh_polygon(lonlat, max_edge = 0.2, offset = 2e4, max_vertices = 1e9)),
         "`offset` = 20000 is far larger than 360"),
    list(quote(mesh_points(lonlat, max_edge = c(0.5, 5000))), "`max_edge` = 5000 is far larger"),
    list(quote(mesh_polygon(lonlat, max_edge = 0.2)), NA),
    list(quote(mesh_polygon(lonlat * 1e4, max_edge = 5000)), NA)
  )
  for (case in cases) {
    w <- collect_warnings(tryCatch(eval(case[[1]]), error = function(e) NULL))$warnings
    if (is.na(case[[2]])) {
      expect_false(any(grepl("degrees", w)), label = deparse(case[[1]]))
    } else {
      expect_true(any(grepl(case[[2]], w, fixed = TRUE)), label = deparse(case[[1]]))
      expect_true(any(grepl("sf::st_transform()", w, fixed = TRUE)))
    }
  }
})

test_that("rings that merging collapses are dropped with a warning, or stop the call when none is left", {
  big <- square(0, 0, 10)
  sliver <- cbind(c(20, 25, 30, 30, 25, 20), c(0, 0, 0, 0.01, 0.01, 0.01)) # thinner than the cutoff
  thin_hole <- square(2, 2, 5, 0.01)
  cases <- list(
    list(quote(mesh_polygon(list(big, sliver), max_edge = 2, cutoff = 0.1)), "`boundary[[2]]` (area 0.1)", 100),
    list(quote(mesh_polygon(big, holes = thin_hole, max_edge = 2, cutoff = 0.1)), "`holes[[1]]` (area 0.05)", 100),
    list(quote(mesh_polygon(list(big, sliver, sliver + 30), max_edge = 2, cutoff = 0.1)),
         "collapses 2 rings, left out of the mesh: `boundary[[2]]` (area 0.1), `boundary[[3]]` (area 0.1)", 100)
  )
  for (case in cases) {
    res <- collect_warnings(eval(case[[1]]))
    expect_length(res$warnings, 1)
    expect_match(res$warnings, "Merging points closer than `cutoff` = 0.1 collapses", fixed = TRUE)
    expect_match(res$warnings, case[[2]], fixed = TRUE)
    expect_equal(mesh_area(res$value), case[[3]], tolerance = 1e-9)
  }
  expect_error(mesh_polygon(sliver, cutoff = 0.1),
               "Merging points closer than `cutoff` = 0.1 collapses every boundary ring, so nothing is left to mesh: `boundary` (area 0.1). Lower `cutoff`.",
               fixed = TRUE)
  expect_error(mesh_polygon(cbind(c(0, 0.01, 0, 0.01), c(0, 0, 0.01, 0.01)), cutoff = 1),
               "`cutoff` = 1 leaves fewer than 3 distinct points; lower `cutoff`.", fixed = TRUE)
  # around data, merging the points into one leaves nothing to mesh either
  expect_error(mesh_points(cbind(c(0, 0.01, 0, 0.01), c(0, 0, 0.01, 0.01)), cutoff = 1),
               "`cutoff` = 1 leaves fewer than 3 distinct points; lower `cutoff`.", fixed = TRUE)
  expect_error(mesh_points(cbind(c(0, 1, 2, 1.001), c(0, 0, 0, 1e-3)), cutoff = 0.01),
               "keeps all lie on one line; lower `cutoff`.", fixed = TRUE)
})

test_that("a cutoff on a real coastline closes what it squeezes and adds neither vertices nor slivers", {
  # land of the Norwegian coast (UTM 33N metres) as barrier in a box of sea: one ring of 29 points
  # whose inlet merging squeezes shut, and a 40 km window of 5 polygons where merging made a ring
  # cross itself
  shoelace <- function(p) {
    q <- p[c(2:nrow(p), 1), ]
    abs(sum(p[, 1] * q[, 2] - q[, 1] * p[, 2])) / 2
  }
  land <- as.matrix(utils::read.csv(test_path("fixtures", "pile_fixture.csv")))
  w <- utils::read.csv(test_path("fixtures", "coast_window40.csv"))
  window <- lapply(split(w[, c("x", "y")], w$polygon), function(q) as.matrix(q[-nrow(q), ]))
  box <- function(x0, y0, dx, dy) cbind(x0 + c(0, dx, dx, 0), y0 + c(0, 0, dy, dy))
  cases <- list(
    list(box = box(-2700, 6609000, 6000, 6000), barrier = land, max_edge = 2000,
         said = "closes parts narrower than the cutoff in 1 ring: `barrier` ("),
    list(box = box(-19700, 6592000, 40000, 40000), barrier = window, max_edge = 10000,
         said = "collapses 1 ring, left out of the mesh: `barrier[[4]]` (area")
  )
  for (case in cases) {
    plain <- mesh_polygon(case$box, barrier = case$barrier, max_edge = case$max_edge, min_angle = 25)
    land_area <- if (is.list(case$barrier)) sum(vapply(case$barrier, shoelace, 1)) else shoelace(case$barrier)
    for (cutoff in c(250, 500)) {
      res <- collect_warnings(mesh_polygon(case$box, barrier = case$barrier, max_edge = case$max_edge,
                                           min_angle = 25, cutoff = cutoff))
      m <- res$value
      expect_length(res$warnings, 1)
      expect_match(res$warnings, sprintf("`cutoff` = %d", cutoff), fixed = TRUE)
      expect_match(res$warnings, case$said, fixed = TRUE)
      expect_bounds_met(m)
      expect_lte(nrow(m$vertices), nrow(plain$vertices))
      expect_lte(sum(m$sharp), sum(plain$sharp))
      expect_gt(min(sqrt(rowSums((m$vertices[m$edges[, 1], ] - m$vertices[m$edges[, 2], ])^2))), cutoff / 2)
      q <- triangle_measures(m)
      expect_equal(sum(q$area[m$barrier]), land_area, tolerance = 0.02)
      # the box's sides bend through land points closer to them than the cutoff
      expect_equal(sum(q$area), shoelace(case$box), tolerance = 0.05)
    }
  }
})

test_that("merging cuts a ring that visits a point twice into loops, dropping spurs and narrow loops", {
  sea <- square(-5, -5, 25)
  # land with a spike 0.1 wide out of its bottom side, and a lake at the end of a neck 0.2 wide
  # out of its top side: with a cutoff of 0.3 both merge shut
  land <- cbind(c(0, 2, 2.05, 2.1, 10, 10, 5.1, 5.1, 7, 7, 3, 3, 4.9, 4.9, 0),
                c(0, 0, -3, 0, 0, 10, 10, 12, 12, 15, 15, 12, 12, 10, 10))
  res <- collect_warnings(mesh_polygon(sea, barrier = land, max_edge = 2, min_angle = 25, cutoff = 0.3))
  m <- res$value
  expect_length(res$warnings, 1)
  expect_match(res$warnings, "closes parts narrower than the cutoff in 1 ring: `barrier` (2 parts)", fixed = TRUE)
  # the lake stays, as a ring of its own of the same name
  expect_identical(m$groups$name, c("boundary", "barrier", "barrier"))
  q <- triangle_measures(m)
  expect_equal(sum(q$area[m$barrier]), 100 + 12, tolerance = 1e-9)
  expect_equal(sum(q$area), 625, tolerance = 1e-9)
  expect_bounds_met(m)
})

test_that("merging close points changes a mesh built from data only where points merged", {
  set.seed(1)
  p <- cbind(runif(200), runif(200))
  sq <- square(0, 0, 1)
  # near-duplicates of points inside and on the hull, and of a corner
  dup <- p[c(5, 17, grDevices::chull(p)[1:2]), ] + 1e-9
  cases <- list(
    list(points = p, cutoff = 1e-6, kept = seq_len(200)),
    list(points = rbind(p, dup), cutoff = 1e-6, kept = seq_len(200)),
    list(points = rbind(sq, sq[1, ] + c(1e-9, 0)), cutoff = 1e-6, kept = 1:4),
    list(points = rbind(sq, p, dup, sq[3, ] - 1e-9) * 1000, cutoff = 1e-3, kept = 1:204),
    # some points lie closer than the cutoff to the hull's sides: they stay where they are
    list(points = p, cutoff = 3e-3, kept = NULL)
  )
  for (case in cases) {
    if (is.null(case$kept)) case$kept <- which(cpp_merge_points(case$points, case$cutoff) == seq_len(nrow(case$points)))
    args <- list(max_edge = 0.05 * max(case$points), min_angle = 25)
    m <- do.call(mesh_points, c(list(case$points, cutoff = case$cutoff), args))
    plain <- do.call(mesh_points, c(list(case$points[case$kept, ]), args))
    expect_identical(m$vertices, plain$vertices)
    expect_identical(m$triangles, plain$triangles)
    expect_identical(m$point_vertex[case$kept], plain$point_vertex)
    # each merged point is represented by a vertex closer than the cutoff
    near <- sqrt(rowSums((m$vertices[m$point_vertex, , drop = FALSE] - case$points)^2))
    expect_true(all(near < case$cutoff))
  }
})

test_that("North Carolina meshes with a 10 km cutoff, its thin islands named", {
  skip_if_not_installed("sf")
  state <- nc_data()$state
  res <- collect_warnings(mesh_polygon(state, cutoff = 10000, max_edge = 20000))
  expect_length(res$warnings, 1)
  expect_match(res$warnings, "`boundary \\(polygon [0-9]+\\)` \\(area [0-9.,e+]+\\)")
  expect_match(res$warnings, "`cutoff` = 10000", fixed = TRUE)
  m <- res$value
  expect_gt(mesh_area(m), 0.97 * as.numeric(sf::st_area(state)))
  # the mesh and its drawn rings hold only merged vertices
  drawn <- drawn_constraints(m)
  key <- function(x) paste(x[, 1], x[, 2])
  expect_true(all(key(rbind(drawn[, 1:2], drawn[, 3:4])) %in% key(m$vertices)))
  expect_false(all(key(m$constraints[, 1:2]) %in% key(m$vertices)))
})

test_that("a ring that putting points on rings closes is left out with a warning naming `cutoff`", {
  skip_if_not_installed("sf")
  state <- nc_data()$state
  # an island of North Carolina whose sides lie within 2 km of each other
  res <- collect_warnings(mesh_polygon(state, cutoff = 2000, max_edge = 10000, min_angle = 25))
  expect_length(res$warnings, 2)
  expect_match(res$warnings[2], paste0("Merging points closer than `cutoff` = 2000 and putting points that close ",
                                       "to a ring on it leaves 1 ring enclosing nothing, left out of the mesh: ",
                                       "`boundary (polygon 2)`."), fixed = TRUE)
  expect_bounds_met(res$value)
  expect_gt(mesh_area(res$value), 0.97 * as.numeric(sf::st_area(state)))
})

test_that("every data point lies in a mesh built from the data, merged ones at their vertex", {
  set.seed(7)
  clustered <- rbind(cbind(runif(300), runif(300)), cbind(1 + runif(20, 0, 0.01), runif(20, 0, 0.01)))
  cases <- list(
    list(points = clustered, cutoff = 0.02, max_edge = 0.1),
    list(points = clustered, cutoff = 0.05, max_edge = 0.3),
    list(points = clustered * 1e5, cutoff = 2000, max_edge = 10000),
    # two hull points closer than the cutoff: the later one lies outside, by less than the cutoff
    list(points = rbind(square(0, 0, 1), c(1.001, 1.0005), c(0.5, 0.5)), cutoff = 0.01, max_edge = 0.5)
  )
  for (case in cases) {
    res <- collect_warnings(mesh_points(case$points, cutoff = case$cutoff, max_edge = case$max_edge))
    expect_length(res$warnings, 0)
    m <- res$value
    # every point merging keeps lies in the mesh
    kept <- which(cpp_merge_points(case$points, case$cutoff) == seq_len(nrow(case$points)))
    a <- projection_matrix(m, case$points[kept, ])
    expect_false(any(outside_locations(a)))
    pv <- m$point_vertex
    expect_false(anyNA(pv))
    expect_true(all(sqrt(rowSums((m$vertices[pv, ] - case$points)^2)) < case$cutoff))
  }
})

test_that("smaller faults of the mesher's R layer", {
  sq <- square(0, 0, 1)
  # a boundary edge given twice is one edge
  for (e in list(rbind(ring(1:4), c(1, 2)), rbind(ring(1:4), c(2, 1)))) {
    m <- mesh_points(sq, edges = e)
    expect_identical(nrow(m$triangles), 2L)
    expect_equal(mesh_area(m), 1)
  }
  # merging close points needs no refinement
  near <- rbind(sq, sq[3, ] - c(1e-7, 0), c(0.5, 0.5))
  m <- mesh_points(near, cutoff = 1e-6)
  expect_identical(m$point_vertex[5], m$point_vertex[3])
  expect_false(any(outside_locations(projection_matrix(m, near))))
  # two or three distinct rows are told without hashing whole rows
  for (x in list(sq, sq[c(1, 1, 2), ], rbind(sq, sq), cbind(c(0, -0, 1), c(1, 1, 1)), sq[1, , drop = FALSE],
                 cbind(c(0, -0, 0), c(1, 1, 1)), sq[c(2, 2, 2, 3, 2), ])) {
    for (k in 2:3) expect_identical(has_distinct_rows(x, k), nrow(unique(x)) >= k)
  }
})

test_that("rings and lines checked all at once come out as checked one by one", {
  sq <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
  named <- sq
  dimnames(named) <- list(letters[1:4], c("x", "y"))
  # closed, named, integer, too few (distinct) vertices, a closed line, -0 against 0, not finite
  cases <- list(sq, rbind(sq, sq[1, ]), named, rbind(named, named[1, ]), matrix(c(0L, 1L, 1L, 0L, 0L, 1L), 3),
                sq[c(1, 2, 1), ], sq[c(1, 2, 1, 2), ], rbind(sq[c(1, 1, 2), ], sq[1, ]), sq[1:2, ],
                sq[c(1, 1), ], cbind(c(0, -0, 1), c(1, 1, 1)), cbind(c(0, -0, 0), c(1, 1, 1)),
                cbind(0:2, 0:2) * 1, cbind(c(0, NA, 1), c(0, 1, 2)), cbind(sq, 5), data.frame(x = sq[, 1], y = sq[, 2]))
  stacked <- function(xs) list(xy = do.call(rbind, xs), size = vapply(xs, nrow, integer(1)))
  for (kind in c("boundary", "line")) {
    for (wide in c(FALSE, TRUE)) {
      for (k in seq_along(cases)) {
        xs <- c(list(sq), cases[k], list(sq + 2))
        names <- sprintf("r[[%d]]", 1:3)
        # wide (sf) matrices are read by their first two columns
        one_by_one <- tryCatch(stacked(Map(check_piece, if (wide) first_two_columns(xs) else xs, names, kind)),
                               error = conditionMessage)
        expect_identical(tryCatch(check_pieces(xs, names, kind, wide), error = conditionMessage), one_by_one,
                         info = paste(kind, wide, k))
      }
    }
  }
})

test_that("summary counts input points kept, merged and outside so that they add up", {
  pts <- rbind(square(0, 0, 1), c(0.5, 0.5), c(0.5, 0.5 + 1e-4), c(0.5 + 1e-4, 0.5))
  m <- suppressWarnings(
    mesh_polygon(square(0, 0, 1), points = rbind(pts[5:7, ], c(3, 3)), cutoff = 1e-3, max_edge = 0.3))
  s <- summary(m)
  expect_identical(c(s$n_kept, s$n_merged, s$n_outside), c(5L, 2L, 1L))
  expect_identical(s$n_kept + s$n_merged + s$n_outside, m$n_input_points)
  expect_identical(s$n_kept + s$n_steiner, nrow(m$vertices))
  expect_output(print(s), sprintf("vertices: +%d \\(5 input points of 8: 2 merged into others, 1 outside, %d Steiner points\\)",
                                  nrow(m$vertices), m$n_steiner))
})

test_that("errors from the region's rings read as the R layer's messages", {
  bowtie <- cbind(c(1, 2, 2, 1), c(1, 2, 1, 2))
  sq <- square(0, 0, 3)
  cases <- list(
    list(quote(mesh_polygon(sq, list(square(0.5, 0.5, 0.5), bowtie))), "^`holes\\[\\[2\\]\\]` crosses itself near .*\\.$"),
    list(quote(mesh_polygon(sq, list(square(5, 5, 1)))), "^`holes\\[\\[1\\]\\]` lies outside the region\\.$"),
    list(quote(mesh_polygon(sq, lines = cbind(c(4, 5), c(4, 5)))), "^`lines` lies outside the region\\.$")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})

test_that("the ring table stacks plain rings in one pass and names the first that is not plain or fails", {
  sq <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
  t <- cpp_ring_table(list(rbind(sq, sq[1, ]), cbind(sq + 2, 7), sq[1:2, ]), 2L, TRUE, TRUE)
  expect_identical(t$xy, rbind(sq, sq + 2, sq[1:2, ]))
  expect_identical(t$size, c(4L, 4L, 2L))
  expect_identical(t$bad, 0L)
  # a line keeps its closing vertex
  expect_identical(cpp_ring_table(list(rbind(sq, sq[1, ])), 2L, FALSE, FALSE)$size, 5L)
  cases <- list(wide_not_read = cbind(sq, 7), integer = matrix(0:7, 4), too_few = sq[c(1, 2, 1), ],
                not_finite = rbind(sq, c(Inf, 0)), data_frame = as.data.frame(sq), vector = c(sq))
  for (k in seq_along(cases)) {
    t <- cpp_ring_table(c(list(sq), cases[k], list(sq[1:2, ])), 3L, TRUE, FALSE)
    expect_identical(t[c("xy", "size", "bad")], list(xy = NULL, size = NULL, bad = 2L), info = names(cases)[k])
  }
  expect_identical(cpp_ring_table(list(), 3L, TRUE, FALSE)$xy, matrix(numeric(), 0, 2))
  expect_error(cpp_ring_table(sq, 3L, TRUE, FALSE), "list of coordinate matrices")
  expect_error(cpp_ring_table(list(sq), 4L, TRUE, FALSE), "2 or 3")
})

test_that("ring areas are the sums R's rowsum() gives, term by term", {
  set.seed(11)
  shoelace_in_r <- function(input, unit) {
    from <- input$segments[, 1]
    to <- input$segments[, 2]
    group <- input$segment_group
    origin <- from[match(group, group)]
    x <- input$points[, 1] / unit
    y <- input$points[, 2] / unit
    sums <- rowsum((x[from] - x[origin]) * (y[to] - y[origin]) - (x[to] - x[origin]) * (y[from] - y[origin]),
                   group, reorder = TRUE)
    area <- numeric(length(input$group_kind))
    area[as.integer(rownames(sums))] <- abs(sums[, 1]) / 2
    area
  }
  for (scale in c(1, 1e-9, 3e7)) {
    rings <- lapply(c(3, 17, 60), function(n) {
      a <- sort(runif(n, 0, 2 * pi))
      cbind(cos(a), sin(a)) * runif(n, 0.5, 1) * scale + runif(2, -5, 5) * scale
    })
    input <- mesher_input(bind_tables(list(piece("a", "boundary", rings[[1]]), piece("l", "line", rings[[2]]),
                                           piece("b", "hole", rings[[3]]))), NULL)
    unit <- power_of_two_unit(input$points)
    expect_identical(cpp_ring_areas(input$points, input$segments, input$segment_group, 3L, unit),
                     shoelace_in_r(input, unit))
  }
  # groups without segments enclose nothing; bad numbers stop before any read
  expect_identical(cpp_ring_areas(matrix(0, 0, 2), matrix(0L, 0, 2), integer(), 2L, 1), c(0, 0))
  sq <- square(0, 0, 1)
  expect_error(cpp_ring_areas(sq, cbind(1:4, c(2:4, 5L)), rep(1L, 4), 1L, 1),
               "row 4 holds a point number outside 1..4")
  expect_error(cpp_ring_areas(sq, cbind(1:4, c(2:4, 1L)), c(1L, 1L, 1L, 2L), 1L, 1), "outside 1..1")
})
