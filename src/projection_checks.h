// The argument checks of every projection routine, run before anything is
// built from the arguments. Once they pass, every element the routines read
// lies inside its matrix.
#ifndef KORVANE_PROJECTION_CHECKS_H
#define KORVANE_PROJECTION_CHECKS_H

#include "r_access.h"

#include <Rcpp.h>

#include <string>

namespace korvane
{

inline void check_columns(int have, int need, const char* what, const char* columns)
{
    if(have < need)
        Rcpp::stop(
            std::string(what) + " must have " + std::to_string(need) + " columns (" +
            columns + "); it has " + std::to_string(have));
}

// Coordinates: "x and y" (2 columns) or "x, y and z" (3 columns).
inline const char* coordinate_names(int n_coords)
{
    return n_coords == 2 ? "x and y" : "x, y and z";
}

// A location matrix with rows but too few columns stops the call: reading
// the missing coordinates as NA would only give every location its fallback
// vertex, with one range warning per location.
inline void check_locations(const Rcpp::NumericMatrix& locations, int n_coords)
{
    if(locations.nrow() > 0)
        check_columns(locations.ncol(), n_coords, "locations", coordinate_names(n_coords));
}

inline void check_mesh(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int n_coords)
{
    if(vertices.nrow() == 0)
        Rcpp::stop("vertices must have at least one row");
    check_columns(vertices.ncol(), n_coords, "vertices", coordinate_names(n_coords));
    if(triangles.nrow() > 0)
        check_columns(triangles.ncol(), 3, "triangles", "vertex numbers");
    validate_vertex_numbers(triangles, 3, vertices.nrow(), "triangles");
}

// Locations first, then the mesh, so that the same arguments give the same
// first error in every routine.
inline void check_projection_arguments(
    const Rcpp::NumericMatrix& locations,
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    int n_coords)
{
    check_locations(locations, n_coords);
    check_mesh(vertices, triangles, n_coords);
}

} // namespace korvane

#endif
