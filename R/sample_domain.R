#' A sample study region with a hole
#'
#' A small irregular region (a stretch of coast, say) with a lake inside it,
#' used by the examples and the demo.
#'
#' @return A list with `boundary`, a two-column coordinate matrix of the
#'   outer polygon (counter-clockwise), and `holes`, a list holding one
#'   coordinate matrix for the lake.
#' @examples
#' d <- korvane_sample_domain()
#' str(d)
#' @export
korvane_sample_domain <- function() {
  boundary <- matrix(c(
    0.0, 0.0,
    4.0, 0.3,
    7.5, 0.0,
    10.0, 1.5,
    9.6, 5.0,
    10.0, 8.0,
    6.5, 9.2,
    3.0, 8.6,
    0.4, 9.5,
    -0.5, 5.0
  ), ncol = 2, byrow = TRUE, dimnames = list(NULL, c("x", "y")))
  lake <- matrix(c(
    4.0, 3.5,
    5.0, 3.0,
    6.2, 3.6,
    6.5, 5.0,
    5.6, 6.0,
    4.3, 5.6
  ), ncol = 2, byrow = TRUE, dimnames = list(NULL, c("x", "y")))
  list(boundary = boundary, holes = list(lake))
}
