# The two native meshers behind mesh_points() and mesh_polygon(): the incremental
# quality mesher (quality_mesh) and CDT alone or the older refinement (cdt_mesh),
# each turning the routine's result into a mesh object.

# The incremental quality mesher: the native call, then the mesh object and
# the warnings about what it could not do. With `on_rings = FALSE` (data
# points) points closer than `cutoff` are merged here, into exact copies of
# the point they merge into, which the native mesher merges in turn, and no
# point is put on a ring or line for lying closer than `cutoff` to it.
quality_mesh <- function(input, constraints, min_angle, bounds, max_steiner, cutoff, crs,
                         user_points, area, max_vertices, on_rings = TRUE) {
  cutoff <- check_number(cutoff, "cutoff", 0)
  max_vertices <- check_number(max_vertices, "max_vertices", 3)
  n_input <- nrow(input$points)
  check_mesh_size(area, bounds, n_input, max_vertices)
  budget_given <- !is.null(max_steiner)
  max_steiner <- check_number(max_steiner %||% min(.Machine$integer.max, max(0, floor(max_vertices) - n_input)),
                              "max_steiner", 0, integer = TRUE)
  native_cutoff <- cutoff
  if (cutoff > 0) {
    input <- drop_collapsed_rings(input, cutoff)
    if (!on_rings) {
      input$points <- input$points[cpp_merge_points(input$points, cutoff), , drop = FALSE]
      native_cutoff <- 0
    }
  }
  res <- tryCatch(
    cpp_quality_mesh(input$points, input$segments,
                     as.integer(input$segment_group), as.integer(input$group_kind),
                     input$group_label %||% input$group_name,
                     as.double(min_angle), bounds$max_area, bounds$max_edge, as.double(max_steiner),
                     as.double(native_cutoff)),
    error = function(e) stop(merging_note(as_sentence(name_point_rows(conditionMessage(e), input)), cutoff),
                             call. = FALSE))
  if (length(res$vanished_groups)) {
    vanished <- input$group_label[res$vanished_groups]
    warning(sprintf(paste0("Merging points closer than `cutoff` = %s and putting points that close to a ring on it ",
                           "leaves %d %s enclosing nothing, left out of the mesh: %s. Lower `cutoff` to keep %s."),
                    format(cutoff), length(vanished), if (length(vanished) > 1) "rings" else "ring",
                    list_names(vanished), if (length(vanished) > 1) "them" else "it"), call. = FALSE)
  }
  if (length(res$unmet)) {
    unmet <- paste0("`", res$unmet, "`", collapse = ", ")
    warning(if (isTRUE(res$budget_exhausted) && budget_given) {
      sprintf(paste0("The budget of %s added vertices (`max_steiner`) ran out before these ",
                     "bounds were met everywhere: %s. Raise `max_steiner` or relax the bounds."),
              format(max_steiner, big.mark = ",", scientific = FALSE), unmet)
    } else if (isTRUE(res$budget_exhausted)) {
      sprintf(paste0("The mesh reached `max_vertices` = %s before these bounds were met everywhere: %s. ",
                     "Relax the bounds, or raise `max_vertices` if the memory is there."),
              format(max_vertices, big.mark = ",", scientific = FALSE), unmet)
    } else {
      sprintf("Refinement stopped before these bounds were met everywhere: %s.", unmet)
    }, call. = FALSE)
  }
  point_vertex <- res$input_vertex[user_points]
  if (anyNA(point_vertex)) {
    warning(sprintf("%d of the %d `points` lie outside the region and are left out (NA in `point_vertex`).",
                    sum(is.na(point_vertex)), length(point_vertex)), call. = FALSE)
  }
  kinds <- names(group_kind)[input$group_kind]
  new_mesh(res$vertices, res$triangles, res$edges, constraints,
           n_input_points = res$n_input_points, n_steiner = res$n_steiner,
           segments = res$segments, segment_group = res$segment_group,
           groups = group_table(input$group_name, kinds),
           region = res$region, sharp = res$sharp, barrier = res$barrier,
           input_vertex = res$input_vertex,
           point_vertex = point_vertex, n_outside_points = res$n_outside_points,
           n_put_on_segment = res$n_put_on_segment,
           bounds = list(min_angle = min_angle, max_area = bounds$max_area,
                         max_edge = bounds$max_edge, max_steiner = max_steiner,
                         max_vertices = max_vertices, cutoff = cutoff),
           unmet = res$unmet, budget_exhausted = isTRUE(res$budget_exhausted), crs = crs)
}

# The groups as a data frame, built without list2DF()'s checks (a tenth of a
# small call's R time): the same object.
group_table <- function(name, kind) {
  groups <- list(name = name, kind = kind)
  attr(groups, "row.names") <- .set_row_names(length(name))
  class(groups) <- "data.frame"
  groups
}

