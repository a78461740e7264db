# Draws man/figures/nonconvex.png, the picture of ?mesh_points that shows
# what `convex` and `concave` mean for boundary = "nonconvex".
# Run from the package folder: R_LIBS=.lib Rscript tools/figure-nonconvex.R
library(korvane)
g <- function(x, y) as.matrix(expand.grid(x, y))
pts <- unique(rbind(g(seq(0, 0.2, 0.1), seq(0, 2, 0.1)), g(seq(1.2, 1.4, 0.1), seq(0, 2, 0.1)),
                    g(seq(0, 1.4, 0.1), seq(0, 0.2, 0.1))))
cases <- list(c(0.15, 0.15), c(0.15, 0.4), c(0.3, 0.1))
grDevices::png("man/figures/nonconvex.png", width = 900, height = 400, res = 96)
graphics::par(mfrow = c(1, 3), mar = c(0.5, 0.5, 2.5, 0.5))
for (cc in cases) {
  convex <- cc[1]
  concave <- cc[2]
  m <- mesh_points(pts, boundary = "nonconvex", convex = convex, concave = concave, max_edge = 0.25)
  plot(m, border = "grey80", constraint_col = NA, xlim = c(-0.5, 1.9), ylim = c(-0.5, 2.5), axes = FALSE,
       xlab = "", ylab = "", main = sprintf("convex = %g, concave = %g", convex, concave))
  graphics::points(pts, pch = 20, cex = 0.6)
  # `convex`: the least distance from a point to the boundary
  graphics::arrows(0.2, 1.6, 0.2 + convex, 1.6, length = 0.05, code = 3, col = "firebrick", lwd = 1.5)
  graphics::text(0.2 + convex / 2, 1.6, "convex", pos = 3, col = "firebrick", cex = 0.9)
  if (1 - 2 * convex >= 2 * concave) {
    # `concave`: the radius of the boundary's concave bends, here at the
    # bottom corners of the bay (a disc of that radius rolls into them)
    centre <- 0.2 + convex + concave
    a <- seq(0, 2 * pi, length.out = 100)
    graphics::lines(centre + concave * cos(a), centre + concave * sin(a), col = "steelblue", lty = 2)
    graphics::segments(centre, centre, centre + concave, centre, col = "steelblue", lwd = 1.5)
    graphics::text(centre + concave / 2, centre, "concave", pos = 3, col = "steelblue", cex = 0.9)
  } else {
    graphics::text(0.7, 1.1, "bay narrower than\n2 (convex + concave):\nfilled", cex = 0.9,
                   col = "steelblue")
  }
}
invisible(grDevices::dev.off())
