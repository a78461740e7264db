// Longitude and latitude (degrees) to points on the unit sphere, with the
// machine-independent sine and cosine of exact_trig.h, so that a location
// gets the same coordinates (and so the same projection weights) everywhere.
#include "exact_trig.h"
#include "routines.h"

Rcpp::NumericMatrix cpp_lonlat_directions(Rcpp::NumericMatrix lonlat)
{
    if(lonlat.ncol() != 2)
        Rcpp::stop("`lonlat` must have two columns (longitude and latitude).");
    const R_xlen_t n = lonlat.nrow();
    Rcpp::NumericMatrix out(n, 3);
    for(R_xlen_t i = 0; i < n; ++i)
    {
        double sin_lon, cos_lon, sin_lat, cos_lat;
        korvane::exact_trig::sin_cos_degrees(lonlat(i, 0), sin_lon, cos_lon);
        korvane::exact_trig::sin_cos_degrees(lonlat(i, 1), sin_lat, cos_lat);
        out(i, 0) = cos_lat * cos_lon;
        out(i, 1) = cos_lat * sin_lon;
        out(i, 2) = sin_lat;
    }
    return out;
}