# A crossing met after merging says that merging may have made it.
merging_note <- function(msg, cutoff) {
  if (!(cutoff > 0) || !grepl("cross", msg)) return(msg)
  sub("[.;]?$", sprintf(paste0(", after merging points closer than `cutoff` = %s (and putting points that ",
                               "close to a ring or line on it); a smaller `cutoff` may avoid it."), format(cutoff)),
      msg)
}

# The native triangulation names rows of the stacked points; users know
# their rings and lines (`barrier` row 3) and their `points`.
name_point_rows <- function(msg, input) {
  hit <- regmatches(msg, regexec("^points: row ([0-9]+) (.*) in row ([0-9]+)(.*)$", msg))[[1]]
  if (!length(hit)) return(msg)
  place <- function(r) {
    r <- as.integer(r)
    g <- input$segment_group[match(r, input$segments[, 1])]
    if (is.na(g)) {
      n_pieces <- input$n_piece_points %||% 0L
      return(sprintf("`points` row %d", r - n_pieces))
    }
    first <- min(input$segments[input$segment_group == g, 1])
    sprintf("%s row %d", input$group_label[g], r - first + 1L)
  }
  sprintf("%s %s in %s%s", place(hit[2]), hit[3], place(hit[4]), hit[5])
}

# A native message as a sentence: capital first letter, full stop. A first
# word that is a name (an argument such as min_angle, a C++ name such as
# std::bad_alloc) keeps its case, quoted; running out of memory is said so.
as_sentence <- function(msg) {
  if (grepl("^std::bad_alloc", msg)) {
    msg <- "the mesher ran out of memory (std::bad_alloc): relax the bounds or lower `max_vertices`"
  }
  msg <- sub("^([A-Za-z][A-Za-z0-9]*(_|::)[A-Za-z0-9_:]*)", "`\\1`", msg)
  msg <- sub("^([a-z])", "\\U\\1", msg, perl = TRUE)
  if (grepl("[.]$", msg)) msg else paste0(msg, ".")
}

check_no_min_dist <- function(min_dist) {
  min_dist <- check_number(min_dist, "min_dist", 0)
  if (min_dist != 0) {
    stop("`min_dist` is used only without refinement or with method = \"ruppert\"; `cutoff` merges close points.",
         call. = FALSE)
  }
}

# Triangulation by CDT alone (points alone: by cpp_delaunay_points), or the
# older refinement (method = "ruppert").
cdt_mesh <- function(points, edges, min_angle, max_area, max_steiner, min_dist, crs) {
  stop_if_duplicate <- function(...) {
    dup <- cpp_first_duplicate(points)
    if (length(dup)) {
      stop(sprintf("`points` rows %d and %d are the same point.", dup[1], dup[2]), call. = FALSE)
    }
  }
  # The triangulation stops at a repeated point (an exact test) before it triangulates
  # anything: without refinement the rows are looked for only when something
  # stopped, and named first as before.
  if (!is.null(min_angle) || !is.null(max_area)) stop_if_duplicate()
  withCallingHandlers(error = stop_if_duplicate, {
    max_area <- check_number(max_area, "max_area", 0, allow_null = TRUE)
    max_steiner <- check_number(max_steiner %||% 10000L, "max_steiner", 0, integer = TRUE)
    min_dist <- check_number(min_dist, "min_dist", 0)

    if (is.null(min_angle) && is.null(max_area)) {
      # At unit extent (a power of two away, exact) the triangulation does not
      # depend on the units: CDT starts from a triangle of some smallest size.
      k <- unit_exponent(points)
      # Points alone: the package's own Delaunay triangulation of their convex
      # hull, faster than CDT's (whose min_dist matters only for edges).
      res <- if (is.null(edges)) cpp_delaunay_points(to_unit_scale(points, k)) else
        cpp_triangulate(to_unit_scale(points, k), edges, to_unit_scale(min_dist, k))
      res$vertices <- times_pow2(res$vertices, k)
      res$n_steiner <- 0L
    } else {
      # Without constraint edges nothing keeps refinement inside the point set:
      # circumcenters of hull triangles lie outside it and the mesh would grow
      # without bound. The convex hull's sides hold it in place.
      hull <- grDevices::chull(points)
      bounded <- if (is.null(edges)) cbind(hull, c(hull[-1], hull[1])) else edges
      storage.mode(bounded) <- "integer"
      res <- cpp_ruppert_refine(points, bounded,
                   if (is.null(min_angle)) 0 else min_angle,
                   if (is.null(max_area)) 0 else max_area,
                   as.integer(max_steiner), min_dist)
    }
  })
  constraints <- if (is.null(edges)) matrix(numeric(), 0, 4) else
    cbind(points[edges[, 1], , drop = FALSE], points[edges[, 2], , drop = FALSE])
  new_mesh(res$vertices, res$triangles, res$edges, constraints,
           n_input_points = res$n_input_points, n_steiner = res$n_steiner,
           bounds = list(min_angle = min_angle %||% 0, max_area = c(max_area %||% Inf, Inf),
                         max_edge = c(Inf, Inf), max_steiner = max_steiner),
           crs = crs)
}
