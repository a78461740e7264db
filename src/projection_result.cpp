#include "projection_result.h"

#include "sparse_columns.h"

#include <climits>
#include <string>

namespace korvane
{

ProjectionTriplets::ProjectionTriplets(int nloc)
{
    rows_.reserve(nloc);
    columns_.reserve(nloc);
    weights_.reserve(nloc);
}

void ProjectionTriplets::add(int row, const LocationWeights& w)
{
    for(int k = 0; k < w.count; ++k)
    {
        rows_.push_back(row);
        columns_.push_back(w.vertex[k]);
        weights_.push_back(w.weight[k]);
    }
}

Rcpp::List ProjectionTriplets::result(int nloc, int nverts) const
{
    return Rcpp::List::create(
        Rcpp::_["i"] = Rcpp::IntegerVector(rows_.begin(), rows_.end()),
        Rcpp::_["j"] = Rcpp::IntegerVector(columns_.begin(), columns_.end()),
        Rcpp::_["x"] = Rcpp::NumericVector(weights_.begin(), weights_.end()),
        Rcpp::_["nrow"] = Rcpp::IntegerVector::create(nloc),
        Rcpp::_["ncol"] = Rcpp::IntegerVector::create(nverts));
}

Rcpp::List build_projection_columns(
    const std::vector<LocationWeights>& weights,
    const std::vector<int>& visit,
    int nverts)
{
    const std::size_t nloc = visit.size();
    double total = 0;
    for(std::size_t s = 0; s < nloc; ++s)
        total += weights[s].count;
    if(total > INT_MAX)
        Rcpp::stop("the projection matrix would hold more than " + std::to_string(INT_MAX) +
                   " entries, more than a sparse matrix can");

    Rcpp::IntegerVector p(nverts + 1);
    for(std::size_t s = 0; s < nloc; ++s)
        for(int k = 0; k < weights[s].count; ++k)
            ++p[weights[s].vertex[k] + 1];
    for(int j = 0; j < nverts; ++j)
        p[j + 1] += p[j];
    Rcpp::IntegerVector rows(Rcpp::no_init(p[nverts]));
    Rcpp::NumericVector values(Rcpp::no_init(p[nverts]));
    Rcpp::LogicalVector outside(nloc); // FALSE
    std::vector<int> next(p.begin(), p.end() - 1);
    for(std::size_t s = 0; s < nloc; ++s)
    {
        const LocationWeights& w = weights[s];
        for(int k = 0; k < w.count; ++k)
        {
            const int at = next[w.vertex[k]]++;
            rows[at] = visit[s];
            values[at] = w.weight[k];
        }
        if(w.outside)
            outside[visit[s]] = TRUE;
    }
    int* r = rows.begin();
    double* x = values.begin();
    for(int j = 0; j < nverts; ++j)
        for(int a = p[j] + 1; a < p[j + 1]; ++a) // insertion sort by row
        {
            const int row = r[a];
            const double value = x[a];
            int b = a;
            for(; b > p[j] && r[b - 1] > row; --b)
            {
                r[b] = r[b - 1];
                x[b] = x[b - 1];
            }
            r[b] = row;
            x[b] = value;
        }
    Rcpp::List out = csc_slots(p, rows, values);
    out["outside"] = outside;
    return out;
}

} // namespace korvane
