#' Choosing the mesh for an SPDE model: triangle size and extension
#'
#' The finite-element approximation of a field with practical range `range` (see
#' [spde_precision()]) is good when the mesh resolves the range and when the
#' mesh reaches far enough beyond the study region that the boundary does
#' not distort the field inside it.
#'
#' @section Triangle size:
#' Take the longest triangle side, `max_edge`, between `range / 10` and
#' `range / 5` inside the study region. The approximation errs most in the
#' variance. Measured on a regular grid of right triangles with legs
#' `max_edge` (all diagonals one way, far from the boundary), the marginal
#' variance at the vertices is 9.4% above `sigma^2` with legs of
#' `range / 5` (3.9% at `range / 10`, 13.4% at `range / 3`), and below it
#' between vertices, where values are interpolated: 4.1% below at the
#' middle of a leg and 11% below at the middle of a diagonal and at the
#' centroid (at `range / 10` 1.0% and 4.0%; at `range / 3` 11% and 21-24%).
#' Finer meshes cost more vertices (their number grows as
#' `1 / max_edge^2`) for little gain, and a mesh much finer than the spacing
#' of the data buys nothing either. When the mesher takes a bound on areas
#' only, an equilateral triangle of side
#' `max_edge` has area `sqrt(3) / 4 * max_edge^2`; with `min_angle` about 25
#' degrees the triangles are close enough to that shape:
#' `mesh_polygon(boundary, max_area = sqrt(3) / 4 * max_edge^2, min_angle = 25)`.
#'
#' @section Extension:
#' The matrices of [fem_matrices()] carry Neumann boundary conditions: near
#' the boundary of the mesh the variance of the field rises (to about twice
#' `sigma^2` at a straight boundary and four times in a corner) and
#' correlations along the boundary grow. At half a range from the boundary
#' the variance is still 10-20% too high, at one range a few percent: the
#' effect dies out at about one range from the boundary. So extend the mesh
#' beyond the study region by at least the range (more when the range is
#' uncertain: by its largest plausible value), for instance by buffering the
#' region (`sf::st_buffer(region, range)`) and meshing the buffered polygon.
#' The extension needs no fine triangles: a side of about `range / 3` to
#' `range / 2` is enough there, which a mesher with an inner and an outer
#' size makes cheap. Rather than a large extension, a
#' coarse one is fine; what matters is that the study region is about one
#' range away from the mesh boundary. Observations outside the mesh get their
#' nearest vertex (see [projection_matrix()]), so the mesh should hold them
#' all.
#'
#' @section On the sphere:
#' [spde_precision()] converts `range` and `sigma` with the planar
#' relations, which hold while the range is small next to the radius. On a
#' sphere the field's exact variance (the series over spherical harmonics,
#' which the finite-element field approaches as the mesh is refined) is
#' above `sigma^2` by 0.04% at a range of a tenth of the radius, 1.05% at
#' half the radius, 4.4% at one radius and 21% at two radii (for the Earth,
#' ranges of 640, 3190, 6370 and 12740 km). Give the sphere's `radius` to
#' [spde_precision()] for the exact relation.
#'
#' @section Checking:
#' [mesh_check()] (or `summary(mesh, range = )`) measures a mesh against the
#' range with these rules, each given with its numbers:
#' \itemize{
#'   \item inner sides longer than `range / 5`: the variance errs by more
#'     than about 10%; lower `max_edge` inside;
#'   \item no outer extension, or one narrower than `range` less 5% (measured
#'     from the vertices on the region's edge to those on the mesh boundary): the
#'     boundary inflates the variance inside; raise `offset`;
#'   \item more than four times the vertices that sides of `range / 10`
#'     inside and `range / 3` in the extension would give (area over the
#'     area of a triangle at those sides): the mesh costs more than the range
#'     needs.
#' }
#' A further check of a chosen mesh is the marginal standard deviation of
#' the model at the vertices, `sqrt(gmrf_variances(Q))` (exact, also for large
#' meshes): it should be close to `sigma` over the study region.
#'
#' Kriging with a fitted model ([spde_fit()]) against dense Matérn kriging
#' with the same parameters, the mesh extended by one range: with sides of
#' range / 5, range / 10 and range / 15 the predictions' means erred by up to
#' 10%, 4% and 1.6% of `sigma` and their standard deviations by up to 28%,
#' 8% and 4.6% (see [spde_fit()]).
#'
#' @examples
#' range <- 3
#' max_edge <- range / 5
#' d <- korvane_sample_domain()
#' m <- mesh_polygon(d$boundary * 1.5 - 2.5, max_area = sqrt(3) / 4 * max_edge^2,
#'                   min_angle = 25)
#' Q <- spde_precision(fem_matrices(m), range = range, sigma = 1)
#' # the standard deviation well inside the extended mesh is near 1; at a
#' # corner of the mesh it is about twice that
#' a <- projection_matrix(m, rbind(inside = c(4.75, 4.25), corner = m$vertices[1, ]))
#' sqrt(gmrf_variances(Q, a))
#' @name mesh_resolution
NULL
