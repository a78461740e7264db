# What lies outside the mesh: the one rule for telling users, and its
# wording. Projections count locations (any one outside is reported);
# integration measures area or length (more than rounding, 1e-9 of the whole,
# is reported). When all or nearly all of the input is outside, the likely
# cause is named: coordinates in other units or another CRS than the mesh's.

# The share of the input outside from which the cause is suggested.
nearly_all_outside <- 0.9

# The sentence that suggests the cause, or "" when some of the input meets
# the mesh.
outside_hint <- function(outside, total, hint = "units or CRS?") {
  if (!(total > 0) || outside < nearly_all_outside * total) return("")
  sprintf(" %s outside: %s", if (outside >= total) "All" else "Nearly all", hint)
}

# The warning, when there is something to say. `counted`: `outside` and
# `total` count things (`what` names them, in the plural: "rows of
# `locations`"), else they measure `what` ("`region`'s area"). `then` says what
# became of the part outside.
warn_outside <- function(outside, total, what, then, counted = TRUE, hint = "units or CRS?") {
  if (!(total > 0) || !(outside > if (counted) 0 else 1e-9 * total)) return(invisible(FALSE))
  share <- percent(outside / total)
  head <- if (counted) {
    sprintf("%s of %s %s (%s) %s", big_number(outside), big_number(total), what, share,
            if (outside == 1) "lies" else "lie")
  } else {
    sprintf("%s of %s lies", share, what)
  }
  warning(sprintf("%s outside the mesh; %s.%s", head, then, outside_hint(outside, total, hint)),
          call. = FALSE)
  invisible(TRUE)
}

# A share as a percentage with three significant digits, never in scientific
# notation ("100%", "12.1%", "0.0005%").
percent <- function(x) paste0(trimws(formatC(100 * x, digits = 3, format = "fg")), "%")

big_number <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
