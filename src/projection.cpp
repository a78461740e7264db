#include "projection_checks.h"
#include "projection_point_tree.h"
#include "projection_result.h"
#include "routines.h"
#include "tri_locator.h"

#include <memory>

using namespace korvane;

namespace
{

// Nearest vertex in the plane, the lowest index among equal distances, and 0
// when no vertex is nearer than 1e30 (a NaN location, for one). The search
// tree is built on first use, so fully located inputs never pay for it.
class NearestVertex
{
public:
    explicit NearestVertex(const TriLocator& locator) : locator_(locator), last_(-1) {}

    int operator()(double x, double y)
    {
        if(!tree_)
        {
            std::vector<PointTree<2>::Point> points(locator_.n_vert);
            for(int v = 0; v < locator_.n_vert; ++v)
                points[v] = PointTree<2>::Point{{locator_.x(v + 1), locator_.y(v + 1)}};
            tree_.reset(new PointTree<2>(points));
        }
        const int v = tree_->nearest(PointTree<2>::Point{{x, y}}, last_);
        if(v < 0)
            return 0;
        last_ = v;
        return v;
    }

private:
    const TriLocator& locator_;
    std::unique_ptr<PointTree<2> > tree_;
    int last_;
};

} // namespace

Rcpp::List cpp_projection_matrix(
    Rcpp::NumericMatrix locations,
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles)
{
    const int nloc = locations.nrow();
    const int nverts = vertices.nrow();
    check_locations(locations, 2);
    const TriLocator locator(vertices, triangles);
    NearestVertex nearest_vertex(locator);

    const double* loc = locations.begin();
    std::vector<int> rows, columns;
    std::vector<double> weights;
    rows.reserve(nloc);
    columns.reserve(nloc);
    weights.reserve(nloc);
    int hint = 0;
    for(int i = 0; i < nloc; ++i)
    {
        const double x = loc[i];
        const double y = loc[i + static_cast<R_xlen_t>(nloc)];
        int t = locator.walk(x, y, hint);
        if(t < 0)
            t = locator.walk(x, y, locator.grid_start(x, y));
        if(t < 0)
        {
            rows.push_back(i);
            columns.push_back(nearest_vertex(x, y));
            weights.push_back(1.0);
            continue;
        }
        double l[3];
        locator.coordinates(t, x, y, l[0], l[1], l[2]);
        for(int k = 0; k < 3; ++k)
            if(!(l[k] > 0))
                l[k] = 0;
        const double s = l[0] + l[1] + l[2];
        for(int k = 0; k < 3; ++k)
        {
            const double w = l[k] / s;
            if(w > 1e-15)
            {
                rows.push_back(i);
                columns.push_back(locator.vertex(t, k) - 1);
                weights.push_back(w);
            }
        }
        hint = t;
    }
    return build_projection_result(rows, columns, weights, nloc, nverts);
}
