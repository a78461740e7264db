// The two forms of a projection result: triplets (the triplet routines) and
// compressed columns with the "outside" flags (the column routines).
#ifndef KORVANE_PROJECTION_RESULT_H
#define KORVANE_PROJECTION_RESULT_H

#include "projection_weights.h"

#include <Rcpp.h>

#include <vector>

namespace korvane
{

// The triplets of the projection matrix, added location by location.
class ProjectionTriplets
{
public:
    explicit ProjectionTriplets(int nloc);

    void add(int row, const LocationWeights& w);

    // "i" (0-based location), "j" (0-based vertex index), "x" (weight),
    // "nrow" (nloc) and "ncol" (nverts): the triplets as they were added.
    Rcpp::List result(int nloc, int nverts) const;

private:
    std::vector<int> rows_, columns_;
    std::vector<double> weights_;
};

// list(p, i, x, outside): the nloc-by-nverts projection matrix as compressed
// columns (rows ascending within each column) and one flag per location.
// weights[s] belongs to location visit[s]; visit holds every location once,
// and a location's vertices are distinct. Columns are filled in visiting
// order, so that writes stay near each other when consecutive locations lie
// near each other.
Rcpp::List build_projection_columns(
    const std::vector<LocationWeights>& weights,
    const std::vector<int>& visit,
    int nverts);

} // namespace korvane

#endif
