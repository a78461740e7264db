# Refining an L-shaped domain with a square hole to about 5,000 Steiner
# points: how much the refinement costs beyond the CDT builds it makes (one
# per pass and a final one). Goal: refinement / CDT builds at most 1.3.
#
# Method, through the registered routines only. The refinement's point list
# only grows by appending (a smaller budget gives a prefix of the same
# vertices), and each pass builds the CDT of the whole list with the input
# edges split at the points inserted on them. The builds are replayed from
# the result: for every prefix of its vertices, from the input points to all
# of them, cpp_triangulate on that prefix with the input edges split at the
# prefix's points that lie on them. Two contenders, interleaved, in CPU time
# of the process (everything runs on R's main thread, so other work on a
# shared machine disturbs them less than wall-clock time):
#   refinement  cpp_ruppert_refine on the domain;
#   replay      those builds, one cpp_triangulate call each.
# The replay leaves out passes that insert no point (a split at an existing
# point, a rejected point), which favours the replay; each of its calls also
# pays R's loop, the prefix copy, the input checks and a result list, which
# favours the refinement.
# KORVANE_BENCH_SIZE=small refines to about 300 Steiner points.
source("bench/common.R")

args <- list(l_points, l_edges, min_angle = 25, max_area = at_size(0.00046, 0.008),
             max_steiner = 100000L, min_dist = 0)
refinement <- function() do.call(cpp_ruppert_refine, args)
mesh <- refinement()
v <- mesh$vertices
n_input <- nrow(l_points)
stopifnot(identical(v[seq_len(n_input), ], l_points))

# Each input edge's inserted points (vertex numbers, in insertion order) and
# where they lie along it.
on_edges <- lapply(seq_len(nrow(l_edges)), function(e) {
  a <- v[l_edges[e, 1], ]
  d <- v[l_edges[e, 2], ] - a
  rel <- sweep(v, 2, a)
  along <- drop(rel %*% d) / sum(d^2)
  across <- rel[, 1] * d[2] - rel[, 2] * d[1]
  on <- which(abs(across) <= 1e-12 * sum(d^2) & along > 0 & along < 1)
  on <- on[on > n_input]
  list(index = on, along = along[on])
})
split_edges <- function(k) {
  do.call(rbind, lapply(seq_len(nrow(l_edges)), function(e) {
    keep <- on_edges[[e]]$index <= k
    chain <- c(l_edges[e, 1], on_edges[[e]]$index[keep][order(on_edges[[e]]$along[keep])],
               l_edges[e, 2])
    cbind(chain[-length(chain)], chain[-1])
  }))
}
prefixes <- n_input:nrow(v)
edges_at <- lapply(prefixes, split_edges)
replay <- function() {
  for (b in seq_along(prefixes)) {
    cpp_triangulate(v[seq_len(prefixes[b]), , drop = FALSE], edges_at[[b]], 0)
  }
}
# the last replayed build is the refinement's final mesh
triangle_set <- function(t) sort(apply(t, 1, function(r) paste(sort(r), collapse = " ")))
same_final <- identical(triangle_set(cpp_triangulate(v, edges_at[[length(prefixes)]], 0)$triangles),
                        triangle_set(mesh$triangles))

cpu <- function(f) {
  t <- system.time(f())
  t[["user.self"]] + t[["sys.self"]]
}
reps <- 3
times <- matrix(NA_real_, reps, 2, dimnames = list(NULL, c("refinement", "replay")))
load_before <- load_now()
for (r in seq_len(reps)) {
  times[r, "refinement"] <- cpu(refinement)
  times[r, "replay"] <- cpu(replay)
}
med <- apply(times, 2, median)

cat(sprintf("load before: %s, after: %s\n", load_before, load_now()))
cat(sprintf("Steiner points: %d, vertices: %d, triangles: %d, replayed CDT builds: %d\n",
            mesh$n_steiner, mesh$n_vertices, mesh$n_triangles, length(prefixes)))
cat(sprintf("final replayed build gives the refinement's triangles: %s\n", same_final))
cat(sprintf("refinement (cpp_ruppert_refine):        median %.3f s CPU\n", med[["refinement"]]))
cat(sprintf("replayed builds (cpp_triangulate each): median %.3f s CPU\n", med[["replay"]]))
cat(sprintf("ratio refinement / replayed builds:     %.3f (median of %d interleaved runs; goal <= 1.3)\n",
            med[["refinement"]] / med[["replay"]], reps))
