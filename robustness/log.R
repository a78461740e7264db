# Reading a child's log (see child.R for its lines). The parent reads the log
# while the child may still be writing to it, so the last line can be cut
# short: only lines that end in a newline count, and a line that is not one
# of the three records is ignored.

read_log <- function(file) {
  size <- file.size(file)
  if (is.na(size) || size == 0) return(character())
  text <- readChar(file, size, useBytes = TRUE)
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  if (!endsWith(text, "\n")) lines <- lines[-length(lines)]
  lines
}

parse_log <- function(lines) {
  fields <- strsplit(lines, "\t", fixed = TRUE)
  kind <- vapply(fields, function(f) if (length(f)) f[[1]] else "", "")
  started <- fields[kind == "S" & lengths(fields) >= 2]
  done <- fields[kind == "R" & lengths(fields) >= 4]
  list(
    started = as.integer(vapply(started, `[[`, "", 2)),
    results = data.frame(
      id = as.integer(vapply(done, `[[`, "", 2)),
      outcome = vapply(done, `[[`, "", 3),
      seconds = as.numeric(vapply(done, `[[`, "", 4)),
      detail = vapply(done, function(f) if (length(f) >= 5) f[[5]] else "", ""),
      stringsAsFactors = FALSE),
    ended = any(kind == "END")
  )
}
